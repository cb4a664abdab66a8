// Benchmarks of a gated call and of messageClients delivery, on the real-time clock.
#include <IOKit/IOCommandGate.h>
#include <IOKit/IOKernel.h>
#include <IOKit/IOWorkLoop.h>

#include <Machine/Clock.h>

#include <benchmark/benchmark.h>

#include <atomic>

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

}  // namespace

OSDefineMetaClassAndStructors(BenchClient, IOService)

BENCHMARK_MAIN();
