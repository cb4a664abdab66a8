// The prioritised queue of host-board copies for the board's one general-purpose DMA engine.
#pragma once

#include <stdint.h>

#include <IOKit/IODMACommand.h>

namespace com_velnor_kdt_DriverHelpers {

// The queue takes no lock: every call, and every callback it makes, runs on the board's work loop.
class GeneralPurposeDMAInterface {
public:
    class GeneralPurposeDMARequestCallback;

    struct GeneralPurposeDMARequest {
        uint32_t priority;  // compared as signed: smaller values are served first
        GeneralPurposeDMARequestCallback* callback;  // may be NULL
        uint32_t direction;  // 0 host to board, 1 board to host
        IODMACommand* hostMemoryDMACommandPointer;  // prepared, with the engine's segment requirements
        uint32_t localMemoryBufferAddress;  // 32-byte aligned
        uint32_t transferMode;  // 1 line mode, 0 one contiguous block
        uint16_t lineLengthInWords;
        uint16_t hostLineSkip;
        // The queue's links; a caller leaves them alone.
        GeneralPurposeDMARequest* next;
        GeneralPurposeDMARequest* previous;
    };

    class GeneralPurposeDMARequestCallback {
    public:
        virtual ~GeneralPurposeDMARequestCallback() = default;
        // The record is free again once this returns: keep only what was copied, never queue it again.
        virtual void reply(bool failed, GeneralPurposeDMARequest* request) = 0;
    };

    // What every host DMA command built for this queue is created with.
    struct DMACommandSpecification {
        IODMACommand::SegmentFunction segmentFunction;
        uint8_t numAddressBits;
        uint64_t maxSegmentSize;
        IODMACommand::MappingOptions mappingOptions;
        uint64_t maxTransferSize;
        uint32_t alignment;
    };

    GeneralPurposeDMAInterface();
    virtual ~GeneralPurposeDMAInterface();
    GeneralPurposeDMAInterface(const GeneralPurposeDMAInterface&) = delete;
    GeneralPurposeDMAInterface& operator=(const GeneralPurposeDMAInterface&) = delete;

    // NULL when every record is in use. Only the links are cleared: the caller sets every field it relies on.
    virtual GeneralPurposeDMARequest* getNewRequest();
    virtual bool queueRequest(const GeneralPurposeDMARequest* request);
    virtual DMACommandSpecification getDMACommandSpecification() const = 0;
    // True when the engine accepted the request.
    virtual bool sendRequestToGpdma(const GeneralPurposeDMARequest* request) = 0;

    bool init(uint32_t count);
    // The engine's completion: replies to the current request and starts the next pending one.
    void currentRequestProcessed(bool failed);
    // The engine will finish nothing more (its board is gone): the current request and every pending one reply
    // as failed, so that their clients let go of the memory they name.
    void failAllRequests();
    bool freeRequest(const GeneralPurposeDMARequest* request);

private:
    struct RequestList {
        GeneralPurposeDMARequest* head;
        GeneralPurposeDMARequest* tail;
    };

    GeneralPurposeDMARequest* poolRecord(const GeneralPurposeDMARequest* request) const;
    void sendNextPendingRequest();
    void completeCurrentRequest(bool failed);

    static void append(RequestList& list, GeneralPurposeDMARequest* request);
    static void insertBefore(RequestList& list, GeneralPurposeDMARequest* position, GeneralPurposeDMARequest* request);
    static GeneralPurposeDMARequest* removeHead(RequestList& list);

    uint32_t m_poolSize;
    GeneralPurposeDMARequest* m_pool;
    RequestList m_freeList;
    RequestList m_pendingList;
    GeneralPurposeDMARequest* m_currentRequest;
};

}  // namespace com_velnor_kdt_DriverHelpers
