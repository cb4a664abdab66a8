// ApplicationServices: what the programs use of it comes from CoreServices.
#pragma once

#include <CoreServices/CoreServices.h>
