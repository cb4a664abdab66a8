// What a frame transfer and an SDK audio block share: client memory, chunks, the DMA requests and the state.
#include "VideoOutputTransfer.h"

using namespace com_velnor_kdt_VideoOutput;

// Copies client memory to the board by DMA and tracks the copy until its last chunk is done. The
// client's memory is described and wired first, then chunks are set up over parts of it, the state
// moves to prepared, and sendChunks queues the requests. Replies come back through the redirector
// to chunkReplied, which counts them down; the last one announces completion, wakes the waiters
// and carries out a postponed return to the pools.
OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_VideoOutputTransfer, OSObject)

void com_velnor_kdt_VideoOutputTransfer::GPDMACallbackRedirector::reply(
    bool failed, GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request)
{
    // The owner is null until initTransfer succeeds and again after cleanUp, so a reply outside
    // that span is dropped.
    if (owner) {
        owner->chunkReplied(failed);
    }
}

bool com_velnor_kdt_VideoOutputTransfer::initTransfer(IOWorkLoop* workLoop, GeneralPurposeDMAInterface* gpdma,
                                                      IOService* driver, uint32_t chunkCount)
{
    m_chunkCount = chunkCount;
    // Both slots are nulled whatever chunkCount is, and before the first step that can fail,
    // because cleanUp releases the command of each slot.
    for (TransferChunk& chunk : m_chunks) {
        chunk = {kNoBoardAddress, nullptr, nullptr};
    }
    m_gpdma = gpdma;
    m_driver = driver;
    if (!OSObject::init() || !workLoop || !gpdma || !m_wait.init(this, workLoop, &timeoutHandler)) {
        cleanUp();
        return false;
    }
    const GeneralPurposeDMAInterface::DMACommandSpecification spec = gpdma->getDMACommandSpecification();
    for (uint32_t i = 0; i < chunkCount; i++) {
        m_chunks[i].dmaCommand =
            IODMACommand::withSpecification(spec.segmentFunction, spec.numAddressBits, spec.maxSegmentSize,
                                            spec.mappingOptions, spec.maxTransferSize, spec.alignment);
        if (!m_chunks[i].dmaCommand) {
            cleanUp();
            return false;
        }
    }
    m_redirector.owner = this;
    return true;
}

void com_velnor_kdt_VideoOutputTransfer::cleanUp()
{
    m_redirector.owner = nullptr;
    for (TransferChunk& chunk : m_chunks) {
        OSSafeReleaseNULL(chunk.dmaCommand);
    }
    m_wait.cleanUp();
}

void com_velnor_kdt_VideoOutputTransfer::free()
{
    clearDescriptors();
    cleanUp();
    OSObject::free();
}

void com_velnor_kdt_VideoOutputTransfer::setTransferState(uint32_t state)
{
    if (state != kTransferStateFree && state != m_state + 1) {
        return;
    }
    m_state = state;
    if (state == kTransferStateFree) {
        m_returnPending = false;
    }
    if (state == kTransferStateTransferred) {
        m_wait.satisfied(&m_state);
    }
}

