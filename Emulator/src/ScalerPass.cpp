// The scaler's pixel work on board memory.
#include "ScalerPass.h"

#include "BoardMemory.h"
#include "Log.h"
#include "RegisterBlock.h"
#include "VideoStandards.h"

#include <algorithm>
#include <cstring>

namespace Emulator {

namespace {

constexpr uint32_t kForce = 1u << 15;
constexpr int kStepBits = 19;
constexpr uint32_t kEnlarging = 1u << 31;
// Destination control: the picture fills the line, lines follow one another, the first line made is skipped.
constexpr uint32_t kFullLines = 1u << 25, kConsecutiveLines = 1u << 27, kSkipFirstLine = 1u << 30;

ScalerAxis axis(uint32_t zoom, uint32_t step, uint32_t phase)
{
    return {bool(zoom & kEnlarging), zoom & 0x7FFFF, step & 0x1FFFFFFF, phase & 0x7FFFF};
}

Colour average(const Colour& a, const Colour& b)
{
    return {uint16_t((a.y + b.y + 1) / 2), uint16_t((a.cb + b.cb + 1) / 2), uint16_t((a.cr + b.cr + 1) / 2)};
}

}  // namespace

uint64_t ScalerAxis::source(uint64_t index) const
{
    if (enlarging)
        return (phase + index * step + (1u << (kStepBits - 1))) >> kStepBits;
    uint64_t target = (index + 1) * kUnit;
    return target <= phase ? 0 : (target - phase + zoom - 1) / zoom;
}

uint64_t ScalerAxis::made(uint64_t count) const
{
    if (count == 0 || !moves())
        return 0;
    if (enlarging) {
        // Up to the last source sample's position: beyond it there is nothing to take.
        uint64_t last = (count - 1) << kStepBits;
        return last < phase ? 0 : (last - phase) / step + 1;
    }
    return (phase + (count - 1) * zoom) / kUnit;
}

ScalerRequest ScalerRequest::latch(const RegisterBlock& registers)
{
    ScalerRequest r;
    uint32_t window = registers.value(Reg::ScalerSourceWindow);
    uint32_t frame = registers.value(Reg::ScalerSourceFrame);
    uint32_t source = registers.value(Reg::ScalerSourceControl);
    uint32_t destination = registers.value(Reg::ScalerDestinationControl);
    uint32_t fill1 = registers.value(Reg::ScalerFill1), fill2 = registers.value(Reg::ScalerFill2);
    r.sourceAddress = registers.value(Reg::ScalerSourceAddress) & 0x1FFFFFFF;
    r.sourceWidth = window & 0xFFF;
    r.cropLeft = (window >> 16) & 0xFFF;
    r.sourceTotalWidth = frame & 0xFFF;
    r.sourceLines = (frame >> 16) & 0x7FF;
    r.sourcePitch = (source & 0xFFF) * 4;
    r.sourceSequence = (source >> 16) & 3;
    r.sourceSequence = r.sourceSequence == 3 ? 0 : r.sourceSequence;
    r.lowerFieldKept = source & (1u << 18);
    r.deinterlace = source & (1u << 19);
    r.sourceFormat = packingFormat(source);
    r.toHighDefinition = source & (1u << 29);
    r.toStandardDefinition = source & (1u << 30);
    r.destinationAddress = registers.value(Reg::ScalerDestinationAddress) & 0x1FFFFFFF;
    r.destinationLines = (registers.value(Reg::ScalerDestinationHeight) >> 16) & 0x7FF;
    r.destinationPitch = (destination & 0x7FF) * 4;
    r.destinationFormat = packingFormat(destination);
    r.fullLines = destination & kFullLines;
    r.consecutiveLines = destination & kConsecutiveLines;
    r.skipFirstLine = destination & kSkipFirstLine;
    // There is no horizontal phase register: a line starts as if the phase were one unit (reducing) or 0
    // (enlarging), so that its first pixel takes the window's first.
    r.horizontal = axis(registers.value(Reg::ScalerHorizontalZoom), registers.value(Reg::ScalerHorizontalStep), 0);
    r.horizontal.phase = r.horizontal.enlarging ? 0 : ScalerAxis::kUnit;
    r.vertical = axis(registers.value(Reg::ScalerVerticalZoom), registers.value(Reg::ScalerVerticalStep),
                      registers.value(Reg::ScalerVerticalPhase));
    r.fillY = fill1 & kForce;
    r.fillCb = fill2 & kForce;
    r.fillCr = fill2 & (kForce << 16);
    r.fill = {uint16_t(fill1 & 0x3FF), uint16_t(fill2 & 0x3FF), uint16_t((fill2 >> 16) & 0x3FF)};
    return r;
}

int ScalerRequest::destinationWidth() const
{
    if (destinationFormat < 0 || destinationFormat > 3)
        return 0;
    uint64_t fits = destinationPitch / bytesPerLine(1, destinationFormat) * pixelGroup(destinationFormat);
    return int(fullLines ? fits : std::min<uint64_t>(horizontal.made(sourceWidth), fits));
}

int ScalerRequest::sourceLine(int line) const
{
    uint64_t row = vertical.source(uint64_t(line) + (skipFirstLine ? 1 : 0));
    return int(std::min<uint64_t>(row, sourceLines - 1));
}

uint64_t ScalerRequest::pixels() const
{
    uint64_t read = fillsOnly() ? 0 : uint64_t(sourceWidth) * sourceLines;
    return std::max(read, uint64_t(destinationWidth()) * destinationLines);
}

uint64_t ScalerRequest::rowAddress(int row) const
{
    uint64_t stored = deinterlace || sourceSequence == 2 ? row : 2 * uint64_t(row) + sourceSequence;
    return sourceAddress + stored * sourcePitch;
}

MemoryLines ScalerRequest::readBytes() const
{
    if (fillsOnly() || sourceLines <= 0)
        return {};
    return {rowAddress(0), bytesPerLine(sourceTotalWidth, sourceFormat), rowAddress(1) - rowAddress(0),
            uint64_t(sourceLines)};
}

MemoryLines ScalerRequest::writtenBytes() const
{
    const uint64_t stride = uint64_t(destinationPitch) * (consecutiveLines ? 1 : 2);
    return {destinationAddress, bytesPerLine(destinationWidth(), destinationFormat), stride,
            uint64_t(std::max(destinationLines, 0))};
}

ScalerPass::ScalerPass(const ScalerRequest& request, BoardMemory& memory, const Log& log)
    : m_request(request), m_memory(memory), m_log(log)
{
}


uint8_t* ScalerPass::destinationLine(int line)
{
    uint64_t step = m_request.consecutiveLines ? 1 : 2;
    return m_memory.data() + m_request.destinationAddress + uint64_t(line) * step * m_request.destinationPitch;
}

// Refuses (with a log line) what the hardware cannot do or what would reach beyond board memory.
bool ScalerPass::check()
{
    const ScalerRequest& r = m_request;
    const int width = r.destinationWidth();
    const bool reads = !r.fillsOnly();
    const uint64_t lastLine = uint64_t(r.destinationLines - 1) * (r.consecutiveLines ? 1 : 2) * r.destinationPitch;
    const char* problem = nullptr;
    if (r.destinationFormat < 0 || r.destinationFormat > 3 || (reads && r.sourceFormat < 0))
        problem = "a packing it cannot take";
    else if (r.destinationAddress % 4 != 0 || (reads && r.sourceAddress % 4 != 0))
        problem = "an address off a 4-byte boundary";
    else if (reads && (!r.horizontal.moves() || !r.vertical.moves()))
        problem = "a zoom of 0";
    else if (width == 0 || r.destinationLines == 0 ||
             (reads && (r.sourceLines == 0 || r.cropLeft + r.sourceWidth > r.sourceTotalWidth)))
        problem = "an empty or impossible picture";
    else if (r.destinationAddress + lastLine + bytesPerLine(width, r.destinationFormat) > m_memory.size() ||
             (reads && r.rowAddress(r.sourceLines - 1) + bytesPerLine(r.sourceTotalWidth, r.sourceFormat) >
                           m_memory.size()))
        problem = "pictures beyond board memory";
    if (problem)
        m_log.line("scaler request from 0x%08x to 0x%08x with %s: nothing written", r.sourceAddress,
                   r.destinationAddress, problem);
    return !problem;
}

ScalerPass::Line* ScalerPass::cached(int row, bool interpolated)
{
    for (Line& line : m_lines)
        if (line.row == row && line.interpolated == interpolated) {
            line.used = ++m_uses;
            return &line;
        }
    return nullptr;
}

// The least recently used slot, taken over for `row`.
ScalerPass::Line& ScalerPass::slotFor(int row, bool interpolated)
{
    Line* oldest = &m_lines[0];
    for (Line& line : m_lines)
        oldest = line.used < oldest->used ? &line : oldest;
    oldest->row = row;
    oldest->interpolated = interpolated;
    oldest->used = ++m_uses;
    oldest->pixels.resize(m_request.sourceTotalWidth);
    return *oldest;
}

// A source line in Y'CbCr: RGB converts with the matrix the request names (the standard-definition one when it
// names none).
const std::vector<Colour>& ScalerPass::decodedRow(int row)
{
    if (Line* line = cached(row, false))
        return line->pixels;
    const ScalerRequest& r = m_request;
    const uint8_t* bytes = m_memory.data() + r.rowAddress(row);
    std::vector<Colour>& pixels = slotFor(row, false).pixels;
    if (r.sourceFormat == 4) {
        m_rgb.resize(r.sourceTotalWidth);
        unpackRgbLine(bytes, r.sourceTotalWidth, m_rgb.data());
        for (int x = 0; x < r.sourceTotalWidth; ++x)
            pixels[x] = toColour(m_rgb[x], r.toHighDefinition);
    } else {
        unpackLine(bytes, r.sourceTotalWidth, r.sourceFormat, pixels.data());
    }
    return pixels;
}

// De-interlacing keeps one field's lines and puts the average of their neighbours in place of the other's.
const std::vector<Colour>& ScalerPass::sourceRow(int row)
{
    const ScalerRequest& r = m_request;
    if (!r.deinterlace || row % 2 == int(r.lowerFieldKept))
        return decodedRow(row);
    if (Line* line = cached(row, true))
        return line->pixels;
    int above = row - 1 >= 0 ? row - 1 : row + 1;
    int below = row + 1 < r.sourceLines ? row + 1 : above;
    if (below >= r.sourceLines)
        return decodedRow(row);
    // Four slots: decoding `below`, then taking a slot for this row, evicts neither neighbour.
    const std::vector<Colour>& a = decodedRow(above);
    const std::vector<Colour>& b = decodedRow(below);
    std::vector<Colour>& pixels = slotFor(row, true).pixels;
    for (size_t x = 0; x < pixels.size(); ++x)
        pixels[x] = average(a[x], b[x]);
    return pixels;
}

// A request that takes every source pixel and line unchanged into the same packing copies the lines' bytes.
bool ScalerPass::copiesLines(const std::vector<int>& columns) const
{
    const ScalerRequest& r = m_request;
    int width = int(columns.size());
    bool unchanged = !r.deinterlace && !r.fillY && !r.fillCb && !r.fillCr && !r.toHighDefinition &&
        !r.toStandardDefinition && r.sourceFormat == r.destinationFormat && r.cropLeft == 0 &&
        width == r.sourceWidth && width % pixelGroup(r.sourceFormat) == 0 && r.destinationLines <= r.sourceLines;
    for (int x = 0; unchanged && x < width; ++x)
        unchanged = columns[x] == x;
    for (int y = 0; unchanged && y < r.destinationLines; ++y)
        unchanged = r.sourceLine(y) == y;
    return unchanged;
}

void ScalerPass::write()
{
    const ScalerRequest& r = m_request;
    int width = r.destinationWidth();
    // The source column of each destination pixel; a whole line wider than the source repeats its last pixel.
    std::vector<int> columns(width);
    for (int x = 0; x < width && !r.fillsOnly(); ++x)
        columns[x] = r.cropLeft + int(std::min<uint64_t>(r.horizontal.source(x), r.sourceWidth - 1));
    if (copiesLines(columns)) {
        size_t bytes = bytesPerLine(width, r.destinationFormat);
        for (int y = 0; y < r.destinationLines; ++y)
            memmove(destinationLine(y), m_memory.data() + r.rowAddress(y), bytes);
        return;
    }
    // Y'CbCr changes matrix when the request says so (an RGB source was converted with the right one).
    bool convert = r.sourceFormat != 4 && (r.toHighDefinition || r.toStandardDefinition);
    bool fills = r.fillY || r.fillCb || r.fillCr;
    // A line made from the same source line as the one before (every line of a fill) is the same bytes again, as
    // long as the destination lines do not overlap.
    const MemoryLines written = r.writtenBytes();
    const bool lineApart = written.stride >= written.lineBytes;
    std::vector<Colour> line(width, r.fill);
    for (int y = 0, previous = -1; y < r.destinationLines; ++y) {
        const int from = r.fillsOnly() ? 0 : r.sourceLine(y);
        if (from == previous && lineApart) {
            memcpy(destinationLine(y), destinationLine(y - 1), written.lineBytes);
            continue;
        }
        previous = from;
        if (!r.fillsOnly()) {
            const std::vector<Colour>& source = sourceRow(from);
            for (int x = 0; x < width; ++x)
                line[x] = source[columns[x]];
            if (convert)
                convertMatrix(line.data(), line.size(), r.toHighDefinition);
            for (int x = 0; fills && x < width; ++x) {
                const Colour c = line[x];
                line[x] = {r.fillY ? r.fill.y : c.y, r.fillCb ? r.fill.cb : c.cb, r.fillCr ? r.fill.cr : c.cr};
            }
        }
        packLine(line.data(), width, r.destinationFormat, destinationLine(y));
    }
}

}  // namespace Emulator
