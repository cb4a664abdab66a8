// Machine time (declared with the kernel library).
#pragma once

#include <IOKit/IOLib.h>
