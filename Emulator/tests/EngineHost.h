// Test support: what the board driver writes to start a GP-DMA transfer and to queue scaler requests, for the
// tests and benchmarks of those engines.
#pragma once

#include "BoxHost.h"

#include <deque>
#include <map>
#include <vector>

namespace EmulatorTest {

constexpr uint32_t kGpDmaStart = 1u << 31, kGpDmaLineMode = 1u << 30, kGpDmaToBoard = 1u << 29;

struct HostChunk {
    std::vector<uint8_t>* buffer;
    size_t offset;
    size_t length;
};

class GpDmaHost {
public:
    GpDmaHost(AttachedBox& box, Host& host) : m_box(box), m_host(host) {}

    // The scatter-gather list of the chunks (each cut into segments of at most 64 KB) in host memory, then
    // registers 98, 99, 100, 96, 97 and the command, as the driver writes them.
    void start(const std::vector<HostChunk>& chunks, uint32_t boardAddress, uint32_t command,
               uint32_t lineWords = 0, uint32_t skip = 0);
    void start(std::vector<uint8_t>& buffer, uint32_t boardAddress, uint32_t command, uint32_t lineWords = 0,
               uint32_t skip = 0)
    {
        start({{&buffer, 0, buffer.size()}}, boardAddress, command, lineWords, skip);
    }
    // A buffer's bus address, mapped on first use.
    uint64_t busOf(std::vector<uint8_t>& buffer);

private:
    AttachedBox& m_box;
    Host& m_host;
    std::deque<std::vector<uint8_t>> m_lists;
    std::map<std::vector<uint8_t>*, uint64_t> m_mapped;
};

struct ScalerSpec {
    int sourceFormat;
    int sourceWidth, sourceLines, sourceTotalWidth;
    uint32_t source;
    int destinationFormat;
    int destinationWidth, destinationLines, destinationTotalWidth;
    uint32_t destination;
    int topOffset = 0;
    int cropLeft = 0;
    int sequence = 2;
    bool deinterlace = false;
    bool lowerField = false;
    uint32_t matrix = 0;  // bit 29 (to high definition) or 30 (to standard definition)
    int64_t phase = -1;   // register 79; -1 for a frame's: the vertical zoom when reducing, 0 when enlarging
    bool skipFirstLine = false;
    uint32_t destinationControlFlip = 0;  // bits of register 84 inverted, to show what they do
};

// The register writes of the driver's queueScalerRequest (its zooms, with the phase and first-line flag of the
// spec) and of its queueClearRequest.
void queueScaler(Host& host, const ScalerSpec& spec);
void queueClear(Host& host, uint32_t width, uint32_t height, int format, uint32_t address);

}  // namespace EmulatorTest
