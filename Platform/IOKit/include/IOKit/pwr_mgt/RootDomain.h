// The system power domain (power management is declared with the services).
#pragma once

#include <IOKit/IOService.h>
