// One SDK audio block on its way into the board's audio playback ring.
#include "TransferAudioBufferSDK.h"

#include "TransferAudioBufferQueueSDK.h"

using namespace com_velnor_kdt_VideoOutput;

// Copies one block of client sound to the board as a single DMA chunk. Setup describes the client
// memory, records the board address and sends the request inside the transfer gate; giving the
// block back marks it free and queues it again once its requests are done.
OSDefineMetaClassAndStructors(com_velnor_kdt_TransferAudioBufferSDK, com_velnor_kdt_VideoOutputTransfer)

namespace {

// Ahead of the frames' chunks, so that audio never waits behind a whole picture.
constexpr uint32_t kAudioPriority = 10;

}  // namespace

bool com_velnor_kdt_TransferAudioBufferSDK::init(IOWorkLoop* workLoop, GeneralPurposeDMAInterface* gpdma,
                                                 IOService* driver)
{
    m_sampleFrames = 0;
    m_ringBytes = 0;
    clearChunkInfo();
    return initTransfer(workLoop, gpdma, driver, 1);
}

IOReturn com_velnor_kdt_TransferAudioBufferSDK::setupTransfer(uint64_t clientAddress, uint32_t sampleFrames,
                                                              uint32_t boardAddress, uint32_t byteCount, task_t task)
{
    // This also zeroes the ring byte count, so setRingBytes has to follow setupTransfer; a value
    // set earlier is lost.
    clearTransfer();
    m_sampleFrames = sampleFrames;
    m_chunkAddress = boardAddress;
    m_chunkByteCount = byteCount;
    IOReturn result = describeClientMemory(clientAddress, byteCount, task);
    if (result == kIOReturnSuccess) {
        result = setupTransferChunk(0, boardAddress, 0, byteCount);
    }
    // On failure the block has not become prepared and nothing was sent, but it keeps its sample
    // count and chunk address until the next clearTransfer.
    if (result != kIOReturnSuccess) {
        return result;
    }
    setTransferState(kTransferStatePrepared);
    return transferGate()->runInGate([this] { return sendTransferChunksGated(); });
}

IOReturn com_velnor_kdt_TransferAudioBufferSDK::sendTransferChunksGated()
{
    const ChunkRequest request = {kAudioPriority, 0, uint16_t(m_chunkByteCount), 0};
    return sendChunks(0, request,
                      "TransferAudioBufferSDK::sendTransferChunksGated - cannot get empty request from GPDMA\n");
}

void com_velnor_kdt_TransferAudioBufferSDK::clearTransfer()
{
    m_sampleFrames = 0;
    m_ringBytes = 0;
    clearChunkInfo();
    clearDescriptors();
}

void com_velnor_kdt_TransferAudioBufferSDK::getChunkInfo(uint32_t* address, uint32_t* byteCount) const
{
    *address = m_chunkAddress;
    *byteCount = m_chunkByteCount;
}

void com_velnor_kdt_TransferAudioBufferSDK::clearChunkInfo()
{
    // A cleared block carries this marker instead of an address, so getChunkInfo does not report
    // the place of its previous sound.
    m_chunkAddress = kNoBoardAddress;
    m_chunkByteCount = 0;
}

void com_velnor_kdt_TransferAudioBufferSDK::giveBack(com_velnor_kdt_TransferAudioBufferQueueSDK* freeQueue)
{
    setTransferState(kTransferStateFree);
    // Must be set before returnWhenIdle, which can reach returnToPools at once when no request is
    // outstanding.
    m_returnQueue = freeQueue;
    returnWhenIdle();
}

void com_velnor_kdt_TransferAudioBufferSDK::returnToPools()
{
    m_returnQueue->add(this);
}
