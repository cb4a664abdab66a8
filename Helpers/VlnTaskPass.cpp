// Task passes of the codec's schedulers: a shared counter hands out the tasks, a futex-backed count ends the pass.
#include "VlnTaskPass.h"

void VlnTaskPass::Begin(uint32_t tasks, uint32_t workers)
{
    m_next.store(0, std::memory_order_relaxed);
    m_tasks.store(tasks, std::memory_order_relaxed);
    m_inside.store(workers, std::memory_order_release);
}

bool VlnTaskPass::Take(uint32_t* task)
{
    uint32_t next = m_next.fetch_add(1, std::memory_order_relaxed);
    if (next >= m_tasks.load(std::memory_order_relaxed))
        return false;
    *task = next;
    return true;
}

void VlnTaskPass::Leave()
{
    if (m_inside.fetch_sub(1, std::memory_order_acq_rel) == 1)
        m_inside.notify_one();
}

void VlnTaskPass::WaitForEnd()
{
    for (uint32_t inside = m_inside.load(std::memory_order_acquire); inside != 0;
         inside = m_inside.load(std::memory_order_acquire))
        m_inside.wait(inside, std::memory_order_acquire);
}
