// The driver's intrusive queues: a head-sentinel doubly linked list of items that carry their own links.
#include "VideoOutputQueue.h"

// Keeps a circular doubly linked list whose sentinel m_head stands at both ends, so linking and
// unlinking need no special case for an empty list. Items join at the tail and leave from the
// head, and m_count tells whether there is an item to hand out.
OSDefineMetaClassAndStructors(com_velnor_kdt_VideoOutputQueue, OSObject)

bool com_velnor_kdt_VideoOutputQueue::init()
{
    if (!OSObject::init()) {
        return false;
    }
    m_head.next = &m_head;
    m_head.previous = &m_head;
    m_count = 0;
    return true;
}

void com_velnor_kdt_VideoOutputQueue::addLinks(Links* item)
{
    item->next = &m_head;
    item->previous = m_head.previous;
    m_head.previous->next = item;
    m_head.previous = item;
    m_count++;
}

com_velnor_kdt_VideoOutputQueue::Links* com_velnor_kdt_VideoOutputQueue::removeHeadLinks()
{
    Links* head = headLinks();
    if (head) {
        removeLinks(head);
    }
    return head;
}

void com_velnor_kdt_VideoOutputQueue::removeLinks(Links* item)
{
    // Null links mark an item that is already out, so a second removal changes nothing; clearing
    // both links below keeps that test true.
    if (m_count <= 0 || !item->next) {
        return;
    }
    item->previous->next = item->next;
    item->next->previous = item->previous;
    item->next = nullptr;
    item->previous = nullptr;
    m_count--;
}

com_velnor_kdt_VideoOutputQueue::Links* com_velnor_kdt_VideoOutputQueue::nextLinks(const Links* item) const
{
    return m_count > 0 && item->next != &m_head ? item->next : nullptr;
}

com_velnor_kdt_VideoOutputQueue::Links* com_velnor_kdt_VideoOutputQueue::previousLinks(const Links* item) const
{
    return m_count > 0 && item->previous != &m_head ? item->previous : nullptr;
}
