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

// Nearest source position for destination position `at`: the steps place destination 0 on source 0.
int nearest(uint64_t at, uint32_t step, int count)
{
    return int(std::min<uint64_t>((at * step + (1u << (kStepBits - 1))) >> kStepBits, count - 1));
}

Colour average(const Colour& a, const Colour& b)
{
    return {uint16_t((a.y + b.y + 1) / 2), uint16_t((a.cb + b.cb + 1) / 2), uint16_t((a.cr + b.cr + 1) / 2)};
}

}  // namespace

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
    r.horizontalStep = registers.value(Reg::ScalerHorizontalStep) & 0x1FFFFFFF;
    r.verticalStep = registers.value(Reg::ScalerVerticalStep) & 0x1FFFFFFF;
    r.fillY = fill1 & kForce;
    r.fillCb = fill2 & kForce;
    r.fillCr = fill2 & (kForce << 16);
    r.fill = {uint16_t(fill1 & 0x3FF), uint16_t(fill2 & 0x3FF), uint16_t((fill2 >> 16) & 0x3FF)};
    return r;
}

int ScalerRequest::destinationWidth() const
{
    if (horizontalStep == 0 || sourceWidth == 0 || destinationFormat < 0 || destinationFormat > 3)
        return 0;
    uint64_t width = (uint64_t(sourceWidth - 1) << kStepBits) / horizontalStep + 1;
    uint64_t fits = destinationPitch / bytesPerLine(1, destinationFormat) * pixelGroup(destinationFormat);
    return int(std::min(width, fits));
}

uint64_t ScalerRequest::pixels() const
{
    uint64_t read = fillsOnly() ? 0 : uint64_t(sourceWidth) * sourceLines;
    return std::max(read, uint64_t(destinationWidth()) * destinationLines);
}

ScalerPass::ScalerPass(const ScalerRequest& request, BoardMemory& memory, const Log& log)
    : m_request(request), m_memory(memory), m_log(log)
{
}

uint64_t ScalerPass::rowAddress(int row) const
{
    const ScalerRequest& r = m_request;
    uint64_t stored = r.deinterlace || r.sourceSequence == 2 ? row : 2 * uint64_t(row) + r.sourceSequence;
    return r.sourceAddress + stored * r.sourcePitch;
}

// Refuses (with a log line) what the hardware cannot do or what would reach beyond board memory.
bool ScalerPass::check(int width)
{
    const ScalerRequest& r = m_request;
    const char* problem = nullptr;
    if (r.destinationFormat < 0 || r.destinationFormat > 3 || (!r.fillsOnly() && r.sourceFormat < 0))
        problem = "a packing it cannot take";
    else if (width == 0 || r.destinationLines == 0 || (!r.fillsOnly() && (r.sourceLines == 0 || r.cropLeft +
                                                                          r.sourceWidth > r.sourceTotalWidth)))
        problem = "an empty or impossible picture";
    else if (r.destinationAddress + uint64_t(r.destinationLines - 1) * r.destinationPitch +
                 bytesPerLine(width, r.destinationFormat) > m_memory.size() ||
             (!r.fillsOnly() &&
              rowAddress(r.sourceLines - 1) + bytesPerLine(r.sourceTotalWidth, r.sourceFormat) > m_memory.size()))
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
    const uint8_t* bytes = m_memory.data() + rowAddress(row);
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
bool ScalerPass::copiesLines(int width) const
{
    const ScalerRequest& r = m_request;
    bool unchanged = !r.deinterlace && !r.fillY && !r.fillCb && !r.fillCr && !r.toHighDefinition &&
        !r.toStandardDefinition && r.sourceFormat == r.destinationFormat && r.cropLeft == 0 &&
        width == r.sourceWidth && width % pixelGroup(r.sourceFormat) == 0 && r.destinationLines <= r.sourceLines;
    return unchanged && nearest(width - 1, r.horizontalStep, r.sourceWidth) == width - 1 &&
        nearest(r.destinationLines - 1, r.verticalStep, r.sourceLines) == r.destinationLines - 1;
}

void ScalerPass::run()
{
    const ScalerRequest& r = m_request;
    int width = r.destinationWidth();
    if (!check(width))
        return;
    if (copiesLines(width)) {
        size_t bytes = bytesPerLine(width, r.destinationFormat);
        for (int y = 0; y < r.destinationLines; ++y)
            memmove(m_memory.data() + r.destinationAddress + uint64_t(y) * r.destinationPitch,
                    m_memory.data() + rowAddress(y), bytes);
        return;
    }
    // Y'CbCr changes matrix when the request says so (an RGB source was converted with the right one).
    bool convert = r.sourceFormat != 4 && (r.toHighDefinition || r.toStandardDefinition);
    std::vector<Colour> line(width, r.fill);
    std::vector<uint8_t> packed(bytesPerLine(width, r.destinationFormat));
    for (int y = 0; y < r.destinationLines; ++y) {
        if (!r.fillsOnly()) {
            const std::vector<Colour>& source = sourceRow(nearest(y, r.verticalStep, r.sourceLines));
            for (int x = 0; x < width; ++x) {
                Colour c = source[r.cropLeft + nearest(x, r.horizontalStep, r.sourceWidth)];
                c = convert ? convertMatrix(c, r.toHighDefinition) : c;
                line[x] = {r.fillY ? r.fill.y : c.y, r.fillCb ? r.fill.cb : c.cb, r.fillCr ? r.fill.cr : c.cr};
            }
        }
        packLine(line.data(), width, r.destinationFormat, packed.data());
        memcpy(m_memory.data() + r.destinationAddress + uint64_t(y) * r.destinationPitch, packed.data(),
               packed.size());
    }
}

}  // namespace Emulator
