// Task passes: each task goes to exactly one worker, and the pass ends only when every worker has left.
#include "VlnSynchro.h"
#include "VlnTaskPass.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(VlnTaskPass, EveryTaskIsTakenOnceAndThePassEndsAfterTheLastWorker)
{
    constexpr uint32_t kWorkers = 4;
    VlnTaskPass pass;
    std::vector<uint32_t> taken(64);
    VlnEvent starts[kWorkers]{VlnEvent(true), VlnEvent(true), VlnEvent(true), VlnEvent(true)};
    bool stop = false;
    std::vector<std::thread> workers;
    for (uint32_t w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (;;) {
                waitForSingleEvent(&starts[w], kVlnInfinite);
                starts[w].resetEvent();
                if (stop)
                    return;
                for (uint32_t task = 0; pass.Take(&task);)
                    ++taken[task];
                pass.Leave();
            }
        });
    }
    // Passes with no task, fewer tasks than workers, and many tasks each; the counts are read after the end.
    for (uint32_t round = 0; round < 300; ++round) {
        const uint32_t tasks = std::vector<uint32_t>{0, 1, 3, 64}[round % 4];
        std::fill(taken.begin(), taken.end(), 0);
        pass.Begin(tasks, kWorkers);
        for (VlnEvent& start : starts)
            start.setEvent();
        pass.WaitForEnd();
        for (uint32_t task = 0; task < taken.size(); ++task)
            ASSERT_EQ(taken[task], task < tasks ? 1u : 0u) << "round " << round << " task " << task;
    }
    stop = true;
    for (VlnEvent& start : starts)
        start.setEvent();
    for (std::thread& worker : workers)
        worker.join();
}
