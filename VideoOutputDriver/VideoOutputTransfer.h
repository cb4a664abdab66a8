// What a frame transfer and an SDK audio block share: the client's memory described and wired, cut into chunks
// handed to the general-purpose DMA queue, and the state that waiters sleep on until the last chunk replied.
#pragma once

#include <IOKit/IODMACommand.h>
#include <IOKit/IOMemoryDescriptor.h>
#include <IOKit/IOService.h>
#include <IOKit/IOSubMemoryDescriptor.h>

#include <DriverHelpers/GeneralPurposeDMAInterface.h>

#include "TimedWait.h"
#include "VideoOutputTypes.h"

class com_velnor_kdt_VideoOutputTransfer : public OSObject, public com_velnor_kdt_VideoOutput::QueueLinks {
    OSDeclareAbstractStructors(com_velnor_kdt_VideoOutputTransfer)

public:
    using GeneralPurposeDMAInterface = com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface;

    class GPDMACallbackRedirector : public GeneralPurposeDMAInterface::GeneralPurposeDMARequestCallback {
    public:
        void reply(bool failed, GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request) override;
        com_velnor_kdt_VideoOutputTransfer* owner = nullptr;
    };

    // 0 is always taken; 1 only from 0, 2 only from 1, 3 only from 2. Entering 3 wakes every waiter.
    void setTransferState(uint32_t state);
    uint32_t getTransferState() const { return m_state; }
    // On the work loop: 0 once the state is 3, 1 when the milliseconds ran out, else the sleep's answer.
    IOReturn waitForStateTransfered(uint32_t milliseconds);
    // The last chunk replied: clients hear of it (with kIOReturnDMAError as the argument when a chunk failed)
    // and waiters wake.
    void transferCompleted(bool failed);
    // A chunk the engine reported failed: the data on the board is not the client's.
    bool hasFailed() const { return m_failed; }
    // Requests queued and not yet replied; while there are any, the transfer's memory and board space are in use.
    bool isBusy() const { return m_outstandingRequests > 0; }
    // The pools are going away: a return still pending when the last request replies is dropped.
    void cancelReturn() { m_returnPending = false; }
    // The client was told its data was refused after the copy had started: the copy ends without a message, as
    // each message stands for data the client still holds.
    void refuse() { m_refused = true; }

protected:
    bool initTransfer(IOWorkLoop* workLoop, GeneralPurposeDMAInterface* gpdma, IOService* driver,
                      uint32_t chunkCount);
    void cleanUp();
    void free() override;

    // Describes and wires [address, address + length) of `task`.
    IOReturn describeClientMemory(uint64_t address, uint64_t length, task_t task);
    IOReturn setupTransferChunk(uint32_t index, uint32_t boardAddress, uint64_t hostOffset, uint64_t hostLength);
    // Drops the descriptors; state 0.
    void clearDescriptors();

    struct ChunkRequest {
        uint32_t priority;
        uint32_t transferMode;
        uint16_t lineLengthInWords;
        uint16_t hostLineSkip;
    };
    // Queues chunks [first, chunk count) with the redirector as every chunk's callback; the log line when the
    // request pool is empty. kIOReturnBadArgument when a request could not be had or was refused.
    IOReturn sendChunks(uint32_t first, const ChunkRequest& request, const char* noRequestLine);

    // The message that announces this kind of transfer to the driver's clients.
    virtual UInt32 completionMessage() const = 0;
    // The transfer went idle with a return to its pools pending.
    virtual void returnToPools() = 0;
    // Returns to the pools now, or once the last outstanding request replied.
    void returnWhenIdle();
    IOCommandGate* transferGate() const { return m_wait.gate(); }

    com_velnor_kdt_VideoOutput::TransferChunk m_chunks[2];
    uint32_t m_chunkCount;

private:
    static void timeoutHandler(OSObject* owner, IOTimerEventSource* sender);
    void chunkReplied(bool failed);
    void releaseChunkDescriptor(com_velnor_kdt_VideoOutput::TransferChunk& chunk);

    GPDMACallbackRedirector m_redirector;
    GeneralPurposeDMAInterface* m_gpdma;
    uint32_t m_state;
    IOMemoryDescriptor* m_clientMemory;
    com_velnor_kdt_VideoOutput::TimedWait m_wait;
    IOService* m_driver;
    uint32_t m_outstandingRequests;
    bool m_allChunksQueued;
    bool m_failed;
    bool m_refused;
    bool m_returnPending;
};