IOReturn com_velnor_kdt_VideoOutputTransfer::waitForStateTransfered(uint32_t milliseconds)
{
    // The state is tested again after each wake, and a transfer already at 3 returns without
    // sleeping. Each sleep gets the full time limit anew.
    while (m_state != kTransferStateTransferred) {
        const IOReturn result = m_wait.sleep(&m_state, milliseconds);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

void com_velnor_kdt_VideoOutputTransfer::timeoutHandler(OSObject* owner, IOTimerEventSource*)
{
    auto* transfer = static_cast<com_velnor_kdt_VideoOutputTransfer*>(owner);
    transfer->m_wait.fired(&transfer->m_state);
}

void com_velnor_kdt_VideoOutputTransfer::transferCompleted(bool failed)
{
    // A failure sticks until clearDescriptors, so one bad chunk of two marks the whole transfer.
    // Below, the cast through uint32_t keeps the negative code from being sign-extended into a
    // 64-bit pointer.
    m_failed = m_failed || failed;
    // A failed copy says so in its message's argument, so that a client knows its data never reached the board.
    void* const result = m_failed ? reinterpret_cast<void*>(uintptr_t(uint32_t(kIOReturnDMAError))) : nullptr;
    if (!m_refused) {
        m_driver->messageClients(completionMessage(), result);
    }
    setTransferState(kTransferStateTransferred);
}

IOReturn com_velnor_kdt_VideoOutputTransfer::describeClientMemory(uint64_t address, uint64_t length, task_t task)
{
    m_clientMemory = IOMemoryDescriptor::withAddressRange(address, length, kIODirectionOut, task);
    if (!m_clientMemory) {
        return kIOReturnNoResources;
    }
    const IOReturn result = m_clientMemory->prepare();
    if (result != kIOReturnSuccess) {
        // Dropping the descriptor when prepare fails lets clearDescriptors take a non-null
        // m_clientMemory as wired, so each complete pairs with a prepare that succeeded.
        OSSafeReleaseNULL(m_clientMemory);
    }
    return result;
}

IOReturn com_velnor_kdt_VideoOutputTransfer::setupTransferChunk(uint32_t index, uint32_t boardAddress,
                                                                uint64_t hostOffset, uint64_t hostLength)
{
    TransferChunk& chunk = m_chunks[index];
    chunk.boardAddress = boardAddress;
    chunk.memoryDescriptor =
        IOSubMemoryDescriptor::withSubRange(m_clientMemory, hostOffset, hostLength, kIODirectionOut);
    if (!chunk.memoryDescriptor) {
        return kIOReturnNoResources;
    }
    IOReturn result = chunk.memoryDescriptor->prepare();
    if (result != kIOReturnSuccess) {
        OSSafeReleaseNULL(chunk.memoryDescriptor);
        return result;
    }
    result = chunk.dmaCommand->setMemoryDescriptor(chunk.memoryDescriptor, true);
    if (result != kIOReturnSuccess) {
        // Undoes the prepare above, so that a chunk keeps a descriptor only when its command holds
        // it too; releaseChunkDescriptor relies on that.
        chunk.memoryDescriptor->complete();
        OSSafeReleaseNULL(chunk.memoryDescriptor);
    }
    return result;
}

void com_velnor_kdt_VideoOutputTransfer::releaseChunkDescriptor(TransferChunk& chunk)
{
    chunk.boardAddress = kNoBoardAddress;
    if (!chunk.memoryDescriptor) {
        return;
    }
    // The command lets go of the memory before it is unwired and released, the reverse of the
    // order in setupTransferChunk.
    chunk.dmaCommand->clearMemoryDescriptor(true);
    chunk.memoryDescriptor->complete();
    OSSafeReleaseNULL(chunk.memoryDescriptor);
}

void com_velnor_kdt_VideoOutputTransfer::clearDescriptors()
{
    m_state = kTransferStateFree;
    m_failed = false;
    m_refused = false;
    m_allChunksQueued = false;
    // The chunks' descriptors cover parts of m_clientMemory, so they are completed and released
    // before it.
    for (TransferChunk& chunk : m_chunks) {
        releaseChunkDescriptor(chunk);
    }
    if (m_clientMemory) {
        m_clientMemory->complete();
        OSSafeReleaseNULL(m_clientMemory);
    }
}

// Every chunk carries the callback so that the transfer knows when the engine is done with all of its memory;
// a request that is refused at once replies inside queueRequest, which the count already covers. Each request
// holds a reference, so that a transfer dropped by its owner outlives the requests the engine still has.
IOReturn com_velnor_kdt_VideoOutputTransfer::sendChunks(uint32_t first, const ChunkRequest& chunkRequest,
                                                        const char* noRequestLine)
{
    setTransferState(kTransferStateTransferring);
    // Stays false if the loop returns early, so replies to chunks already queued count down
    // without announcing a completion.
    m_allChunksQueued = false;
    for (uint32_t i = first; i < m_chunkCount; i++) {
        GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request = m_gpdma->getNewRequest();
        if (!request) {
            IOLog("%s", noRequestLine);
            return kIOReturnBadArgument;
        }
        request->priority = chunkRequest.priority;
        request->callback = &m_redirector;
        request->direction = 0;
        request->hostMemoryDMACommandPointer = m_chunks[i].dmaCommand;
        request->localMemoryBufferAddress = m_chunks[i].boardAddress;
        request->transferMode = chunkRequest.transferMode;
        request->lineLengthInWords = chunkRequest.lineLengthInWords;
        request->hostLineSkip = chunkRequest.hostLineSkip;
        m_outstandingRequests++;
        retain();
        if (!m_gpdma->queueRequest(request)) {
            m_outstandingRequests--;
            release();
            return kIOReturnBadArgument;
        }
    }
    m_allChunksQueued = true;
    // If two chunks both reply inside queueRequest, the count goes 1, 0, 1, 0 while
    // m_allChunksQueued is still false, so chunkReplied announces nothing and completion falls to
    // this test. The same test completes a call whose first equals the chunk count.
    if (m_outstandingRequests == 0) {
        transferCompleted(m_failed);
    }
    return kIOReturnSuccess;
}

void com_velnor_kdt_VideoOutputTransfer::chunkReplied(bool failed)
{
    m_failed = m_failed || failed;
    m_outstandingRequests--;
    if (m_outstandingRequests == 0) {
        if (m_allChunksQueued) {
            transferCompleted(m_failed);
        }
        if (m_returnPending) {
            m_returnPending = false;
            returnToPools();
        }
    }
    // Gives back the reference taken in sendChunks. It comes last because it may free the object,
    // after which no member may be touched.
    release();
}

void com_velnor_kdt_VideoOutputTransfer::returnWhenIdle()
{
    // Memory the engine may still read must not go back to the pools; chunkReplied makes the
    // return when the count reaches zero.
    if (isBusy()) {
        m_returnPending = true;
        return;
    }
    returnToPools();
}
