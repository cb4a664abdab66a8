// Mesa's software rasterizer runs a thread for each processor by default. The programs' views are the size of a
// window, drawn once a frame, and the drawing thread waits for each drawing before it paints: threads beside it
// shorten that wait a little and cost more processor time than they take over (their waking and waiting, and each
// one's share of the drawing's set-up). Without them the drawing runs on the thread that asks for it: the capture's
// 960 x 520 preview pass with its texture's upload took a median of 3.6 ms of processor time a frame, against 4.3
// with one thread and 5.1 with two, and was waited for 0.7 ms longer than with two.
#include "SoftwareGL.h"

#include <glob.h>
#include <stdlib.h>

namespace AppKit {

namespace {

const char* const kRasterizerThreads = "0";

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
