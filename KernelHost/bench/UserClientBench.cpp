// What the door for user space costs: one user-client call round trip, and a 1920x1080 frame read through the
// task-memory seam next to a plain copy of the same bytes.
#include <KernelHost/Machine.h>
#include <Kernel/UserClients.h>

#include <IOKit/IOUserClient.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// 1920 x 1080 at 2 bytes per pixel (8-bit 4:2:2).
constexpr size_t kFrameBytes = 1920 * 1080 * 2;

// Answers a call with the least possible work, so the time measured is that of the call path
// rather than of a method.
class NullClient : public IOUserClient {
    OSDeclareDefaultStructors(NullClient);

public:
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments, IOExternalMethodDispatch*,
                            OSObject* target, void* reference) override
    {
        // One scalar and a 32-byte structure in, one scalar and no structure out. The base class
        // checks a call against these counts before it calls the function, which is why the
        // function can index both scalar arrays unchecked.
        static IOExternalMethodDispatch row = {
            [](OSObject*, void*, IOExternalMethodArguments* args) {
                args->scalarOutput[0] = args->scalarInput[0] + 1;
                return kIOReturnSuccess;
            },
            1, 32, 1, 0};
        // The selector chooses nothing here: whatever its value, the base class gets this one row.
        return IOUserClient::externalMethod(selector, arguments, &row, target, reference);
    }
    IOReturn clientClose() override
    {
        terminate();
        return kIOReturnSuccess;
    }
};

OSDefineMetaClassAndStructors(NullClient, IOUserClient)

struct Host {
    Host()
    {
        std::string error;
        machine = KernelHost::Machine::boot("none", error);
        service = new IOService;
        service->init();
        // Opening a connection instantiates the user client class that this property names.
        service->setProperty(kIOUserClientClassKey, "NullClient");
        service->attach(IOKernel::resources());
        // Synchronous, so that matching is over before the connection is opened.
        service->registerService(kIOServiceSynchronous);
        Kernel::openUserClient(task::embedded(), service, 0, &connection);
    }
    ~Host()
    {
        // Close first, then drop the reference that the open handed out; the service goes after
        // its client.
        Kernel::closeUserClient(connection);
        connection->release();
        service->release();
    }
    // Members are destroyed after the destructor's body, so the machine outlives the connection
    // and the service released there.
    std::unique_ptr<KernelHost::Machine> machine;
    IOService* service = nullptr;
    IOUserClient* connection = nullptr;
};

void UserClientRoundTrip(benchmark::State& state)
{
    Host host;
    unsigned char record[32] = {};
    uint64_t in = 1, out = 0;
    for (auto _ : state) {
        // Built anew in each iteration, so filling in the arguments is part of the measured time.
        Kernel::MethodCall call;
        call.scalarInput = &in;
        call.scalarInputCount = 1;
        call.structureInput = reinterpret_cast<mach_vm_address_t>(record);
        call.structureInputSize = sizeof record;
        call.scalarOutput = &out;
        call.scalarOutputCount = 1;
        if (Kernel::callMethod(host.connection, call) != kIOReturnSuccess)
            state.SkipWithError("call failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(UserClientRoundTrip);

// The bytes the call above moves (its 32-byte record), copied plainly.
void RecordMemcpy(benchmark::State& state)
{
    unsigned char record[32] = {}, into[32];
    for (auto _ : state) {
        std::memcpy(into, record, sizeof into);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(RecordMemcpy);

void FrameReadThroughTaskMemory(benchmark::State& state)
{
    // Filling both vectors touches their pages before the loop, which keeps first-use page faults
    // out of the timing.
    std::vector<unsigned char> frame(kFrameBytes, 7), into(kFrameBytes);
    task_t task = task::embedded();
    for (auto _ : state) {
        if (!task->readMemory(reinterpret_cast<uint64_t>(frame.data()), into.data(), into.size()))
            state.SkipWithError("read failed");
        benchmark::ClobberMemory();
    }
    // Turns the time into a byte rate. The product is taken in 64 bits: 1000 iterations of 4147200
    // bytes already exceed a 32-bit int.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(FrameReadThroughTaskMemory);

// What wiring a frame for an outgoing transfer costs: the range checked, its bytes taken, and let go again.
void FramePrepareAndComplete(benchmark::State& state)
{
    std::vector<unsigned char> frame(kFrameBytes, 7);
    for (auto _ : state) {
        // Creating and releasing the descriptor is timed too, since each iteration makes its own.
        IOMemoryDescriptor* descriptor = IOMemoryDescriptor::withAddressRange(
            reinterpret_cast<mach_vm_address_t>(frame.data()), frame.size(), kIODirectionOut, task::embedded());
        // The short circuit keeps the pair balanced: complete() runs only after a prepare() that
        // succeeded.
        if (descriptor->prepare() != kIOReturnSuccess || descriptor->complete() != kIOReturnSuccess)
            state.SkipWithError("prepare failed");
        descriptor->release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(FramePrepareAndComplete);

void FrameMemcpy(benchmark::State& state)
{
    // Same size and contents as in FrameReadThroughTaskMemory, so the two rates compare directly.
    std::vector<unsigned char> frame(kFrameBytes, 7), into(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(into.data(), frame.data(), into.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(FrameMemcpy);

}  // namespace

BENCHMARK_MAIN();
