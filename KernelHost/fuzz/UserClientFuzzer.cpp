// userclient_fuzz: opens every service that accepts a connection and calls it as a hostile program would, from
// several threads, closing connections and killing their tasks mid-call. It stops with an error when a service
// it can open is missing from its table, or when no call returns for a minute; the sanitizers report the rest.
#include "CommandUsage.h"
#include "FuzzArguments.h"
#include "FuzzedServices.h"

#include <IOKit/IOKernel.h>
#include <KernelHost/Machine.h>
#include <Kernel/UserClients.h>
#include <Machine/Clock.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    uint64_t seed = 1;
    uint64_t calls = 1000000;
    uint64_t seconds = 0;
    uint64_t threads = 4;
    std::string boxes = "standard,safe";
};

struct OptionRow {
    const char* name;
    const char* help;
    std::function<bool(Options&, const char*)> set;  // false for a value it does not take
    std::function<std::string(const Options&)> show;
};

const std::vector<OptionRow>& optionTable()
{
    auto number = [](uint64_t Options::*field) {
        // A whole decimal or 0x number: "x" or "5s" is a mistake, not 0.
        auto set = [field](Options& o, const char* v) {
            char* end = nullptr;
            errno = 0;
            o.*field = std::strtoull(v, &end, 0);
            return end != v && *end == '\0' && errno == 0 && v[0] != '-';
        };
        return std::make_pair(set, [field](const Options& o) { return std::to_string(o.*field); });
    };
    auto row = [](const char* name, const char* help, auto pair) {
        return OptionRow{name, help, pair.first, pair.second};
    };
    static const std::vector<OptionRow> rows = {
        row("--seed", "seed of the random calls (each thread derives its own from it)", number(&Options::seed)),
        row("--calls", "stop after this many calls in all (0: no limit)", number(&Options::calls)),
        row("--seconds", "stop after this many seconds (0: no limit)", number(&Options::seconds)),
        row("--threads", "calling threads, 1 to 64", number(&Options::threads)),
        OptionRow{"--boxes", "box presets on the emulated bus, comma-separated",
                  [](Options& o, const char* v) { o.boxes = v; return true; }, [](const Options& o) { return o.boxes; }},
    };
    return rows;
}

std::string synopsis()
{
    std::string text = "[option value]...";
    Options defaults;
    char line[256];
    for (const OptionRow& row : optionTable()) {
        std::snprintf(line, sizeof line, "\n  %-10s %s (default %s)", row.name, row.help, row.show(defaults).c_str());
        text += line;
    }
    return text;
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const OptionRow* found = nullptr;
        for (const OptionRow& row : optionTable())
            found = std::strcmp(argv[i], row.name) == 0 ? &row : found;
        if (!found || i + 1 >= argc || !found->set(options, argv[i + 1]))
            return false;
        ++i;
    }
    return options.threads >= 1 && options.threads <= 64 && (options.calls || options.seconds);
}

// The task that several slots' connections share; killing it ends all of them.
struct SharedTask {
    std::mutex lock;  // taken after a slot's
    task_t task = nullptr;
};

// One connection that the threads share; its owner (the slot) replaces it after a close or a task's death.
struct Slot {
    IOService* service;
    uint32_t type;
    uint32_t selectorCount;
    Fuzz::ScenarioCall scenario;
    std::shared_ptr<SharedTask> shared;  // null: the slot's connections have tasks of their own
    std::mutex lock;
    task_t task = nullptr;
    IOUserClient* connection = nullptr;
    std::vector<std::optional<Fuzz::CallShape>> shapes;  // by selector, guarded by `lock`
};

class Fuzzer {
public:
    Fuzzer(const Options& options) : m_options(options) {}

    bool collectSlots();
    void run();
    void closeAll();

private:
    void callLoop(uint64_t seed);
    void addSlots(IOService* service, const Fuzz::FuzzedService& row, uint32_t type);
    IOUserClient* connectionOf(Slot& slot, std::mt19937_64& random);
    void end(Slot& slot, bool kill);
    std::optional<Fuzz::CallShape> shapeOf(Slot& slot, uint32_t selector);
    void learn(Slot& slot, uint32_t selector, const Fuzz::CallShape& shape);
    bool finished() const;

