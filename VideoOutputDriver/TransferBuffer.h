// One host frame on its way to a board buffer: the client's pixels cut into one or two line-mode chunks of the
// general-purpose DMA.
#pragma once

#include <DriverHelpers/VideoStandards.h>

#include "VideoOutputTransfer.h"

class com_velnor_kdt_LocalAddressQueue;
class com_velnor_kdt_BlockingTransferBufferQueue;

class com_velnor_kdt_TransferBuffer : public com_velnor_kdt_VideoOutputTransfer {
    OSDeclareDefaultStructors(com_velnor_kdt_TransferBuffer)

public:
    // Where a frame of this height and width starts in its board buffer, from the buffer's start.
    static uint32_t boardOffset(const VideoBuffer& frame, uint32_t bytesPerLine,
                                com_velnor_kdt_DriverHelpers::VideoStandardEnum bufferStandard);

    virtual bool init(IOWorkLoop* workLoop, GeneralPurposeDMAInterface* gpdma, IOService* driver);
    // Maps the frame's pixels and starts its DMA into `boardBuffer`; the frame was checked by the driver.
    virtual IOReturn setupTransfer(com_velnor_kdt_DriverHelpers::VideoMode mode, const VideoBuffer* frame,
                                   com_velnor_kdt_VideoOutput::LocalAddress* boardBuffer, task_t task);
    IOReturn sendTransferChunksGated();
    void clearTransfer();

    // State 0, then the transfer to `freeQueue` and its board buffer to `prepareQueue`, once no request of it is
    // outstanding any more.
    void giveBack(com_velnor_kdt_BlockingTransferBufferQueue* freeQueue,
                  com_velnor_kdt_LocalAddressQueue* prepareQueue);

    bool getPendingPlay() const { return m_pendingPlay; }
    void setPendingPlay(bool pending) { m_pendingPlay = pending; }
    const VideoBuffer& getVideoBuffer() const { return m_frame; }
    com_velnor_kdt_VideoOutput::LocalAddress* getLocalAddress() const { return m_boardBuffer; }
    // Hands the board buffer over (to a play buffer); the transfer no longer gives it back.
    com_velnor_kdt_VideoOutput::LocalAddress* takeLocalAddress();

protected:
    UInt32 completionMessage() const override { return kVideoOutputVideoCompletionMessage; }
    void returnToPools() override;

private:
    bool m_pendingPlay;
    VideoBuffer m_frame;
    com_velnor_kdt_VideoOutput::LocalAddress* m_boardBuffer;
    uint32_t m_firstChunk;
    uint32_t m_bytesPerLine;
    com_velnor_kdt_BlockingTransferBufferQueue* m_returnQueue;
    com_velnor_kdt_LocalAddressQueue* m_returnPrepareQueue;
};
