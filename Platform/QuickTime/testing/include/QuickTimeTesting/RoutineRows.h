// A component's selector table checked against its routines, not only for answering: each row called as a program
// calls it, with what that row's own routine, and no other, answers and leaves behind. A row bound to another
// routine, handed on or refused fails its own case.
#pragma once

#include <QuickTime/Components.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace QuickTimeTesting {

struct RoutineRow {
    const char* routine;
    SInt16 selector;
    // The call by `selector` with arguments this routine answers in its own way.
    std::function<ComponentResult(SInt16 selector)> call;
    ComponentResult result;
    // What else only this routine leaves behind (written through a pointer, a state a later call reads); none when
    // the answer alone tells it.
    std::function<void()> leaves = nullptr;
};

inline void expectRowsAnsweredByTheirRoutines(std::initializer_list<RoutineRow> rows)
{
    for (const RoutineRow& row : rows) {
        SCOPED_TRACE(row.routine);
        EXPECT_EQ(row.call(row.selector), row.result);
        if (row.leaves)
            row.leaves();
    }
}

}  // namespace QuickTimeTesting
