// Message queues per recipient and their delivery on the message thread.
#include "MessageDelivery.h"

#include "IOServicePrivate.h"

#include <algorithm>
#include <deque>
#include <map>

// Queues messages per recipient and delivers them from the message thread, outside the queue lock.
// post() merges a repeat into the pending entry, or appends a new one and schedules a turn if the
// recipient had no queue. deliverNext() takes one entry per turn and schedules the next while
// entries remain. The queue holds a reference on its recipient and each entry one on its provider,
// so both outlive the delivery. Interest notifiers marked in-place skip the queue.
OSDefineMetaClassAndStructors(IOInterestNotifier, IONotifier)

namespace {

struct Pending {
    UInt32 type;
    IOService* provider;  // retained while pending
    void* argument;
    vm_size_t argSize;
    unsigned int count;   // merged repeats, each delivered
};

struct RecipientQueue {
    std::deque<Pending> messages;
};

struct Queues {
    std::mutex mutex;
    std::map<OSObject*, RecipientQueue> byRecipient;  // a recipient is retained while it has a queue
};

Queues& queues()
{
    // Never destroyed, so threads still running at process exit can use it.
    static Queues* instance = new Queues;
    return *instance;
}

void deliver(OSObject* recipient, const Pending& message)
{
    // Called without the queue lock, so a recipient may post further messages from its handler.
    for (unsigned int i = 0; i < message.count; ++i) {
        if (IOService* client = OSDynamicCast(IOService, recipient))
            client->message(message.type, message.provider, message.argument);
        else if (IOInterestNotifier* notifier = OSDynamicCast(IOInterestNotifier, recipient))
            notifier->deliver(message.type, message.provider, message.argument, message.argSize);
    }
}

// One message of the recipient per turn, so a busy recipient does not hold up the others. Once the message
// thread is gone (shutdown drains it), the rest goes out at once.
void deliverNext(OSObject* recipient)
{
    Queues& q = queues();
    for (;;) {
        Pending message;
        bool more;
        {
            std::lock_guard<std::mutex> guard(q.mutex);
            // A queue in the map holds at least one message whenever its lock is free, so front()
            // is valid here.
            RecipientQueue& queue = q.byRecipient[recipient];
            message = queue.messages.front();
            // Taken out before delivery, so the same message posted meanwhile becomes a new entry
            // instead of raising a count already being worked through.
            queue.messages.pop_front();
            more = !queue.messages.empty();
            // With the entry gone, the next post() creates a new queue with its own reference and
            // turn.
            if (!more)
                q.byRecipient.erase(recipient);
        }
        WorkerThread* worker = more ? Kernel::messageThread() : nullptr;
        // The next turn goes behind those of other recipients already waiting. The queue's
        // reference stays until the last message, so the captured pointer remains valid.
        if (worker)
            worker->post([recipient] { deliverNext(recipient); });
        deliver(recipient, message);
        message.provider->release();
        if (!more)
            recipient->release();
        if (!more || worker)
            return;
    }
}

}  // namespace

IOReturn MessageDelivery::post(OSObject* recipient, UInt32 type, IOService* provider, void* argument,
                               vm_size_t argSize)
{
    WorkerThread* worker = Kernel::messageThread();
    if (!worker || !recipient || !provider)
        return kIOReturnNotReady;
    if (IOInterestNotifier* notifier = OSDynamicCast(IOInterestNotifier, recipient);
        notifier && notifier->deliversInPlace()) {
        notifier->deliver(type, provider, argument, argSize);
        return kIOReturnSuccess;
    }
    Queues& q = queues();
    std::unique_lock<std::mutex> guard(q.mutex);
    auto [it, created] = q.byRecipient.try_emplace(recipient);
    std::deque<Pending>& messages = it->second.messages;
    // A repeat joins the earlier entry even when others lie between: A, B, A is delivered as A, A,
    // B and takes two places. The entry already retains the provider, so no further reference is
    // needed.
    auto same = std::find_if(messages.begin(), messages.end(), [&](const Pending& p) {
        return p.type == type && p.provider == provider && p.argument == argument && p.argSize == argSize;
    });
    if (same != messages.end()) {
        ++same->count;
        return kIOReturnSuccess;
    }
    // A newly created queue is empty and cannot be full, so a refusal never leaves an empty queue
    // behind.
    if (messages.size() >= kQueueCapacity) {
        guard.unlock();
        IOLog("IOService::messageClients - the message queue of %s is full; message 0x%08x dropped\n",
              recipient->getMetaClass()->getClassName(), unsigned(type));
        return kIOReturnNoSpace;
    }
    provider->retain();
    messages.push_back({type, provider, argument, argSize, 1});
    // Only the post that creates the queue schedules a turn; deliverNext() schedules the rest, so
    // one turn at most is waiting per recipient.
    if (created) {
        recipient->retain();
        worker->post([recipient] { deliverNext(recipient); });
    }
    return kIOReturnSuccess;
}

IOInterestNotifier* IOInterestNotifier::create(IOService* service, IOServiceInterestHandler handler, void* target,
                                               void* ref, bool inPlace)
{
    IOInterestNotifier* notifier = new IOInterestNotifier;
    notifier->m_service = service;
    notifier->m_handler = handler;
    notifier->m_target = target;
    notifier->m_ref = ref;
    notifier->m_enabled = true;
    notifier->m_inPlace = inPlace;
    return notifier;
}

void IOInterestNotifier::remove()
{
    bool found = false;
    {
        std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
        // Messages still queued are dropped when their turn comes, because deliver() tests this
        // flag.
        m_enabled = false;
        if (m_service) {
            auto& interest = IOServiceKernel::priv(m_service).interest;
            auto it = std::find(interest.begin(), interest.end(), this);
            if (it != interest.end()) {
                interest.erase(it);
                found = true;
            }
            m_service = nullptr;
        }
    }
    // Two references may be due: one for the place in the service's list and one for the
    // registration. If the service went first, only the second is dropped. Both go after the lock
    // is released.
    if (found)
        release();  // the service's reference
    release();      // the registration's
}

bool IOInterestNotifier::disable()
{
    // Returns the earlier state, which the caller hands back to enable() to restore it.
    return m_enabled.exchange(false);
}

void IOInterestNotifier::enable(bool was)
{
    m_enabled = was;
}

void IOInterestNotifier::deliver(UInt32 type, IOService* provider, void* argument, vm_size_t argSize)
{
    if (m_enabled && m_handler)
        m_handler(m_target, m_ref, type, provider, argument, argSize);
}
