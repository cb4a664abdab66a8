// The video outputs of this process that are begun: the only addresses that the transfer codec takes as a video
// output, since any program can make a graphics world of pixel format 'HL40' over any memory.
#pragma once

#include <IOKit/IOKitLib.h>

#include <cstdint>

class VlnVideoOutput;

// What a frame needs of a begun output: its driver connection and its current display mode's video mode.
struct BegunVideoOutput {
    io_connect_t connection = IO_OBJECT_NULL;
    uint32_t standard = 0;
    uint32_t format = 0;
};

class VideoOutputRegistry {
public:
    static void add(const VlnVideoOutput* output);
    static void remove(const VlnVideoOutput* output);
    // False unless `address` is a begun output of this process; else fills `begun` while the output cannot end.
    static bool find(const void* address, BegunVideoOutput* begun);
};
