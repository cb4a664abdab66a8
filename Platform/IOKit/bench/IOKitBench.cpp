// Benchmarks of a gated call and of messageClients delivery, on the real-time clock, and of describing task memory.
#include <IOKit/IOCommandGate.h>
#include <IOKit/IOKernel.h>
#include <IOKit/IOWorkLoop.h>

#include <Kernel/TaskMemory.h>
#include <Machine/Clock.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

IOReturn nothing(OSObject*, void*, void*, void*, void*)
{
    return kIOReturnSuccess;
}

IOReturn nested(OSObject* owner, void* gate, void*, void*, void*)
{
    return static_cast<IOCommandGate*>(gate)->runAction(nothing);
}

void GatedCall(benchmark::State& state)
{
    Machine::Clock::get().useRealTime();
    IOWorkLoop* loop = IOWorkLoop::workLoop();
    IOCommandGate* gate = IOCommandGate::commandGate(nullptr);
    loop->addEventSource(gate);
    for (auto _ : state)
        benchmark::DoNotOptimize(gate->runAction(nothing));
    loop->removeEventSource(gate);
    gate->release();
    loop->release();
}
BENCHMARK(GatedCall);

void NestedGatedCall(benchmark::State& state)
{
    Machine::Clock::get().useRealTime();
    IOWorkLoop* loop = IOWorkLoop::workLoop();
    IOCommandGate* gate = IOCommandGate::commandGate(nullptr);
    loop->addEventSource(gate);
    for (auto _ : state)
        benchmark::DoNotOptimize(gate->runAction(nested, gate));
    loop->removeEventSource(gate);
    gate->release();
    loop->release();
}
BENCHMARK(NestedGatedCall);

// A client that counts what reaches it and wakes the sender when it has seen enough.
class BenchClient : public IOService {
    OSDeclareDefaultStructors(BenchClient);

public:
    IOReturn message(UInt32, IOService*, void*) override
    {
        IOLockLock(lock);
        ++received;
        IOLockWakeup(lock, &received, false);
        IOLockUnlock(lock);
        return kIOReturnSuccess;
    }
    void waitFor(uint64_t count)
    {
        IOLockLock(lock);
        while (received < count)
            IOLockSleep(lock, &received, THREAD_UNINT);
        IOLockUnlock(lock);
    }

    IOLock* lock;
    uint64_t received;
};

struct MessageSetUp {
    MessageSetUp()
    {
        Machine::Clock::get().useRealTime();
        IOKernel::boot();
        provider = new IOService;
        provider->init();
        provider->attach(IOKernel::resources());
        client = new BenchClient;
        client->init();
        client->lock = IOLockAlloc();
        client->attach(provider);
    }
    ~MessageSetUp()
    {
        IOKernel::shutdown();
        IOLockFree(client->lock);
        client->release();
        provider->release();
    }
    IOService* provider;
    BenchClient* client;
};

// One message posted and delivered to the client's message() on the message thread, round trip.
void MessageClientsDelivery(benchmark::State& state)
{
    MessageSetUp setUp;
    uint64_t sent = 0;
    for (auto _ : state) {
        setUp.provider->messageClients(0xE3FF8668);
        setUp.client->waitFor(++sent);
    }
}
BENCHMARK(MessageClientsDelivery);

// What the sender pays: posting without waiting (repeats of a pending message merge into it).
void MessageClientsPost(benchmark::State& state)
{
    MessageSetUp setUp;
    for (auto _ : state)
        benchmark::DoNotOptimize(setUp.provider->messageClients(0xE3FF8668));
}
BENCHMARK(MessageClientsPost);

// A playing program's memory map: a few hundred mappings (libraries, thread stacks) and a 1920x1080 frame.
struct PlayerLikeMemory {
    PlayerLikeMemory()
    {
        long page = sysconf(_SC_PAGESIZE);
        // Neighbours alternate their access so that none merges with the next.
        for (int i = 0; i < 800; ++i) {
            void* at = mmap(nullptr, size_t(page), i % 2 ? PROT_READ : PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (at != MAP_FAILED)
                mappings.push_back(at);
        }
    }
    ~PlayerLikeMemory()
    {
        for (void* at : mappings)
            munmap(at, size_t(sysconf(_SC_PAGESIZE)));
    }
    std::vector<void*> mappings;
    std::unique_ptr<char[]> frame{new char[1920 * 1080 * 2]()};
};

// What wiring a frame and completing it each ask: the description of the mappings that hold it.
void DescribeFrameMappings(benchmark::State& state)
{
    PlayerLikeMemory memory;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Kernel::describeOwnMappings(reinterpret_cast<uint64_t>(memory.frame.get()), 1920 * 1080 * 2, true));
}
BENCHMARK(DescribeFrameMappings);

// The reference: reading the same process's memory map as text, as each description once did.
void ReadMemoryMapText(benchmark::State& state)
{
    PlayerLikeMemory memory;
    for (auto _ : state) {
        std::ifstream map("/proc/self/maps");
        std::string text((std::istreambuf_iterator<char>(map)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(ReadMemoryMapText);

}  // namespace

OSDefineMetaClassAndStructors(BenchClient, IOService)

BENCHMARK_MAIN();
