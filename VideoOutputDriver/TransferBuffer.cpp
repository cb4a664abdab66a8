// One host frame on its way to a board buffer: the client's pixels cut into one or two line-mode chunks.
#include "TransferBuffer.h"

#include "BlockingTransferBufferQueue.h"
#include "LocalAddressQueue.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_VideoOutput;

// Moves one client frame into a board buffer. Setup works out where the picture starts, cuts it
// into one or two chunks and sends them inside the transfer gate. The board buffer stays with the
// transfer until takeLocalAddress hands it on or giveBack returns both to their queues.
OSDefineMetaClassAndStructors(com_velnor_kdt_TransferBuffer, com_velnor_kdt_VideoOutputTransfer)

namespace {

constexpr uint32_t kVideoPriority = 20;
// Chunk indexes are 0 and 1, so 2 means that nothing is waiting to be sent.
constexpr uint32_t kNoChunk = 2;
// Frames of 240 and 480 lines sit where a 243- or 486-line picture would start in a full-height buffer.
constexpr uint32_t k240LineOffset = 0x1C7A00;
constexpr uint32_t k480LineOffset = 0xE3D00;

}  // namespace

uint32_t com_velnor_kdt_TransferBuffer::boardOffset(const VideoBuffer& frame, uint32_t bytesPerLine,
                                                    VideoStandardEnum bufferStandard)
{
    // Full-width frames start a few lines further down: at 1440 bytes per line, 720x480 begins at
    // 0xE3D00 + 5760 = 0xE5380, while other widths of that height begin at 0xE3D00.
    if (frame.height == 240) {
        return k240LineOffset + (frame.width == 360 ? 2 * bytesPerLine : 0);
    }
    if (frame.height == 480) {
        return k480LineOffset + (frame.width == 720 ? 4 * bytesPerLine : 0);
    }
    // One line down moves each picture line to a board line of the other parity; other heights and
    // standards start at the buffer's beginning.
    const bool dvPal = bufferStandard == kVideoStandardDVPAL || bufferStandard == kVideoStandardDVPAL16x9;
    return dvPal && frame.height == 576 ? bytesPerLine : 0;
}

bool com_velnor_kdt_TransferBuffer::init(IOWorkLoop* workLoop, GeneralPurposeDMAInterface* gpdma, IOService* driver)
{
    m_firstChunk = kNoChunk;
    m_boardBuffer = nullptr;
    return initTransfer(workLoop, gpdma, driver, 2);
}

IOReturn com_velnor_kdt_TransferBuffer::setupTransfer(VideoMode mode, const VideoBuffer* frame,
                                                      LocalAddress* boardBuffer, task_t task)
{
    clearTransfer();
    m_frame = *frame;
    // Stored before anything can fail, so that giveBack still returns the board buffer after a
    // failed setup.
    m_boardBuffer = boardBuffer;

    const uint32_t bpl = BytesPerLine(frame->width, VideoFormatEnum(frame->format));
    m_bytesPerLine = bpl;
    const uint64_t rowBytes = frame->rowBytes;
    const uint64_t height = frame->height;
    // Bytes after the last pixel of a host row. Each chunk's length leaves out its final pad and
    // so ends on a pixel; the test keeps the unsigned difference from wrapping.
    const uint64_t pad = rowBytes > bpl ? rowBytes - bpl : 0;
    IOReturn result = describeClientMemory(frame->address, height * rowBytes, task);
    if (result != kIOReturnSuccess) {
        return result;
    }

    const uint32_t start = boardBuffer->address + boardOffset(*frame, bpl, mode.standard);
    const uint32_t boardBytes = bpl * frame->height;
    const uint64_t hostBytes = rowBytes * height;
    if (height >= 360 && (boardBytes & 0x3E) == 0) {
        // Split on a whole line: an odd height or padded rows would otherwise start the second chunk mid-line,
        // at another column on the host than on the board.
        const uint64_t firstLines = height / 2;
        // For 486 lines of 1920 bytes in rows of 2048, pad is 128 and each chunk covers 243 lines,
        // or 497536 bytes; the second starts 466560 bytes on at the board and 497664 on at the
        // host.
        m_firstChunk = 0;
        result = setupTransferChunk(0, start, 0, firstLines * rowBytes - pad);
        if (result == kIOReturnSuccess) {
            result = setupTransferChunk(1, start + uint32_t(firstLines * bpl), firstLines * rowBytes,
                                        hostBytes - firstLines * rowBytes - pad);
        }
    } else {
        // A single chunk takes the last index, because sending runs from m_firstChunk upwards and
        // would otherwise include an unused chunk 1.
        m_firstChunk = 1;
        result = setupTransferChunk(1, start, 0, hostBytes - pad);
    }
    if (result != kIOReturnSuccess) {
        return result;
    }
    setTransferState(kTransferStatePrepared);
    return transferGate()->runInGate([this] { return sendTransferChunksGated(); });
}

IOReturn com_velnor_kdt_TransferBuffer::sendTransferChunksGated()
{
    // Line length counts in units of four bytes, followed by the host bytes to skip between lines:
    // 480 and 128 for the rows of 2048 above.
    const ChunkRequest request = {kVideoPriority, 1, uint16_t(m_bytesPerLine / 4),
                                  uint16_t(m_frame.rowBytes - m_bytesPerLine)};
    const uint32_t first = m_firstChunk;
    // Used up before sending, so a second call without a new setup does not queue the same chunks
    // again.
    m_firstChunk = kNoChunk;
    return sendChunks(first, request,
                      "TransferBuffer::sendTransferChunksGated - cannot get empty request from GPDMA\n");
}

void com_velnor_kdt_TransferBuffer::clearTransfer()
{
    m_pendingPlay = false;
    // Only forgets the pointer; a board buffer still held here has to be taken or given back
    // beforehand.
    m_boardBuffer = nullptr;
    m_firstChunk = kNoChunk;
    clearDescriptors();
}

LocalAddress* com_velnor_kdt_TransferBuffer::takeLocalAddress()
{
    LocalAddress* boardBuffer = m_boardBuffer;
    m_boardBuffer = nullptr;
    return boardBuffer;
}

void com_velnor_kdt_TransferBuffer::giveBack(com_velnor_kdt_BlockingTransferBufferQueue* freeQueue,
                                             com_velnor_kdt_LocalAddressQueue* prepareQueue)
{
    setTransferState(kTransferStateFree);
    m_pendingPlay = false;
    m_returnQueue = freeQueue;
    m_returnPrepareQueue = prepareQueue;
    returnWhenIdle();
}

void com_velnor_kdt_TransferBuffer::returnToPools()
{
    // The board buffer goes first: once the transfer is in its free queue, it may be set up again
    // with another one. After takeLocalAddress there is none to return, and the prepare queue is
    // not touched.
    if (LocalAddress* boardBuffer = takeLocalAddress()) {
        m_returnPrepareQueue->add(boardBuffer);
    }
    m_returnQueue->add(this);
}
