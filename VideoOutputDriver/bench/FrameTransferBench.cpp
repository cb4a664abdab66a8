// What one 1920x1080 frame costs the host on its way from a task's memory to the board (prepare: describe, wire
// and GP-DMA; release: wait for the copy and give everything back), next to a plain copy of the same bytes.
#include <KernelHost/Machine.h>
#include <Kernel/UserClients.h>
#include <Machine/Clock.h>

#include <IOKit/IOService.h>
#include <IOKit/IOUserClient.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tests/TestVideoOutputDevice.h"
#include "VideoOutputTypes.h"

namespace {

// Times the round trip of one HD frame through the driver's prepare and release selectors, and a
// memcpy of the same size as the yardstick. Host boots an emulated machine, puts a test nub on its
// board, opens a connection to the driver there and sets the buffer mode, all before the timed
// loop starts. Both benchmarks report bytes per second over the same frame size, so their figures
// compare directly. A row is 1920 pixels of 2 bytes, 3840 bytes.
constexpr uint32_t kRowBytes = 1920 * 2;
constexpr size_t kFrameBytes = size_t(kRowBytes) * 1080;

// The first service of the class, or the one on `provider` when given.
IOService* findService(const char* className, IOService* provider = nullptr)
{
    // getMatchingServices does not consume the dictionary, so the reference made here is dropped
    // by hand.
    OSDictionary* matching = IOService::serviceMatching(className);
    OSIterator* services = IOService::getMatchingServices(matching);
    matching->release();
    IOService* found = nullptr;
    // A null iterator ends the loop at once and gives nullptr. The result carries no reference of
    // its own, so it is good only while the service stays registered.
    while (IOService* service = services ? OSDynamicCast(IOService, services->getNextObject()) : nullptr) {
        if (!found && (!provider || service->getProvider() == provider)) {
            found = service;
        }
    }
    OSSafeRelease(services);
    return found;
}

struct Host {
    Host()
    {
        Machine::Clock::get().useVirtualTime(true);
        std::string error;
        machine = KernelHost::Machine::boot("standard", error);
        controller.modes = {{com_velnor_kdt_DriverHelpers::kVideoStandard1080i5994,
                             com_velnor_kdt_DriverHelpers::kVideoFormatYUV8BitA}};
        auto* board = OSDynamicCast(com_velnor_kdt_VideoOutputDevice,
                                    findService("com_velnor_kdt_HL40VideoOutputDevice"));
        nub = com_velnor_kdt_TestVideoOutputDevice::withBoard(board, &controller, &audio);
        nub->registerService();
        // Driver matching runs after registerService returns; without this wait the lookup below
        // could come before the driver has started on the nub.
        Machine::Clock::get().waitUntilIdle();
        Kernel::openUserClient(task::embedded(), findService("com_velnor_kdt_VideoOutputDriver", nub), 0,
                               &connection);
        // Index 0 is the one mode given to the controller above.
        const uint64_t mode[2] = {0, 1};
        call(kVideoOutputSetBufferVideoMode, mode, 2, nullptr);
    }
    ~Host()
    {
        Kernel::closeUserClient(connection);
        connection->release();
        nub->terminate();
        Machine::Clock::get().waitUntilIdle();
        nub->release();
        // The machine is reset here, in the body, because it is declared first and would otherwise
        // be destroyed after the controller and audio objects that the nub was given.
        machine.reset();
    }
    IOReturn call(uint32_t selector, const uint64_t* scalars, uint32_t count, const VideoBuffer* frame)
    {
        Kernel::MethodCall method;
        method.selector = selector;
        method.scalarInput = scalars;
        method.scalarInputCount = count;
        method.structureInput = frame ? reinterpret_cast<mach_vm_address_t>(frame) : 0;
        method.structureInputSize = frame ? sizeof(*frame) : 0;
        return Kernel::callMethod(connection, method);
    }
    std::unique_ptr<KernelHost::Machine> machine;
    PlaybackTest::FakeController controller;
    PlaybackTest::FakeAudioOutput audio;
    com_velnor_kdt_TestVideoOutputDevice* nub = nullptr;
    IOUserClient* connection = nullptr;
};

void FrameToBoard(benchmark::State& state)
{
    Host host;
    std::vector<uint8_t> pixels(kFrameBytes, 0x5A);
    VideoBuffer frame = {uint64_t(uintptr_t(pixels.data())), kRowBytes, 0, 0, 1920, 1080, 0, 0};
    for (auto _ : state) {
        // Each round releases what it prepared, so board buffers do not pile up over the
        // iterations. A failed prepare skips the release.
        if (host.call(kVideoOutputPrepareBuffer, nullptr, 0, &frame) != kIOReturnSuccess ||
            host.call(kVideoOutputReleaseBuffer, nullptr, 0, &frame) != kIOReturnSuccess) {
            state.SkipWithError("the frame did not reach the board");
        }
        // Raised only after the release, so that both calls of a round carry the same record.
        frame.frameNumber++;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

void MemcpyFrame(benchmark::State& state)
{
    std::vector<uint8_t> source(kFrameBytes, 0x5A);
    // Filling both vectors up front touches their pages before the timing starts.
    std::vector<uint8_t> destination(kFrameBytes);
    for (auto _ : state) {
        memcpy(destination.data(), source.data(), kFrameBytes);
        // Together with the clobber below, this keeps the compiler from dropping a copy whose
        // result nobody reads.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

// Wall time, since the release waits for a copy that the calling thread does not perform and its
// CPU time would miss.
BENCHMARK(FrameToBoard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MemcpyFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
