// Mesa's software rasterizer runs a thread for each processor by default. The programs' views are the size of a
// window, drawn once a frame: waking and waiting for eight threads at every drawing (22 futex calls a frame on the
// capture's main thread) and their shares of the drawing's set-up cost more processor time than the parallel work
// saves (the capture's preview on a loaded machine: a median of 6.4 ms a frame with two threads, 8.0 with eight).
#include "SoftwareGL.h"

#include <glob.h>
#include <stdlib.h>

namespace AppKit {

namespace {

const char* const kRasterizerThreads = "2";

// A render node is the kernel's door to a graphics processor; with none, Mesa draws in software.
bool hasGraphicsProcessor()
{
    glob_t nodes{};
    const bool found = glob("/dev/dri/renderD*", 0, nullptr, &nodes) == 0 && nodes.gl_pathc > 0;
    globfree(&nodes);
    return found;
}

}  // namespace

void tuneSoftwareGL()
{
    if (!hasGraphicsProcessor())
        setenv("LP_NUM_THREADS", kRasterizerThreads, 0);
}

}  // namespace AppKit
