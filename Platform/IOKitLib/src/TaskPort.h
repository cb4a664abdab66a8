// A task as the program names it: its own, or (embedded) one that a test made, let go with its last name.
#pragma once

#include "HandleObject.h"

#include <IOKitLib/Transport.h>

#include <functional>

namespace IOKitLib {

class TaskPort : public HandleObject {
public:
    explicit TaskPort(TaskName task, std::function<void()> onLastRelease = {})
        : m_task(task), m_onLastRelease(std::move(onLastRelease))
    {
    }
    ~TaskPort() override
    {
        if (m_onLastRelease)
            m_onLastRelease();
    }
    const char* kindName() const override { return "task"; }
    TaskName task() const { return m_task; }

private:
    TaskName m_task;
    std::function<void()> m_onLastRelease;
};

}  // namespace IOKitLib
