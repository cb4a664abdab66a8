// Throughput of the board's data movers as the function drivers use them: padded 1920x1080 frames to board memory
// and back through the GP-DMA queue and engine, against a plain memcpy of the same bytes, and the scaler on a
// 1080i frame (down to NTSC field by field, and copied). Virtual time with the engines' rates raised, so that
// what is measured is the work of the driver, the platform and the emulated engines.
#include <string.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include <DriverHelpers/VideoOutputDevice.h>
#include <Emulator/Pixels.h>
#include <IOKit/IOBufferMemoryDescriptor.h>
#include <IOKit/IOCommandGate.h>
#include <KernelHost/Machine.h>
#include <Kernel/Task.h>
#include <Machine/Clock.h>

#include "HL40Driver.h"

using namespace com_velnor_kdt_DriverHelpers;
using Request = GeneralPurposeDMAInterface::GeneralPurposeDMARequest;

namespace {

// 1920 pixels of format 3 per line, host rows padded to 5,632 bytes.
constexpr size_t kLineBytes = 5120;
constexpr size_t kRowBytes = 5632;
constexpr size_t kLines = 1080;
constexpr uint32_t kHDBuffer0 = 0;
constexpr uint32_t kHDBuffer1 = 5529600;
// The second field goes below the first: 540 lines of 5,120 bytes.
constexpr uint32_t kSecondFieldOffset = 2764800;

class Done : public GeneralPurposeDMAInterface::GeneralPurposeDMARequestCallback {
public:
    void reply(bool failed, Request*) override
    {
        m_failed = failed;
        m_done.store(true);
    }
    std::atomic<bool> m_done{false};
    bool m_failed = false;
};

// A box on a machine of its own, the bench thread counted as one of the machine's.
class Board {
public:
    Board()
    {
        Machine::Clock::get().useVirtualTime(true);
        std::string error;
        m_machine = KernelHost::Machine::boot("standard", error);
        Emulator::Faults faults;
        faults.gpDmaBytesPerSecond = uint64_t(1) << 50;
        faults.scalerPixelsPerSecond = uint64_t(1) << 50;
        m_machine->box(0).setFaults(faults);
        m_driver = OSDynamicCast(com_velnor_kdt_HL40Driver, m_machine->boxDevice(0)->getClient());
        OSIterator* clients = m_driver->getClientIterator();
        while (OSObject* client = m_nub ? nullptr : clients->getNextObject()) {
            m_nub = OSDynamicCast(com_velnor_kdt_VideoOutputDevice, client);
        }
        clients->release();
        m_gate = IOCommandGate::commandGate(m_driver);
        m_driver->getWorkLoop()->addEventSource(m_gate);
        m_scope.emplace();
    }
    ~Board()
    {
        m_scope.reset();
        m_driver->getWorkLoop()->removeEventSource(m_gate);
        m_gate->release();
        m_machine.reset();
    }

