// What a test connects to the box's video inputs and genlock reference, and what it observes on the box's video
// and audio outputs.
#pragma once

#include "Emulator/Pixels.h"

#include "Machine/Clock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Emulator {

// The video inputs, numbered as register 125 bits 1-0 select them for capture.
enum class VideoInput { Analog = 0, Sdi = 1, Hdmi = 2 };
enum class VideoOutput { Main, Secondary };
// The analog input's three connectors; register 126 bit 16 picks component, else composite (or Y/C when only that
// one carries a signal). `VideoInput::Analog` names the composite connector.
enum class AnalogConnector { Composite = 0, YC = 1, Component = 2 };
// The HDMI output's colour lookup tables, in the order of their ports.
enum class LookupColour { Red = 0, Green = 1, Blue = 2 };

// What a source on the HDMI input announces in its AVI InfoFrame (or that it sends none, as a DVI source does).
enum class HdmiColourSpace { YCbCr422, YCbCr444, Rgb, RgbWithoutInfoFrame };

// The picture of input frame `frame` (counted from 0 since the signal was connected). Returning the same
// pointer for many frames saves the box from packing the picture again. The box calls it with its lock held, so
// it must not call the box.
using PictureSource = std::function<std::shared_ptr<const Picture>(uint64_t frame)>;

// The two words of a captured timecode (their format is the input's business).
using TimecodeWords = std::array<uint32_t, 2>;

// What an input frame carries besides its picture: its timecode (none: what setTimecodes set stands) and the
// audio that comes with it (32-bit samples, 16 channels interleaved), which reaches the audio inputs.
struct InputFrameExtras {
    std::optional<TimecodeWords> timecode;
    std::vector<int32_t> audio;
};
// Called as the capture engine takes input frame `frame` (after its first field), with the box's lock held, like
// a PictureSource.
using ExtrasSource = std::function<InputFrameExtras(uint64_t frame)>;

// Input frame `frame`'s picture as the capture engine stores it: packed in format `format` (0-3), its lines one
// after another. Null when the source has none ready, and the engine packs the picture itself. A source that
// packs ahead on a thread of its own (a movie's decoder) spares the box's time that work, a few milliseconds a
// frame. Called like a PictureSource, for the same frame as the picture.
using PackedSource = std::function<std::shared_ptr<const std::vector<uint8_t>>(uint64_t frame, int format)>;

// A video standard's raster and rate (frames per second = rateNumerator / rateDenominator).
struct StandardRaster {
    int width = 0;
    int height = 0;                // of the whole frame
    uint32_t rateNumerator = 0;
    uint32_t rateDenominator = 1;
    bool fieldBased = false;       // two vertical syncs a frame: interlaced or segmented
    bool upperFieldFirst = false;
};
// That of standard 0-38; none for another number.
std::optional<StandardRaster> standardRaster(int standard);

// What one output showed at one of its vertical syncs.
struct OutputFrame {
    uint64_t vsync = 0;        // the board's tick counter / ticks per vertical sync of the output's standard
    uint32_t counter = 0;      // the board's tick counter at that vertical sync
    Machine::Time time = 0;
    int standard = 0;          // the video standard that the engine's standard code selects
    int width = 0;
    int lines = 0;             // a field's lines on an interlaced or segmented standard, else the frame's
    int field = -1;            // -1 a whole frame, 0 the upper field (rows 0, 2, ...), 1 the lower field
    bool picture = false;      // false: nothing to play (no command yet, or a play-once command ended): black
    uint32_t address = 0;
    int format = 0;
    int lineMode = 0;          // the sequence code of the command: 0 upper field, 1 lower field, 2 all lines
    uint32_t repeats = 0;      // vertical syncs the command had played before this one
    bool forceY = false, forceCb = false, forceCr = false;
    Colour forced;             // the engine's fixed colour, for the forced components
    std::vector<uint8_t> bytes;  // the lines as read, when pictures are recorded on that output

    bool hasPixels() const { return !picture || !bytes.empty() || (forceY && forceCb && forceCr); }
    // The colour at (x, line) as it left the box: the forced components, black without a picture.
    Colour pixel(int x, int line) const;
    Picture toPicture() const;
};

// One block that an audio engine played or captured: 32-bit samples, 16 channels interleaved.
struct AudioBlock {
    Machine::Time start = 0;
    Machine::Time end = 0;
    uint32_t address = 0;
    uint32_t length = 0;       // samples (all channels)
    bool synchronous = false;
    std::vector<int32_t> samples;
};

}  // namespace Emulator
