// The Qt application the layer's windows and OpenGL contexts need.
#pragma once

namespace QuickTimeLayer {

// Makes one when the program has none (a program of the AppKit layer has its own); it lives as long as the program.
void ensureQtApplication();

}  // namespace QuickTimeLayer
