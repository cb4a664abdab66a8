// Tasks: credentials, life and death, the task-memory seam, and the task a thread works for.
#include "TaskState.h"

#include <unistd.h>

#include <cerrno>
#include <unordered_set>

namespace {

// The addresses of the living tasks, entered by the constructor and removed by the destructor, so
// that lookup() can test a token without following it.
struct TaskRegistry {
    std::mutex lock;
    std::unordered_set<const task*> tasks;
};

TaskRegistry& registry()
{
    // Made on first use, because kernel_task below is already created during static
    // initialization, and not deleted, so tasks that go at exit still find it.
    static TaskRegistry* instance = new TaskRegistry;
    return *instance;
}

// Null stands for the kernel's own task, which current_task() then returns.
thread_local task_t t_current = nullptr;

task::Credentials processCredentials(uid_t uid, const std::string& name)
{
    return {uid, getgid(), getpid(), name};
}

}  // namespace

task_t kernel_task = task::create(processCredentials(0, "kernel_task"), Kernel::processMemory());

task_t current_task()
{
    return t_current ? t_current : kernel_task;
}

task::task(const Credentials& credentials, std::shared_ptr<Kernel::TaskMemory> memory)
    : m_credentials(credentials), m_memory(std::move(memory)), m_state(std::make_unique<TaskState>())
{
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().tasks.insert(this);
}

task::~task()
{
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().tasks.erase(this);
}

task_t task::create(const Credentials& credentials, std::shared_ptr<Kernel::TaskMemory> memory)
{
    // Without task memory no task is made, so the memory methods can use m_memory untested.
    return memory ? new task(credentials, std::move(memory)) : nullptr;
}

task_t task::createEmbedded(uid_t uid, const std::string& name)
{
    return create(processCredentials(uid, name), Kernel::processMemory());
}

task_t task::embedded()
{
    static task_t self = createEmbedded(getuid(), program_invocation_short_name);
    return self;
}

task_t task::lookup(const void* token)
{
    // The token is compared as a pointer and not dereferenced, so a value that matches no living
    // task gives null. The result comes without a reference.
    std::lock_guard<std::mutex> guard(registry().lock);
    auto found = registry().tasks.find(static_cast<const task*>(token));
    return found == registry().tasks.end() ? nullptr : const_cast<task*>(*found);
}

void task::retain()
{
    m_references.fetch_add(1);
}

void task::release()
{
    // fetch_sub returns the count before the drop, so 1 means that this was the last reference.
    if (m_references.fetch_sub(1) == 1)
        delete this;
}

void task::kill()
{
    if (this == kernel_task)
        return;
    std::vector<IOUserClient*> connections;
    std::vector<std::pair<uint64_t, std::function<void()>>> handlers;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        // Lets one kill() through. openUserClient() and addDeathHandler() test isAlive() under
        // this same lock, so a new connection or handler is either in the lists taken below or its
        // maker sees the task dead.
        if (!m_alive.exchange(false))
            return;
        // Moved out so that clients and handlers run without the lock, which forgetConnection()
        // and removeDeathHandler() take.
        connections.swap(m_state->connections);
        handlers.swap(m_state->deathHandlers);
        for (TaskState::Mapping& mapping : m_state->mappings)
            Kernel::mappingTaskDied(mapping.map);
        m_state->mappings.clear();
    }
    // Reads and writes that started before the death finish before anyone may free the task's memory.
    { std::unique_lock<std::shared_mutex> drained(m_state->access); }

    Machine::Clock::ThreadScope inKernel;
    for (IOUserClient* connection : connections)
        Kernel::connectionTaskDied(connection);
    for (auto& handler : handlers)
        handler.second();
}

bool task::readMemory(uint64_t address, void* destination, size_t length)
{
    // kill() marks the task dead and then takes this lock exclusively, so an access that saw the
    // task alive ends before the clients and handlers learn of the death.
    std::shared_lock<std::shared_mutex> access(m_state->access);
    return isAlive() && m_memory->read(address, destination, length);
}

bool task::writeMemory(uint64_t address, const void* source, size_t length)
{
    std::shared_lock<std::shared_mutex> access(m_state->access);
    return isAlive() && m_memory->write(address, source, length);
}

bool task::isMapped(uint64_t address, size_t length)
{
    std::shared_lock<std::shared_mutex> access(m_state->access);
    return isAlive() && m_memory->isMapped(address, length);
}

std::string task::describeMappings(uint64_t address, size_t length, bool forWrite)
{
    std::shared_lock<std::shared_mutex> access(m_state->access);
    return isAlive() ? m_memory->describeMappings(address, length, forWrite) : std::string();
}

// On a living task the handler is stored and its id, counted from 1, returned. On a dead one it
// runs at once in the caller's thread, and 0 tells that nothing was stored.
uint64_t task::addDeathHandler(std::function<void()> handler)
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (isAlive()) {
            uint64_t id = m_state->nextHandlerId++;
            m_state->deathHandlers.emplace_back(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

void task::removeDeathHandler(uint64_t id)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    // An unknown id, 0 included, removes nothing. Handlers that kill() has already moved out are
    // no longer in this list and still run.
    std::erase_if(m_state->deathHandlers, [id](const auto& entry) { return entry.first == id; });
}

namespace Kernel {

// Scopes nest by remembering the task they replace, so they must end in reverse order on the
// thread that began them. No reference is taken: the task has to outlive the scope.
TaskScope::TaskScope(task_t task) : m_previous(t_current)
{
    t_current = task;
}

TaskScope::~TaskScope()
{
    t_current = m_previous;
}

}  // namespace Kernel
