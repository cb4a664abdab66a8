// A stand-in for the board under the video input driver: a video input nub on a work loop of its own, backed by
// fake engines and controllers with a moving input (each frame carries its number in its first four bytes).
// Plain types only, so that the tests see no more of the kernel than a program does.
#pragma once

#include <cstdint>

namespace FakeCaptureBoard {

constexpr uint32_t kClocksPerVsync = 4;
// Capture modes of the fake input controller.
enum Mode : uint32_t {
    kMode720p = 0,    // 1280 x 720 progressive, 8-bit
    kMode1080i = 1,   // 1920 x 1080 interlaced, 8-bit
    kModeNTSC = 2,    // 720 x 486 interlaced, 8-bit
    kModeRGB = 3,     // a format the write DMA refuses
    kMode720p10 = 4,  // 1280 x 720 progressive, 10-bit in 6-pixel groups
    kModeCount = 5,
};

// Boots the kernel on the virtual clock (auto-advancing) and publishes the nub; the driver matches it.
void start();
// Shuts the kernel down; the count of kernel objects made since start that are still alive.
int stop();

// One board clock tick; every kClocksPerVsync ticks the input completes a frame first.
void tick();
void ticks(uint32_t count);

// The input standard follows the mode set unless given (then the driver scales); kNoInputStandard: the
// controller knows none.
constexpr int kNoInputStandard = -2;
void setInputMode(int mode);
void setGenlocked(bool locked);
void setScalerNeverDone(bool never);
void setFirstAudioTimeStamp(uint32_t stamp);
void setCaptureRunning(bool running);

bool writeDmaEnabled();
bool videoTokenHeld();
uint32_t hardwareClock();
uint32_t procAmp(uint32_t which);
// Pictures sent to the main output, and the standard the outputs were told to preview.
int previewCommands();
// Pictures the driver had scaled.
int scalerRequests();
uint32_t previewStandard();  // brightness, hue, saturation, contrast
// Ends the nub as a removed box does.
void removeBox();

}  // namespace FakeCaptureBoard