    void onWorkLoop(const std::function<void()>& work)
    {
        m_gate->runInGate(work);
    }
    void waitFor(const std::function<bool()>& done)
    {
        while (!done()) {
            Machine::sleepFor(Machine::kNanosPerMicro);
        }
    }
    Emulator::Box& box() { return m_machine->box(0); }
    GeneralPurposeDMAInterface* gpdma() { return m_nub->getGeneralPurposeDMAInterface(); }
    ScalerInterface* scaler() { return m_nub->getScalerInterface(); }

private:
    std::unique_ptr<KernelHost::Machine> m_machine;
    com_velnor_kdt_HL40Driver* m_driver = nullptr;
    com_velnor_kdt_VideoOutputDevice* m_nub = nullptr;
    IOCommandGate* m_gate = nullptr;
    std::optional<Machine::Clock::ThreadScope> m_scope;
};

// A host frame as the drivers hand one to the queue: the caller's pages (playback) or a kernel buffer (the
// capture ring), with a prepared DMA command with the engine's segment requirements.
class HostFrame {
public:
    HostFrame(GeneralPurposeDMAInterface& engine, IOMemoryDescriptor* descriptor) : m_descriptor(descriptor)
    {
        m_descriptor->prepare();
        const GeneralPurposeDMAInterface::DMACommandSpecification spec = engine.getDMACommandSpecification();
        m_command = IODMACommand::withSpecification(spec.segmentFunction, spec.numAddressBits, spec.maxSegmentSize,
                                                    spec.mappingOptions, spec.maxTransferSize, spec.alignment);
        m_command->setMemoryDescriptor(m_descriptor);
    }
    ~HostFrame()
    {
        m_command->clearMemoryDescriptor();
        m_command->release();
        m_descriptor->complete();
        m_descriptor->release();
    }
    IODMACommand* command() const { return m_command; }

private:
    IOMemoryDescriptor* m_descriptor;
    IODMACommand* m_command;
};

// One line-mode transfer through the queue, to its completion.
void transfer(Board& board, const HostFrame& frame, uint32_t direction)
{
    Done done;
    board.onWorkLoop([&] {
        Request* request = board.gpdma()->getNewRequest();
        request->priority = 20;
        request->callback = &done;
        request->direction = direction;
        request->hostMemoryDMACommandPointer = frame.command();
        request->localMemoryBufferAddress = kHDBuffer1;
        request->transferMode = 1;
        request->lineLengthInWords = kLineBytes / 4;
        request->hostLineSkip = kRowBytes - kLineBytes;
        board.gpdma()->queueRequest(request);
    });
    board.waitFor([&] { return done.m_done.load(); });
}

IOMemoryDescriptor* taskRange(std::vector<uint8_t>& bytes, IODirection direction)
{
    return IOMemoryDescriptor::withAddressRange(reinterpret_cast<mach_vm_address_t>(bytes.data()), bytes.size(),
                                                direction, task::embedded());
}

void roundTrips(benchmark::State& state, Board& board, IOMemoryDescriptor* out, IOMemoryDescriptor* in)
{
    HostFrame toBoard(*board.gpdma(), out);
    HostFrame toHost(*board.gpdma(), in);
    for (auto _ : state) {
        transfer(board, toBoard, 0);
        transfer(board, toHost, 1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kLineBytes * kLines);
}

// The caller's pages, reached through the task-memory seam.
void GpdmaTaskFrameToBoardAndBack(benchmark::State& state)
{
    Board board;
    std::vector<uint8_t> frame(kRowBytes * kLines, 0x5A), back(kRowBytes * kLines);
    roundTrips(state, board, taskRange(frame, kIODirectionOut), taskRange(back, kIODirectionIn));
}
BENCHMARK(GpdmaTaskFrameToBoardAndBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// What playback pays per frame: the caller's frame described, prepared (wired), moved to the board and completed.
void GpdmaTaskFrameToBoardPreparedPerFrame(benchmark::State& state)
{
    Board board;
    std::vector<uint8_t> frame(kRowBytes * kLines, 0x5A);
    for (auto _ : state) {
        HostFrame toBoard(*board.gpdma(), taskRange(frame, kIODirectionOut));
        transfer(board, toBoard, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLineBytes * kLines);
}
BENCHMARK(GpdmaTaskFrameToBoardPreparedPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void MemcpyFrameToBoard(benchmark::State& state)
{
    Board board;
    std::vector<uint8_t> frame(kRowBytes * kLines, 0x5A);
    uint8_t* memory = board.box().boardMemory() + kHDBuffer1;
    for (auto _ : state) {
        for (size_t line = 0; line < kLines; ++line) {
            memcpy(memory + line * kLineBytes, &frame[line * kRowBytes], kLineBytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLineBytes * kLines);
}
BENCHMARK(MemcpyFrameToBoard)->Unit(benchmark::kMillisecond)->UseRealTime();

// Kernel buffers, as the capture ring is.
void GpdmaKernelFrameToBoardAndBack(benchmark::State& state)
{
    Board board;
    roundTrips(state, board, IOBufferMemoryDescriptor::withCapacity(kRowBytes * kLines, kIODirectionOut),
               IOBufferMemoryDescriptor::withCapacity(kRowBytes * kLines, kIODirectionIn));
}
BENCHMARK(GpdmaKernelFrameToBoardAndBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void MemcpyFrameToBoardAndBack(benchmark::State& state)
{
    Board board;
    std::vector<uint8_t> frame(kRowBytes * kLines, 0x5A), back(kRowBytes * kLines);
    uint8_t* memory = board.box().boardMemory() + kHDBuffer1;
    for (auto _ : state) {
        for (size_t line = 0; line < kLines; ++line) {
            memcpy(memory + line * kLineBytes, &frame[line * kRowBytes], kLineBytes);
        }
        for (size_t line = 0; line < kLines; ++line) {
            memcpy(&back[line * kRowBytes], memory + line * kLineBytes, kLineBytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kLineBytes * kLines);
}
BENCHMARK(MemcpyFrameToBoardAndBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both fields of a 10-bit 1080i frame in HD buffer 0, planned by the driver and run to their completion.
void scaleFrame(Board& board, VideoStandardEnum source, VideoStandardEnum destination, uint32_t destinationAddress)
{
    int last = -1;
    board.onWorkLoop([&] {
        for (uint8_t first : {1, 0}) {
            const ScalerInterface::PrepareScalerRequestInfo info = {
                first, kAspectRatioConversionLetterbox, 2, source, kVideoFormatYUV10BitB, 1920, 1080, kHDBuffer0,
                destination, kVideoFormatYUV10BitB, destinationAddress + (first ? 0u : kSecondFieldOffset)};
            ScalerInterface::ScalerRequest request;
            VideoDMALineModeEnum lineMode;
            bool secondField;
            board.scaler()->prepareScalerRequest(info, &request, &lineMode, &secondField);
            last = board.scaler()->queueScalerRequest(request);
        }
    });
    board.waitFor([&] {
        bool done = false;
        board.onWorkLoop([&] { done = board.scaler()->isRequestDone(last); });
        return done;
    });
}

void storeBars(Board& board)
{
    const std::vector<uint8_t> bars = Emulator::packPicture(Emulator::Picture::bars(1920, 1080), 3);
    memcpy(board.box().boardMemory() + kHDBuffer0, bars.data(), bars.size());
}

void Scaler1080iFrameToNtsc(benchmark::State& state)
{
    Board board;
    storeBars(board);
    for (auto _ : state) {
        scaleFrame(board, kVideoStandard1080i5994, kVideoStandardNTSC, 59788800);
    }
}
BENCHMARK(Scaler1080iFrameToNtsc)->Unit(benchmark::kMillisecond)->UseRealTime();

void Scaler1080iFrameCopy(benchmark::State& state)
{
    Board board;
    storeBars(board);
    for (auto _ : state) {
        scaleFrame(board, kVideoStandard1080i50, kVideoStandard1080i50, kHDBuffer1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLineBytes * kLines);
}
BENCHMARK(Scaler1080iFrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline of the scaler: the frame's bytes copied once.
void MemcpyFrame(benchmark::State& state)
{
    Board board;
    uint8_t* memory = board.box().boardMemory();
    for (auto _ : state) {
        memcpy(memory + kHDBuffer1, memory + kHDBuffer0, kLineBytes * kLines);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLineBytes * kLines);
}
BENCHMARK(MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