    const Options& m_options;
    Fuzz::CallerMemory m_memory;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::atomic<uint64_t> m_calls{0};
    std::atomic<uint64_t> m_succeeded{0};
    std::atomic<uint64_t> m_ends{0};
    std::atomic<bool> m_stop{false};
    std::chrono::steady_clock::time_point m_start;
};

const Fuzz::FuzzedService* rowOf(IOService* service)
{
    for (const Fuzz::FuzzedService& row : Fuzz::fuzzedServices())
        if (service->metaCast(row.className))
            return &row;
    return nullptr;
}

// Every registered service is offered a connection of type 0 by an administrator: one that accepts needs a row.
bool Fuzzer::collectSlots()
{
    IOKernel::waitQuiet();
    task_t probe = task::createEmbedded(0, "fuzz-probe");
    OSDictionary* matching = IOService::serviceMatching("IOService");
    OSIterator* services = IOService::getMatchingServices(matching);
    matching->release();
    bool complete = true;
    while (IOService* service = services ? OSDynamicCast(IOService, services->getNextObject()) : nullptr) {
        const Fuzz::FuzzedService* row = rowOf(service);
        IOUserClient* connection = nullptr;
        if (Kernel::openUserClient(probe, service, 0, &connection) == kIOReturnSuccess) {
            Kernel::closeUserClient(connection);
            connection->release();
            if (!row) {
                std::fprintf(stderr, "userclient_fuzz: %s accepts a connection but has no row in FuzzedServices.cpp\n",
                             service->getMetaClass()->getClassName());
                complete = false;
            }
        }
        for (uint32_t type = 0; row && type < row->typeCount; ++type)
            addSlots(service, *row, type);
    }
    OSSafeRelease(services);
    probe->kill();
    probe->release();
    return complete && !m_slots.empty();
}

// The row's connections of this type: some of tasks of their own, some of one task that they share.
void Fuzzer::addSlots(IOService* service, const Fuzz::FuzzedService& row, uint32_t type)
{
    auto shared = row.taskConnections ? std::make_shared<SharedTask>() : nullptr;
    for (uint32_t copy = 0; copy < row.connections + row.taskConnections; ++copy) {
        auto slot = std::make_unique<Slot>();
        service->retain();
        slot->service = service;
        slot->type = type;
        slot->selectorCount = row.selectorCount;
        slot->scenario = row.scenario;
        slot->shared = copy < row.connections ? nullptr : shared;
        slot->shapes.resize(row.selectorCount);
        m_slots.push_back(std::move(slot));
    }
}

// A retained connection of the slot, opened for a new task (an administrator or not) when it has none; a slot
// of a shared task opens it for that task, made anew once it died.
IOUserClient* Fuzzer::connectionOf(Slot& slot, std::mt19937_64& random)
{
    std::lock_guard<std::mutex> guard(slot.lock);
    if (!slot.connection) {
        std::unique_lock<std::mutex> shared;
        task_t* task = &slot.task;
        if (slot.shared) {
            shared = std::unique_lock<std::mutex>(slot.shared->lock);
            task = &slot.shared->task;
        }
        if (!*task)
            *task = task::createEmbedded(random() % 4 ? 0 : 501, "fuzz");
        if (Kernel::openUserClient(*task, slot.service, slot.type, &slot.connection) != kIOReturnSuccess)
            return nullptr;
    }
    slot.connection->retain();
    return slot.connection;
}

// Ends the slot's connection while other threads may be calling on it: closed by the program, or by its death.
void Fuzzer::end(Slot& slot, bool kill)
{
    IOUserClient* connection;
    task_t task;
    {
        std::lock_guard<std::mutex> guard(slot.lock);
        connection = slot.connection;
        slot.connection = nullptr;
        std::unique_lock<std::mutex> shared;
        task_t* owner = &slot.task;
        if (slot.shared) {
            shared = std::unique_lock<std::mutex>(slot.shared->lock);
            owner = &slot.shared->task;
        }
        task = kill ? *owner : nullptr;
        if (kill)
            *owner = nullptr;
    }
    // A connection of a shared task that another slot killed is closed already.
    if (task) {
        task->kill();
        task->release();
    } else if (connection && !kill) {
        Kernel::closeUserClient(connection);
    }
    if (connection) {
        connection->release();
        ++m_ends;
    }
}

