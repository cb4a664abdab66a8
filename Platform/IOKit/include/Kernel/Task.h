// Tasks: the clients of the kernel, each with credentials and a life. In embedded mode the program is one task
// (the process's own uid); tests make others (a non-administrator, say) and kill them.
#pragma once

#include <Kernel/TaskMemory.h>
#include <Machine/Clock.h>
#include <kern/task.h>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct TaskState;

struct task {
public:
    struct Credentials {
        uid_t uid = 0;
        gid_t gid = 0;
        pid_t pid = 0;
        std::string name;
    };

    // A new live task, retained for the caller. A task and its open connections hold each other until the
    // connections close or the task dies: kill a task before letting go of it.
    static task_t create(const Credentials& credentials, std::shared_ptr<Kernel::TaskMemory> memory);
    // A task of this process with other credentials (tests), retained for the caller.
    static task_t createEmbedded(uid_t uid, const std::string& name = "test");
    // The program's own task in embedded mode: this process's uid, pid and name; it lives as long as the
    // program (not retained for the caller).
    static task_t embedded();
    // The task's record if `token` names a task that exists, else null (for security tokens from drivers).
    static task_t lookup(const void* token);

    void retain();
    void release();

    const Credentials& credentials() const { return m_credentials; }
    uid_t uid() const { return m_credentials.uid; }
    bool isAlive() const { return m_alive.load(); }

    // The task's death: from now on its memory is out of reach (reads, writes and DMA fail), each of its open
    // user-client connections gets clientDied (clientClose by default) once, its mappings go, and the death
    // handlers run. Returns once no kernel thread is inside its memory. A second kill does nothing.
    void kill();

    // The task-memory seam; all false once the task is dead.
    bool readMemory(uint64_t address, void* destination, size_t length);
    bool writeMemory(uint64_t address, const void* source, size_t length);
    bool isMapped(uint64_t address, size_t length);
    std::string describeMappings(uint64_t address, size_t length, bool forWrite);
    Kernel::TaskMemory& memory() const { return *m_memory; }

    // Work to do once when the task dies (the user-space side's notifications, say). A handler added to a dead
    // task runs at once. Returns an id for removeDeathHandler.
    uint64_t addDeathHandler(std::function<void()> handler);
    void removeDeathHandler(uint64_t id);

    TaskState& state() const { return *m_state; }

private:
    task(const Credentials& credentials, std::shared_ptr<Kernel::TaskMemory> memory);
    ~task();
    task(const task&) = delete;
    task& operator=(const task&) = delete;

    Credentials m_credentials;
    std::shared_ptr<Kernel::TaskMemory> m_memory;
    std::atomic<int> m_references{1};
    std::atomic<bool> m_alive{true};
    std::unique_ptr<TaskState> m_state;
};

namespace Kernel {

using Task = ::task;

// Runs the calling thread as `task` (current_task()) and as a thread of the machine while it lives: what every
// entry into the kernel on behalf of a client does.
class TaskScope {
public:
    explicit TaskScope(task_t task);
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

private:
    Machine::Clock::ThreadScope m_machineThread;
    task_t m_previous;
};

}  // namespace Kernel
