// Mesa's software rasterizer, the GL of a machine without a graphics processor (a virtual machine, Xvfb).
#pragma once

namespace AppKit {

// Sets the rasterizer's thread count before any context starts it, when no graphics processor is there and the
// person set none.
void tuneSoftwareGL();

}  // namespace AppKit
