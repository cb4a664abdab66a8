// Kernel threads and event waits (declared with the kernel library).
#pragma once

#include <IOKit/IOLib.h>
