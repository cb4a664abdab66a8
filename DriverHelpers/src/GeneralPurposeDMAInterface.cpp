// Request pool, priority-ordered pending list and the one request in flight of the general-purpose DMA engine.
#include <DriverHelpers/GeneralPurposeDMAInterface.h>

#include <stddef.h>
#include <string.h>

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_DriverHelpers {

using Request = GeneralPurposeDMAInterface::GeneralPurposeDMARequest;

GeneralPurposeDMAInterface::GeneralPurposeDMAInterface()
    : m_poolSize(0), m_pool(nullptr), m_freeList{nullptr, nullptr}, m_pendingList{nullptr, nullptr},
      m_currentRequest(nullptr)
{
}

GeneralPurposeDMAInterface::~GeneralPurposeDMAInterface()
{
    if (m_pool) {
        IOFree(m_pool, sizeof(Request) * m_poolSize);
    }
}

bool GeneralPurposeDMAInterface::init(uint32_t count)
{
    if (m_pool) {
        return false;
    }
    if (count > 0) {
        m_pool = static_cast<Request*>(IOMalloc(sizeof(Request) * count));
        if (!m_pool) {
            IOLog("GeneralPurposeDMAInterface::init - cannot allocate %u requests\n", count);
            return false;
        }
        memset(m_pool, 0, sizeof(Request) * count);
    }
    m_poolSize = count;
    for (uint32_t i = 0; i < count; ++i) {
        append(m_freeList, &m_pool[i]);
    }
    return true;
}

// The pool's own record for a pointer that names one exactly, else NULL.
Request* GeneralPurposeDMAInterface::poolRecord(const Request* request) const
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(m_pool);
    const uintptr_t address = reinterpret_cast<uintptr_t>(request);
    if (!m_pool || address < first) {
        return nullptr;
    }
    const uintptr_t offset = address - first;
    if (offset >= sizeof(Request) * m_poolSize || offset % sizeof(Request) != 0) {
        return nullptr;
    }
    return &m_pool[offset / sizeof(Request)];
}

Request* GeneralPurposeDMAInterface::getNewRequest()
{
    return removeHead(m_freeList);
}

bool GeneralPurposeDMAInterface::queueRequest(const Request* request)
{
    Request* record = poolRecord(request);
    if (!record) {
        IOLog("GeneralPurposeDMAInterface::queueRequest - invalid request pointer\n");
        return false;
    }
    // A request without a DMA command is refused like one whose command has no memory.
    if (!record->hostMemoryDMACommandPointer || !record->hostMemoryDMACommandPointer->getMemoryDescriptor()) {
        IOLog("GeneralPurposeDMAInterface::queueRequest - hostMemoryDMACommandPointer has no memory descriptor\n");
        freeRequest(record);
        return false;
    }

    Request* position = m_pendingList.head;
    while (position && static_cast<int32_t>(position->priority) <= static_cast<int32_t>(record->priority)) {
        position = position->next;
    }
    insertBefore(m_pendingList, position, record);

    if (!m_currentRequest) {
        sendNextPendingRequest();
    }
    return true;
}

void GeneralPurposeDMAInterface::currentRequestProcessed(bool failed)
{
    if (!m_currentRequest) {
        return;
    }
    completeCurrentRequest(failed);
    sendNextPendingRequest();
}

// A request a reply queues meanwhile waits in the pending list, as the reply runs while its request is current,
// and fails in turn.
void GeneralPurposeDMAInterface::failAllRequests()
{
    if (m_currentRequest) {
        completeCurrentRequest(true);
    }
    while (Request* next = removeHead(m_pendingList)) {
        m_currentRequest = next;
        completeCurrentRequest(true);
    }
}

bool GeneralPurposeDMAInterface::freeRequest(const Request* request)
{
    if (!request) {
        IOLog("GeneralPurposeDMAInterface::freeRequest - request is NULL\n");
        return false;
    }
    Request* record = poolRecord(request);
    if (!record) {
        IOLog("GeneralPurposeDMAInterface::freeRequest - invalid request pointer\n");
        return false;
    }
    append(m_freeList, record);
    return true;
}

// The reply runs while the request is still current, so a request the callback queues waits in the pending
// list instead of starting inside the reply.
void GeneralPurposeDMAInterface::completeCurrentRequest(bool failed)
{
    Request* request = m_currentRequest;
    if (request->callback) {
        request->callback->reply(failed, request);
    }
    freeRequest(request);
    m_currentRequest = nullptr;
}

// A loop rather than recursion through the failure reply: a run of refused requests (or callbacks that queue
// new ones after each refusal) cannot grow the stack.
void GeneralPurposeDMAInterface::sendNextPendingRequest()
{
    while (!m_currentRequest) {
        Request* next = removeHead(m_pendingList);
        if (!next) {
            return;
        }
        m_currentRequest = next;
        if (sendRequestToGpdma(next)) {
            return;
        }
        completeCurrentRequest(true);
    }
}

void GeneralPurposeDMAInterface::append(RequestList& list, Request* request)
{
    insertBefore(list, nullptr, request);
}

// A NULL position appends at the tail.
void GeneralPurposeDMAInterface::insertBefore(RequestList& list, Request* position, Request* request)
{
    request->next = position;
    request->previous = position ? position->previous : list.tail;
    if (request->previous) {
        request->previous->next = request;
    } else {
        list.head = request;
    }
    if (position) {
        position->previous = request;
    } else {
        list.tail = request;
    }
}

Request* GeneralPurposeDMAInterface::removeHead(RequestList& list)
{
    Request* request = list.head;
    if (!request) {
        return nullptr;
    }
    list.head = request->next;
    if (list.head) {
        list.head->previous = nullptr;
    } else {
        list.tail = nullptr;
    }
    request->next = nullptr;
    request->previous = nullptr;
    return request;
}

}  // namespace com_velnor_kdt_DriverHelpers
