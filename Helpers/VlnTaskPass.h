// One pass of numbered tasks that woken workers take in turn, and the scheduler's wait for the pass to end.
#pragma once

#include <atomic>
#include <cstdint>

// The scheduler begins a pass and wakes each taking worker once; each worker takes tasks until none are left and
// then leaves, the last one to leave waking the scheduler. A pass so costs one wake-up per worker and one for the
// scheduler however many tasks it has, and allocates nothing.
class VlnTaskPass {
public:
    // Before the workers are woken: `tasks` tasks for `workers` workers, each of which must Leave once.
    void Begin(uint32_t tasks, uint32_t workers);
    // The next task's number; false when every task has been taken.
    bool Take(uint32_t* task);
    // A worker is done with the pass; what it wrote is visible to the scheduler once WaitForEnd returns.
    void Leave();
    void WaitForEnd();

private:
    std::atomic<uint32_t> m_next{0};
    std::atomic<uint32_t> m_tasks{0};
    std::atomic<uint32_t> m_inside{0};
};
