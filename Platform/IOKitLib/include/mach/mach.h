// Ports and tasks as programs see them: 32-bit names in the process's table of IOKit objects.
#pragma once

#include <libkern/OSTypes.h>

#include <stdint.h>

typedef uint32_t natural_t;
typedef int boolean_t;
typedef natural_t mach_port_t;
typedef mach_port_t task_port_t;

#define MACH_PORT_NULL ((mach_port_t)0)

// The calling program's own task.
mach_port_t mach_task_self();
