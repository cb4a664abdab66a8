// What the box's output connectors carry and the audio settings in force, as a test reads them, and the status
// flags an SDI input signal brings with it.
#pragma once

#include "Emulator/Signals.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Emulator {

// One output connector (analog, SDI or HDMI).
struct ConnectorOutput {
    bool enabled = false;
    VideoOutput picture = VideoOutput::Main;  // the read engine it shows
    int standard = -1;                        // that engine's standard while it plays and the connector is on; -1
};

// Bits 0-2 of an output clip register.
struct OutputClipping {
    bool superBlackClipped = false;  // bit 0
    bool superWhiteClipped = false;  // bit 1
};

// The HDMI proc amp as registers 61-63 hold it: signed 11-bit fields, contrast unsigned.
struct HdmiProcamp {
    int brightness = 0;
    int contrast = 0;
    int m1 = 0;
    int m2 = 0;
    int m3 = 0;
};

struct OutputConnectors {
    ConnectorOutput analog;
    ConnectorOutput sdi;
    ConnectorOutput hdmi;
    uint32_t captionWord = 0;   // register 133: caption insertion, bit 31 VANC
    bool vanc = false;
    uint32_t afdWord = 0;       // register 134
    bool analogLine21 = false;  // register 4 bit 28
    bool progressiveAnalog = false;  // register 4 bit 20
    OutputClipping clip1;       // register 141
    OutputClipping clip2;       // register 149
    HdmiProcamp procamp;
};

// What left the HDMI connector at one vertical sync: the picture of the read engine it shows, as 10-bit
// full-range RGB after the colour lookup tables (unless bypassed). A frame, or a field of `lines` lines.
struct HdmiPicture {
    int standard = -1;  // -1: the connector carried nothing, or the sync's lines were not recorded
    int width = 0;
    int lines = 0;
    int field = -1;
    std::vector<Rgb10> pixels;

    const Rgb10& at(int x, int line) const { return pixels[size_t(line) * width + x]; }
};

// The audio registers as the FPGA applies them.
struct AudioState {
    std::array<int, 4> analogPairs{};  // playback pair feeding analog outputs 1-2, 3-4, 5-6, 7-8 (register 15)
    std::array<int, 2> aesEbuPairs{};  // register 27 bits 18-16 and 21-19
    std::array<int, 8> sdiPairs{};     // register 30
    std::array<int, 4> hdmiPairs{};    // register 31
    uint16_t outputMutes = 0;          // register 8 bits 15-0 (bit 15 also caption insertion, bit 14 AFD)
    uint32_t channelStatus0 = 0;       // registers 25 (and 26)
    uint32_t channelStatus1 = 0;       // register 29
    int samplingRate = 0;              // register 35 bits 1-0 (2: 48 kHz)
    int inputSourceCode = 0;           // register 33 bits 19-16
    int inputClockSource = 0;          // register 33 bits 5-4
    uint8_t inputMutes = 0;            // register 33 bits 13-8
    std::array<int, 4> inputGains{};   // registers 11 and 12, two 11-bit gains each (1024 is unity)
};

// What an SDI input signal carries besides its picture; seen only while an SDI signal is connected.
struct SdiInputFlags {
    bool embeddedAudio = false;  // register 129 bit 28
    bool varicamFlag = false;    // register 132 bit 31
    bool varicamBit30 = false;   // register 132 bit 30
};

// What a recorder of the box's outputs is handed (Box::setOutputTap). It may take the frame's lines, and leave
// storage it is done with in their place, which the engine fills with a later frame's lines. `wants` (unset: every
// output) says before each vertical sync whether the tap takes that output's frame: the lines of an output nobody
// takes are not read, so the scaler passes they would show are never written (that pixel work runs on the
// machine clock's thread and would hold the box's own ticks back).
struct OutputTap {
    std::function<void(VideoOutput output, OutputFrame& frame, const OutputConnectors& connectors)> frame;
    std::function<bool(VideoOutput output, const OutputConnectors& connectors)> wants;
    std::function<void(const AudioBlock& block)> audio;
};

}  // namespace Emulator
