// What only the embedded transport offers: tasks of this program with other credentials, their death, and the
// end of the kernel host it booted.
#pragma once

#include <IOKitLib/Transport.h>

#include <sys/types.h>

namespace IOKitLib {

class TaskControl {
public:
    virtual ~TaskControl() = default;
    virtual TaskName createTask(uid_t uid) = 0;
    virtual int32_t killTask(TaskName task) = 0;
    virtual void releaseTask(TaskName task) = 0;
    virtual void shutdown() = 0;
};

}  // namespace IOKitLib
