// One scaler request: what the hardware latched from registers 68-84 when it was queued, and the pass that
// carries it out on board memory (crop, nearest-neighbour scaling driven by the zoom and phase registers,
// de-interlacing, colour matrix and packing conversion, fill).
#pragma once

#include "MemoryLines.h"

#include "Emulator/Pixels.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Emulator {

class BoardMemory;
class Log;
class RegisterBlock;

// One direction of the scaler: which source sample feeds each destination sample. Reducing, the first source
// sample adds the phase to an accumulator and every further one the zoom (16 fractional bits); each time the
// sum passes a whole unit, the sample just read is written. Enlarging, destination sample k takes the source
// sample nearest to (phase + k x step) / 2^19.
struct ScalerAxis {
    static constexpr uint32_t kUnit = 0x10000;

    bool enlarging = false;
    uint32_t zoom = 0;   // destination samples per source sample (reducing)
    uint32_t step = 0;   // source samples per destination sample, 19 fractional bits (enlarging)
    uint32_t phase = 0;

    bool moves() const { return enlarging ? step != 0 : zoom != 0; }
    // The source sample of destination sample `index`; it may lie beyond the source.
    uint64_t source(uint64_t index) const;
    // How many destination samples `count` source samples make.
    uint64_t made(uint64_t count) const;
};

struct ScalerRequest {
    uint32_t sourceAddress = 0;
    int sourceWidth = 0;          // after the crop
    int cropLeft = 0;
    int sourceTotalWidth = 0;
    int sourceLines = 0;
    uint32_t sourcePitch = 0;     // bytes between two lines of the stored picture
    int sourceSequence = 2;       // 0 the upper field's lines, 1 the lower field's, 2 consecutive lines
    bool lowerFieldKept = false;  // de-interlacing keeps the lower field's lines
    bool deinterlace = false;
    int sourceFormat = -1;
    bool toHighDefinition = false;
    bool toStandardDefinition = false;
    uint32_t destinationAddress = 0;
    int destinationLines = 0;
    uint32_t destinationPitch = 0;
    int destinationFormat = -1;
    bool fullLines = false;        // the picture fills each destination line
    bool consecutiveLines = true;  // else one destination line in two
    bool skipFirstLine = false;    // the first line the vertical direction makes is not written
    ScalerAxis horizontal, vertical;
    bool fillY = false, fillCb = false, fillCr = false;
    Colour fill;

    static ScalerRequest latch(const RegisterBlock& registers);
    bool fillsOnly() const { return fillY && fillCb && fillCr; }
    // The destination pixels per line: the whole line, or as many as the horizontal direction makes of the source
    // width within the line.
    int destinationWidth() const;
    // The source line of destination line `line`; lines beyond the source take its last line.
    int sourceLine(int line) const;
    // What the request's duration depends on: the larger of the pictures read and written.
    uint64_t pixels() const;
    // Where source row `row` lies: one line in two of the stored frame when the request takes one field.
    uint64_t rowAddress(int row) const;
    // The board memory a request that passed the check reads (nothing for a fill) and writes.
    MemoryLines readBytes() const;
    MemoryLines writtenBytes() const;
};

class ScalerPass {
public:
    ScalerPass(const ScalerRequest& request, BoardMemory& memory, const Log& log);
    // Whether the hardware can carry the request out; if not, a log line says why and nothing is to be written.
    bool check();
    // Writes the destination of a request that passed the check.
    void write();

private:
    // The few source lines in use: destination lines walk down the source, and de-interlacing needs the
    // neighbours of a line.
    struct Line {
        int row = -1;
        bool interpolated = false;
        uint64_t used = 0;
        std::vector<Colour> pixels;
    };

    bool copiesLines(const std::vector<int>& columns) const;
    uint8_t* destinationLine(int line);
    const std::vector<Colour>& sourceRow(int row);
    Line* cached(int row, bool interpolated);
    Line& slotFor(int row, bool interpolated);
    const std::vector<Colour>& decodedRow(int row);

    const ScalerRequest& m_request;
    BoardMemory& m_memory;
    const Log& m_log;
    std::array<Line, 4> m_lines;
    uint64_t m_uses = 0;
    std::vector<Rgb> m_rgb;
};

}  // namespace Emulator
