// The one system value programs of this package read by name: the bus frequency, which scales thread time budgets.
#pragma once

#include <stddef.h>

#define CTL_HW 6
#define HW_BUS_FREQ 14

// Only {CTL_HW, HW_BUS_FREQ} is known: a 32-bit (or wider) value of 100 MHz. Anything else: -1.
extern "C" int sysctl(int* name, unsigned int nameLength, void* oldValue, size_t* oldLength, void* newValue,
                      size_t newLength);
