// One SDK audio block on its way into the board's audio playback ring: one contiguous chunk of the
// general-purpose DMA, and where the audio read DMA is to find it.
#pragma once

#include "VideoOutputTransfer.h"

class com_velnor_kdt_TransferAudioBufferQueueSDK;

class com_velnor_kdt_TransferAudioBufferSDK : public com_velnor_kdt_VideoOutputTransfer {
    OSDeclareDefaultStructors(com_velnor_kdt_TransferAudioBufferSDK)

public:
    virtual bool init(IOWorkLoop* workLoop, GeneralPurposeDMAInterface* gpdma, IOService* driver);
    virtual IOReturn setupTransfer(uint64_t clientAddress, uint32_t sampleFrames, uint32_t boardAddress,
                                   uint32_t byteCount, task_t task);
    IOReturn sendTransferChunksGated();
    void clearTransfer();
    // State 0, then the block to `freeQueue` once no request of it is outstanding any more.
    void giveBack(com_velnor_kdt_TransferAudioBufferQueueSDK* freeQueue);

    void getChunkInfo(uint32_t* address, uint32_t* byteCount) const;
    void clearChunkInfo();
    uint32_t getAudioSampleCount() const { return m_sampleFrames; }
    // The ring bytes the block occupies: its rounded size and the tail it skipped at the ring's end.
    uint32_t getRingBytes() const { return m_ringBytes; }
    void setRingBytes(uint32_t bytes) { m_ringBytes = bytes; }

protected:
    UInt32 completionMessage() const override { return kVideoOutputAudioCompletionMessage; }
    void returnToPools() override;

private:
    uint32_t m_sampleFrames;
    uint32_t m_chunkAddress;
    uint32_t m_chunkByteCount;
    uint32_t m_ringBytes;
    com_velnor_kdt_TransferAudioBufferQueueSDK* m_returnQueue;
};
