// One scaler request: what the hardware latched from registers 68-84 when it was queued, and the pass that
// carries it out on board memory (crop, nearest-neighbour scaling, de-interlacing, colour matrix and packing
// conversion, fill).
#pragma once

#include "Emulator/Pixels.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Emulator {

class BoardMemory;
class Log;
class RegisterBlock;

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
    uint32_t horizontalStep = 0;  // source pixels per destination pixel, 19 fractional bits
    uint32_t verticalStep = 0;    // source lines per destination line, 19 fractional bits
    bool fillY = false, fillCb = false, fillCr = false;
    Colour fill;

    static ScalerRequest latch(const RegisterBlock& registers);
    bool fillsOnly() const { return fillY && fillCb && fillCr; }
    // The destination pixels per line: as many as the horizontal step takes from the source width, within the
    // destination line length.
    int destinationWidth() const;
    // What the request's duration depends on: the larger of the pictures read and written.
    uint64_t pixels() const;
};

class ScalerPass {
public:
    ScalerPass(const ScalerRequest& request, BoardMemory& memory, const Log& log);
    void run();

private:
    // The few source lines in use: destination lines walk down the source, and de-interlacing needs the
    // neighbours of a line.
    struct Line {
        int row = -1;
        bool interpolated = false;
        uint64_t used = 0;
        std::vector<Colour> pixels;
    };

    bool check(int width);
    bool copiesLines(int width) const;
    uint64_t rowAddress(int row) const;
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
