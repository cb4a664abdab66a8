// The driver's intrusive queues: a head-sentinel doubly linked list of items that carry their own links, with
// typed and blocking variants for each kind of item.
#pragma once

#include <string.h>

#include <libkern/c++/OSObject.h>

#include "TimedWait.h"
#include "VideoOutputTypes.h"

// Takes no lock and owns no item: every caller runs on the board's work loop.
class com_velnor_kdt_VideoOutputQueue : public OSObject {
    OSDeclareDefaultStructors(com_velnor_kdt_VideoOutputQueue)

public:
    virtual bool init() override;
    int32_t getSize() const { return m_count; }

protected:
    using Links = com_velnor_kdt_VideoOutput::QueueLinks;

    void addLinks(Links* item);
    Links* removeHeadLinks();
    void removeLinks(Links* item);
    // What the blocking queues' waiters sleep on.
    void* headEvent() { return &m_head; }
    Links* headLinks() const { return m_count > 0 ? m_head.next : nullptr; }
    Links* tailLinks() const { return m_count > 0 ? m_head.previous : nullptr; }
    Links* nextLinks(const Links* item) const;
    Links* previousLinks(const Links* item) const;

    // Hooks of the blocking queues: an item arrived; wait for one (false: none came).
    virtual void itemAdded() {}
    virtual bool waitForItem() { return false; }

private:
    Links m_head;
    int32_t m_count;
};

namespace com_velnor_kdt_VideoOutput {

// The typed operations over the list, for items derived from QueueLinks.
template <class Item, class Base = com_velnor_kdt_VideoOutputQueue>
class QueueOf : public Base {
public:
    void add(Item* item)
    {
        this->addLinks(item);
        this->itemAdded();
    }
    // The head, or null; a blocking queue first waits up to a second for an item.
    Item* remove()
    {
        while (this->getSize() == 0) {
            if (!this->waitForItem()) {
                return nullptr;
            }
        }
        return static_cast<Item*>(this->removeHeadLinks());
    }
    void remove(Item* item) { this->removeLinks(item); }
    Item* getHead() const { return static_cast<Item*>(this->headLinks()); }
    Item* getTail() const { return static_cast<Item*>(this->tailLinks()); }
    Item* getNext(const Item* item) const { return static_cast<Item*>(this->nextLinks(item)); }
    Item* getPrevious(const Item* item) const { return static_cast<Item*>(this->previousLinks(item)); }

    // The first item holding the same frame: format and the last eight bytes take no part.
    Item* find(const VideoBuffer& frame) const
    {
        for (Item* item = getHead(); item; item = getNext(item)) {
            if (sameFrame(item->getVideoBuffer(), frame)) {
                return item;
            }
        }
        return nullptr;
    }

private:
    static bool sameFrame(const VideoBuffer& a, const VideoBuffer& b)
    {
        return a.address == b.address && a.rowBytes == b.rowBytes && a.frameNumber == b.frameNumber &&
               a.width == b.width && a.height == b.height;
    }
};

// A queue whose remove waits up to a second for an item; one add wakes every waiter.
template <class Base>
class BlockingQueueOf : public Base {
public:
    virtual bool init(IOWorkLoop* workLoop)
    {
        return Base::init() && m_wait.init(this, workLoop, &BlockingQueueOf::timeoutHandler);
    }
    // On the work loop: true when an item was added before the second ran out.
    bool waitForNextItem() { return m_wait.sleep(this->headEvent(), kWaitMS) == 0; }

protected:
    void itemAdded() override { m_wait.satisfied(this->headEvent()); }
    bool waitForItem() override { return waitForNextItem(); }
    void free() override
    {
        m_wait.cleanUp();
        Base::free();
    }

private:
    static void timeoutHandler(OSObject* owner, IOTimerEventSource*)
    {
        auto* queue = static_cast<BlockingQueueOf*>(owner);
        queue->m_wait.fired(queue->headEvent());
    }

    TimedWait m_wait;
};

}  // namespace com_velnor_kdt_VideoOutput
