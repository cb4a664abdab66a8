// Test support: GP-DMA lists and scaler requests written as the board driver writes them.
#include "EngineHost.h"

#include "Emulator/Pixels.h"

namespace EmulatorTest {

using Emulator::bytesPerLine;

// The key is the vector object and not its contents, so a buffer is mapped once and later calls
// return the first address, even if the vector has been resized since.
uint64_t GpDmaHost::busOf(std::vector<uint8_t>& buffer)
{
    auto found = m_mapped.find(&buffer);
    return found != m_mapped.end() ? found->second : m_mapped[&buffer] = m_box.port.mapHost(buffer);
}

void GpDmaHost::start(const std::vector<HostChunk>& chunks, uint32_t boardAddress, uint32_t command,
                      uint32_t lineWords, uint32_t skip)
{
    // The deque keeps every list in place while later ones are added, so a list stays valid as
    // long as this object does.
    std::vector<uint8_t>& list = m_lists.emplace_back();
    for (const HostChunk& chunk : chunks) {
        uint64_t bus = busOf(*chunk.buffer) + chunk.offset;
        // A chunk of 150000 bytes gives entries of 65536, 65536 and 18928 bytes; an empty chunk
        // gives none.
        for (size_t done = 0; done < chunk.length; done += 65536) {
            uint64_t address = bus + done;
            uint32_t entry[3] = {uint32_t(address), uint32_t(address >> 32),
                                 uint32_t(std::min<size_t>(65536, chunk.length - done))};
            list.insert(list.end(), reinterpret_cast<uint8_t*>(entry), reinterpret_cast<uint8_t*>(entry + 3));
        }
    }
    // Mapped once complete, since each insertion above can move the vector's storage.
    uint64_t listBus = m_box.port.mapHost(list);
    m_host.write(Offset::GpDmaListLow, uint32_t(listBus));
    m_host.write(Offset::GpDmaListHigh, uint32_t(listBus >> 32));
    // The length counts 32-bit words, three for an entry: 150000 bytes in three entries give 9.
    // The 13 bits hold at most 2730 entries.
    m_host.write(Offset::GpDmaListLength, uint32_t(list.size() / 4) & 0x1FFF);
    m_host.write(Offset::GpDmaBoardAddress, boardAddress);
    m_host.write(Offset::GpDmaLines, (skip << 16 | lineWords) & 0x1FFF07FF);
    // The command carries the start bit, so it follows the list and the addresses it relies on.
    m_host.write(Offset::GpDmaCommand, command);
}

namespace {

// A zoom has 16 fraction bits and a step 19, so each is 2^35 divided by the other: zoom 0x10000
// (1:1) gives step 0x80000.
constexpr uint64_t k2To35 = uint64_t(1) << 35;

// Bits 20-22 take half the format number and bit 23 its lowest bit, so format 3 gives 0x900000.
// Format 4 is the exception, with 7 in bits 20-22.
uint32_t packing(int format)
{
    return (format == 4 ? 7u : uint32_t(format / 2)) << 20 | (format % 2 ? 1u << 23 : 0);
}

// Rounds up to whole pixel groups: with a group of 6, 1280 becomes 1284.
uint32_t minimumWidth(uint32_t width, int format)
{
    uint32_t group = Emulator::pixelGroup(format);
    return (width + group - 1) / group * group;
}

}  // namespace

// Both source dimensions must be at least 2 and the destination's at least 1, or the divisions
// below meet a zero or wrap around.
void queueScaler(Host& host, const ScalerSpec& r)
{
    uint64_t s = r.sourceWidth, d = r.destinationWidth;
    if (d > s) {
        // Taking 1 off makes the d - 1 steps end just short of the last source pixel. 720 to 1920
        // gives step 196436 and zoom 174915, with bit 31 marking an enlargement.
        uint64_t step = ((s - 1) << 19) / (d - 1) - 1;
        host.write(Offset::ScalerHZoom, uint32_t((k2To35 / step) & 0x7FFFF) + 0x80000000);
        host.write(Offset::ScalerHStep, uint32_t(step & 0x1FFFFFFF));
    } else {
        uint64_t ratio = ((d - 1) << 16) / (s - 1) + 1;
        host.write(Offset::ScalerHZoom, uint32_t(ratio & 0x7FFFF));
        host.write(Offset::ScalerHStep, uint32_t((k2To35 / ratio) & 0x1FFFFFFF));
    }
    s = r.sourceLines;
    d = r.destinationLines;
    uint32_t phase = 0;
    // Unlike the width, a reduction here divides whole line counts: 1080 to 540 gives ratio
    // 0x8000, step 0x100000 (two source lines) and phase 0x8000.
    if (d > s) {
        uint64_t step = ((s - 1) << 19) / (d - 1);
        host.write(Offset::ScalerVStep, uint32_t(step & 0x1FFFFFFF));
        host.write(Offset::ScalerVZoom, uint32_t((k2To35 / step) & 0x7FFFF) + 0x80000000);
    } else {
        uint64_t ratio = (d << 16) / s;
        host.write(Offset::ScalerVZoom, uint32_t(ratio & 0x7FFFF));
        host.write(Offset::ScalerVStep, uint32_t((k2To35 / ratio) & 0x1FFFFFFF));
        phase = uint32_t(ratio);
    }
    host.write(Offset::ScalerPhase, r.phase < 0 ? phase : uint32_t(r.phase));
    host.write(Offset::ScalerDestinationHeight, uint32_t(r.destinationLines) << 16);
    size_t destinationLine = bytesPerLine(r.destinationTotalWidth, r.destinationFormat);
    // The picture is centred horizontally: 1440 pixels in a total of 1920 start 240 pixels in. The
    // top offset counts whole destination lines.
    host.write(Offset::ScalerDestination,
               uint32_t(r.destination + r.topOffset * destinationLine +
                        bytesPerLine((r.destinationTotalWidth - r.destinationWidth) / 2, r.destinationFormat)));
    // The flip is applied to the finished word, so it can clear a bit as well as set one.
    host.write(Offset::ScalerDestinationControl,
               (uint32_t(destinationLine / 4) | packing(r.destinationFormat) |
                (r.destinationTotalWidth == r.destinationWidth ? 1u << 25 : 0) | 1u << 27 |
                (r.skipFirstLine ? 1u << 30 : 0) | 1u << 31) ^
                   r.destinationControlFlip);
    host.write(Offset::ScalerFill1, 0);
    host.write(Offset::ScalerFill2, 0);
    host.write(Offset::ScalerFrame,
               (minimumWidth(r.sourceTotalWidth, r.sourceFormat) & 0xFFF) | uint32_t(r.sourceLines) << 16);
    host.write(Offset::ScalerWindow, uint32_t(r.cropLeft) << 16 | uint32_t(r.sourceWidth));
    host.write(Offset::ScalerSource, r.source);
    // The sequence must stay within 0 to 3, or it would run into the lower field flag in bit 18.
    host.write(Offset::ScalerSourceControl,
               uint32_t(bytesPerLine(r.sourceTotalWidth, r.sourceFormat) / 4) | uint32_t(r.sequence) << 16 |
                   (r.lowerField ? 1u << 18 : 0) | (r.deinterlace ? 1u << 19 : 0) | packing(r.sourceFormat) |
                   1u << 27 | r.matrix | 1u << 31);
}

void queueClear(Host& host, uint32_t width, uint32_t height, int format, uint32_t address)
{
    // Format 4 (audio buffers seen as RGB) is filled as format 0 of twice the width.
    int fill = format == 4 ? 0 : format;
    width = format == 4 ? 2 * width : width;
    uint32_t words = uint32_t(bytesPerLine(width, fill) / 4);
    // The scale factors are those queueScaler computes for equal sizes: 65536 + 1 = 0x10001
    // across, with step 2^35 / 0x10001 = 0x7FFF8, and exactly 0x10000 down. Source and destination
    // are the same address.
    host.write(Offset::ScalerHZoom, 0x10001);
    host.write(Offset::ScalerHStep, 0x7FFF8);
    host.write(Offset::ScalerVZoom, 0x10000);
    host.write(Offset::ScalerVStep, 0x80000);
    host.write(Offset::ScalerPhase, 0x10000);
    host.write(Offset::ScalerDestinationHeight, height << 16);
    host.write(Offset::ScalerDestination, address);
    host.write(Offset::ScalerDestinationControl, words | packing(fill) | 0x8A000000);
    host.write(Offset::ScalerFill1, format == 4 ? 0x80008000 : 0x83FF8040);
    host.write(Offset::ScalerFill2, format == 4 ? 0x80008000 : 0x82008200);
    host.write(Offset::ScalerFrame, (minimumWidth(width, fill) & 0xFFF) | height << 16);
    host.write(Offset::ScalerWindow, width & 0xFFF);
    host.write(Offset::ScalerSource, address);
    // 0x20000 is sequence 2, as in a default ScalerSpec, and the line length is cut to 12 bits.
    host.write(Offset::ScalerSourceControl, ((words | 0x20000) & 0x20FFF) + packing(fill) + 0x88000000);
}

}  // namespace EmulatorTest
