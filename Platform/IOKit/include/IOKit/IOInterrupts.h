// Interrupt types and the handler that a provider calls on the interrupt thread.
#pragma once

#include <IOKit/IOTypes.h>

class OSObject;
class IOService;

enum {
    kIOInterruptTypeEdge = 0x00000000,
    kIOInterruptTypeLevel = 0x00000001,
    kIOInterruptTypePCIMessaged = 0x00010000,
};

typedef void (*IOInterruptAction)(OSObject* target, void* refCon, IOService* nub, int source);