std::optional<Fuzz::CallShape> Fuzzer::shapeOf(Slot& slot, uint32_t selector)
{
    std::lock_guard<std::mutex> guard(slot.lock);
    return selector < slot.shapes.size() ? slot.shapes[selector] : std::nullopt;
}

void Fuzzer::learn(Slot& slot, uint32_t selector, const Fuzz::CallShape& shape)
{
    std::lock_guard<std::mutex> guard(slot.lock);
    if (selector < slot.shapes.size() && !slot.shapes[selector])
        slot.shapes[selector] = shape;
}

bool Fuzzer::finished() const
{
    if (m_stop.load())
        return true;
    if (m_options.calls && m_calls.load() >= m_options.calls)
        return true;
    auto elapsed = std::chrono::steady_clock::now() - m_start;
    return m_options.seconds && elapsed >= std::chrono::seconds(m_options.seconds);
}

void Fuzzer::callLoop(uint64_t seed)
{
    std::mt19937_64 random(seed);
    while (!finished()) {
        Slot& slot = *m_slots[random() % m_slots.size()];
        unsigned action = unsigned(random() % 1000);
        if (action < 15) {
            end(slot, action < 5);
            continue;
        }
        IOUserClient* connection = connectionOf(slot, random);
        if (!connection)
            continue;
        Fuzz::RandomCall call(random, m_memory, slot.selectorCount);
        std::optional<Fuzz::CallShape> known = shapeOf(slot, call.call.selector);
        if (slot.scenario && random() % 2 == 0)
            slot.scenario(random, m_memory, call);
        else if (known && random() % 2)
            call.reshape(random, m_memory, *known);
        Fuzz::CallShape shape = call.shape();
        IOReturn result = Kernel::callMethod(connection, call.call);
        if (result == kIOReturnSuccess)
            ++m_succeeded;
        if (!known && result != kIOReturnBadArgument && result != kIOReturnUnsupported && result != kIOReturnNotOpen &&
            result != kIOReturnNotAttached)
            learn(slot, call.call.selector, shape);
        connection->release();
        ++m_calls;
    }
}

void Fuzzer::run()
{
    m_start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (uint64_t i = 0; i < m_options.threads; ++i)
        threads.emplace_back([this, i] { callLoop(m_options.seed * 1000003 + i); });
    uint64_t last = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (!finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        uint64_t now = m_calls.load();
        if (now != last) {
            last = now;
            lastProgress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(60)) {
            std::fprintf(stderr, "userclient_fuzz: no call returned for 60 s after %llu calls: hang\n",
                         static_cast<unsigned long long>(now));
            std::abort();
        }
    }
    m_stop = true;
    for (std::thread& thread : threads)
        thread.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::printf("userclient_fuzz: %llu calls (%llu succeeded) on %zu connections, %llu closed or killed mid-run, "
                "in %.1f s: %.0f calls/s\n",
                static_cast<unsigned long long>(m_calls.load()), static_cast<unsigned long long>(m_succeeded.load()),
                m_slots.size(), static_cast<unsigned long long>(m_ends.load()), seconds, m_calls.load() / seconds);
}

void Fuzzer::closeAll()
{
    for (auto& slot : m_slots) {
        end(*slot, true);
        slot->service->release();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], synopsis());
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    Options options;
    if (!parse(argc, argv, options))
        return usage.wrong();
    // Virtual time that jumps whenever the machine waits, so that bounded sleeps of the drivers cost nothing.
    Machine::Clock::get().useVirtualTime(true);
    std::string error;
    std::unique_ptr<KernelHost::Machine> machine = KernelHost::Machine::boot(options.boxes, error);
    if (!machine) {
        std::fprintf(stderr, "userclient_fuzz: %s\n", error.c_str());
        return 1;
    }
    Fuzzer fuzzer(options);
    bool complete = fuzzer.collectSlots();
    if (complete)
        fuzzer.run();
    fuzzer.closeAll();
    machine.reset();
    return complete ? 0 : 1;
}
