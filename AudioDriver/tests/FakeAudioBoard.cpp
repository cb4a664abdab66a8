// The kernel side of the audio driver tests: a fake board with its audio nub, audio DMA engines on machine time
// and a general-purpose DMA that copies whole blocks.
#include "FakeAudioBoard.h"

#include <DriverHelpers/AudioNub.h>

#include "FakeBoardHost.h"
#include "FakeVideoInputController.h"

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOKernel.h>
#include <Machine/Clock.h>
#include <libkern/c++/OSString.h>

#include <string.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

using namespace com_velnor_kdt_DriverHelpers;

namespace FakeAudioBoard {

namespace {

// Simulates the audio board inside one process: a single Board holds the memory, the clock, the
// DMA engines and the controllers, and the nub hands the driver pointers into it. The driver
// leaves block addresses and copy requests with the DMA fakes. advance() then steps machine time
// from one deadline to the next, moves the data and raises the interrupts to which the driver
// responds. start() has to come before the other calls that touch the board, and stop() destroys
// it. Captured blocks hold a computed pattern, and played blocks are collected for the tests to
// compare.
constexpr uint32_t kBlockBytes = kChannels * kBlockFrames * 4;
constexpr uint32_t kPlaybackCount = 22;
constexpr uint32_t kCaptureCount = 10;
// Capture blocks follow the playback blocks. A block is 16 * 512 * 4 = 32768 bytes, so capture
// starts at 22 * 32768 = 720896 and the whole board takes 32 * 32768 = 1048576 bytes.
constexpr uint32_t kCaptureBase = kPlaybackCount * kBlockBytes;
constexpr uint32_t kBoardSize = (kPlaybackCount + kCaptureCount) * kBlockBytes;
constexpr uint64_t kTickNanoseconds = 4170000;  // four ticks per vertical sync
// Counted from the moment advance() finds requests waiting, not from when each was sent; whatever
// is queued by then ends together.
constexpr uint64_t kTransferNanoseconds = 50000;
// Marks an empty command slot and a buffer that does not exist. Zero cannot do this job, since it
// is the address of the first playback block.
constexpr uint32_t kNoCommand = 0xFFFFFFFF;

class Clock : public ClockInterface {
public:
    uint64_t getClockValue() const override { return value; }
    uint64_t getClockScale() const override { return 10000000; }
    uint32_t getHardwareClockValue() const override { return value; }
    uint32_t getHardwareClocksPerVsync(const VideoStandardEnum&) const override { return 4; }
    std::atomic<uint32_t> value{0};
};

class AudioInput : public AudioInputInterface {
public:
    // Block timing assumes this one rate: 512 frames at 48 kHz last 10.666667 ms, which is
    // kBlockNanoseconds.
    bool isAudioSamplingRateSupported(AudioSamplingRateEnum rate) override { return rate == kAudioSamplingRate48kHz; }
    bool setAudioSamplingRate(AudioSamplingRateEnum rate) override { return rate == kAudioSamplingRate48kHz; }
    int getNumberOfChannels() const override { return kChannels; }
    bool startAudioSynchronously() override { return true; }
    void muteAllChannels() override { muted = true; }
    void unMuteAllChannels() override { muted = false; }
    std::atomic<bool> muted{false};
};

class AudioOutput : public AudioOutputInterface {
public:
    bool isAudioSamplingRateSupported(AudioSamplingRateEnum rate) override { return rate == kAudioSamplingRate48kHz; }
    bool setAudioSamplingRate(AudioSamplingRateEnum rate) override { return rate == kAudioSamplingRate48kHz; }
    int getNumberOfChannels() const override { return kChannels; }
    void muteAllChannels() override { muted = true; }
    void unMuteAllChannels() override { muted = false; }
    void clearLocalBuffers() override {}
    // Starts muted, unlike the input, so outputsMuted() stays true until something unmutes the
    // output.
    std::atomic<bool> muted{true};
};

// Only the audio buffers exist; video and flash report zero counts and sizes, and kNoCommand as
// address. The offsets returned are relative to BoardMemory, and the DMA fakes add them to its
// base pointer.
class MemoryManager : public MemoryManagerInterface {
public:
    uint32_t getHDVideoBufferCount() const override { return 0; }
    uint32_t getHDVideoBufferSize() const override { return 0; }
    uint32_t getHDVideoBuffer(uint32_t) const override { return kNoCommand; }
    uint32_t getMainVideoBufferCount() const override { return 0; }
    uint32_t getMainVideoBufferSize() const override { return 0; }
    uint32_t getMainVideoBuffer(uint32_t) const override { return kNoCommand; }
    uint32_t getSecondaryVideoBufferCount() const override { return 0; }
    uint32_t getSecondaryVideoBufferSize() const override { return 0; }
    uint32_t getSecondaryVideoBuffer(uint32_t) const override { return kNoCommand; }
    uint32_t getAudioPlaybackBufferCount() const override { return kPlaybackCount; }
    uint32_t getAudioPlaybackBufferSize() const override { return kBlockBytes; }
    uint32_t getAudioPlaybackBuffer(uint32_t i) const override { return i < kPlaybackCount ? i * kBlockBytes : kNoCommand; }
    uint32_t getAudioCaptureBufferCount() const override { return kCaptureCount; }
    uint32_t getAudioCaptureBufferSize() const override { return kBlockBytes; }
    uint32_t getAudioCaptureBuffer(uint32_t i) const override
    {
        // Index 9, the last, gives 720896 + 9 * 32768 = 1015808, and that block ends exactly at
        // kBoardSize. Larger indexes get kNoCommand.
        return i < kCaptureCount ? kCaptureBase + i * kBlockBytes : kNoCommand;
    }
    uint32_t getNandFlashEmulatorBuffer() const override { return kNoCommand; }
    uint32_t getNandFlashEmulatorSize() const override { return 0; }
    uint32_t getNandFlashSize() const override { return 0; }
    uint32_t getCodecVideoBufferCount() const override { return 0; }
    uint32_t getCodecVideoBufferSize() const override { return 0; }
    uint32_t getCodecVideoBuffer(uint32_t) const override { return kNoCommand; }
    uint32_t getCodecScaledVideoBufferCount() const override { return 0; }
    uint32_t getCodecScaledVideoBufferSize() const override { return 0; }
    uint32_t getCodecScaledVideoBuffer(uint32_t) const override { return kNoCommand; }
};

class VideoOutput : public VideoOutputControllerInterface {
public:
    const VideoOutputInformation* getVideoOutputInfo() const override { return nullptr; }
    int getBufferVideoModeCount() const override { return 0; }
    bool setPreviewVideoMode(VideoMode) override { return true; }
    VideoMode getBufferVideoModeInfo(int) const override { return g_invalidVideoMode; }
    void setBufferVideoMode(int) override {}
    VideoMode getBufferVideoMode() const override { return g_invalidVideoMode; }
    VideoMode getMainVideoMode() const override { return {kVideoStandard1080i5994, kVideoFormatYUV8BitA}; }
    VideoMode getSecondaryVideoMode() const override { return g_invalidVideoMode; }
    // There is one slot, so a later registration replaces the earlier one. The context is handed
    // back unchanged on each call.
    void registerStartOfVideoCallBack(void (*function)(void*), void* context) override
    {
        callback = function;
        callbackContext = context;
    }
    void startOfVideo() override
    {
        if (callback) {
            callback(callbackContext);
        }
    }
    bool enableOutputs(bool) override { return true; }
    int getNumberOfPreparedBuffers() override { return prepared; }
    void setNumberOfPreparedBuffers(int count) override { prepared = count; }
    void (*callback)(void*) = nullptr;
    void* callbackContext = nullptr;
    std::atomic<int> prepared{0};
};

// Offers no modes and reports no input standard; the failing getters leave their output arguments
// untouched. The genlock, time stamp and capture state that the tests use lives in the base class.
class VideoInput : public FakeVideoInputController {
public:
    int getNumberOfModes() const override { return 0; }
    IOReturn getModeDescriptor(int, VideoMode*) const override { return kIOReturnError; }
    IOReturn setVideoMode(int) override { return kIOReturnSuccess; }
    IOReturn getVideoInputStandard(VideoStandardEnum*) const override { return kIOReturnError; }
    uint8_t getPulldownRemovalStartOffset() const override { return 0; }
    bool isVaricamFlagValid() const override { return false; }
};

struct BoardMemory {
    // Zero-filled, so a playback block the driver has not written yet plays as silence.
    BoardMemory() : bytes(static_cast<uint8_t*>(calloc(kBoardSize, 1))) {}
    ~BoardMemory() { free(bytes); }
    uint8_t* bytes;
};

// One block per command; the block ends a block period after the board's block clock says.
class ReadDMA : public AudioReadDMAInterface {
public:
    void enable(bool on) override { enabled = on; }
    // Holds one address at a time: a second command before the block ends replaces the first,
    // though both are counted. The length is ignored because playBlock() always takes a whole
    // block.
    void sendReadCommand(uint32_t address, uint32_t, bool) override
    {
        pending = address;
        ++commands;
    }
    std::atomic<bool> enabled{false};
    std::atomic<uint32_t> pending{kNoCommand};
    std::atomic<int> commands{0};
};

class WriteDMA : public AudioWriteDMAInterface {
public:
    explicit WriteDMA(const Clock& clock) : m_clock(clock) {}
    void enable(bool on) override { enabled = on; }
    void sendWriteCommand(uint32_t address, uint32_t, bool) override
    {
        // The old count is tested, so only the very first command records the tick; later ones
        // leave firstTick alone.
        if (commands++ == 0) {
            firstTick = m_clock.value.load();
        }
        pending = address;
    }
    // Gives the tick at which the latest block ended. captureBlock() stores it before it raises
    // the interrupt, so the handler reads the stamp of its own block.
    bool getTimeStamp(uint32_t* timeStamp) override
    {
        *timeStamp = stamp;
        return true;
    }
    std::atomic<bool> enabled{false};
    std::atomic<uint32_t> pending{kNoCommand};
    std::atomic<uint32_t> stamp{0};
    std::atomic<int> commands{0};
    std::atomic<uint32_t> firstTick{0};

private:
    const Clock& m_clock;
};

// Copies the whole block when the transfer ends, as a bus master reading or writing host memory would.
class GPDMA : public GeneralPurposeDMAInterface {
public:
    explicit GPDMA(BoardMemory& memory) : m_memory(memory) { init(50); }
    DMACommandSpecification getDMACommandSpecification() const override
    {
        return {IODMACommand::OutputHost64, 64, 0, IODMACommand::kMapped, 0, 1};
    }
    bool sendRequestToGpdma(const GeneralPurposeDMARequest* request) override
    {
        // Keeps the command object alive while the request waits, even if the driver drops its own
        // reference; finishOne() gives this reference back. The memory behind the command is not
        // retained here, which is how a transfer can outlast it.
        request->hostMemoryDMACommandPointer->retain();
        inFlight.push_back(*request);
        return true;
    }
    // One transfer ends: false when none is in flight.
    bool finishOne()
    {
        if (inFlight.empty()) {
            return false;
        }
        // Copied before the pop, since a reference to the front element would dangle after it.
        // Popping first also means that a request sent during completion joins a queue that no
        // longer holds this one.
        const GeneralPurposeDMARequest request = inFlight.front();
        inFlight.pop_front();
        IODMACommand* command = request.hostMemoryDMACommandPointer;
        auto* host = const_cast<IOMemoryDescriptor*>(command->getMemoryDescriptor());
        // The command no longer has a memory descriptor, so there is nothing to copy to or from.
        // The event is counted for transfersAfterFree(), and the request still completes below.
        if (!host) {
            ++afterFree;
        } else if (request.direction == 0) {
            // Direction 0 moves host memory to the board, the way playback data travels; any other
            // value moves board memory to the host. The length comes from the host descriptor.
            host->readBytes(0, m_memory.bytes + request.localMemoryBufferAddress, host->getLength());
        } else {
            host->writeBytes(0, m_memory.bytes + request.localMemoryBufferAddress, host->getLength());
        }
        command->release();
        currentRequestProcessed(false);
        return true;
    }
    // Has no lock of its own: advance() looks at it after the machine has gone idle, and
    // finishOne() runs inside the gate.
    std::deque<GeneralPurposeDMARequest> inFlight;
    std::atomic<bool> held{false};
    std::atomic<int> afterFree{0};

private:
    BoardMemory& m_memory;
};

// The order of members matters: writeDma and gpDma keep references to clock and memory, which must
// be constructed before them and destroyed after them.
struct Board {
    BoardMemory memory;
    Clock clock;
    AudioInput input;
    AudioOutput output;
    MemoryManager memoryManager;
    VideoOutput videoOutput;
    VideoInput videoInput;
    FakeExclusiveAccess token;
    ReadDMA readDma;
    WriteDMA writeDma{clock};
    GPDMA gpDma{memory};
    std::mutex playedLock;
    std::vector<int32_t> played;
    // Runs on across blocks, and stands still when a block period passes without a capture
    // command. The captured pattern therefore has no gap even if the driver skips a period.
    uint64_t captureFrame = 0;
    FakeBoardHost::BoardRun run;
    // Absolute deadlines in machine time. Each moves on by its own period when it is served, so
    // the extra time advance() may add at its end does not shift the schedule.
    Machine::Time nextBlock = 0;
    Machine::Time nextTick = 0;
    bool removed = false;
};

// Set from start() to stop(). The nub's getters and the functions below dereference it without a
// check.
std::unique_ptr<Board> g_board;

}  // namespace

class FakeAudioNub : public com_velnor_kdt_AudioNub {
    OSDeclareDefaultStructors(FakeAudioNub)

public:
    AudioInputInterface* getAudioInputInterfacePointer() const override { return &g_board->input; }
    AudioOutputInterface* getAudioOutputInterfacePointer() const override { return &g_board->output; }
    AudioWriteDMAInterface* getAudioWriteDMAInterfacePointer() const override { return &g_board->writeDma; }
    AudioReadDMAInterface* getAudioReadDMAInterfacePointer() const override { return &g_board->readDma; }
    MemoryManagerInterface* getMemoryManagerInterfacePointer() const override { return &g_board->memoryManager; }
    GeneralPurposeDMAInterface* getGeneralPurposeDMAInterface() const override { return &g_board->gpDma; }
    VideoOutputControllerInterface* getVideoOutputControllerInterface() const override
    {
        return &g_board->videoOutput;
    }
    VideoInputControllerInterface* getVideoInputControllerInterface() const override { return &g_board->videoInput; }
    ClockInterface* getClockInterface() const override { return &g_board->clock; }
    GPIOAccessInterface* getGPIOInterface() const override { return nullptr; }
    ExclusiveAccessInterface* getExclusiveAccessInterface() const override { return &g_board->token; }
};

OSDefineMetaClassAndStructors(FakeAudioNub, com_velnor_kdt_AudioNub)

namespace {

void tickGated()
{
    // The count goes up before the dispatch, so that handlers already see the new tick.
    ++g_board->clock.value;
    g_board->clock.dispatchSecondaryInterrupt();
}

void transfersGated()
{
    // The hold is tested before each transfer, so setting it stops the pass between two requests.
    // A request sent by a completion is finished in the same pass.
    while (!g_board->gpDma.held && g_board->gpDma.finishOne()) {
    }
}

// The filter's phase here, the action's on the work loop.
void interrupt(InterruptDispatcher& dispatcher)
{
    dispatcher.dispatchPrimaryInterrupt();
    g_board->run.gate()->runInGate([&] { dispatcher.dispatchSecondaryInterrupt(); });
}

void playBlock(Board& board)
{
    // Taking the address and emptying the slot is one step. The slot is free before the interrupt,
    // so a command sent by the handler waits there for the next block.
    const uint32_t address = board.readDma.pending.exchange(kNoCommand);
    if (address == kNoCommand) {
        return;
    }
    {
        // The lock covers only the copy and is gone before the interrupt, so the driver's handlers
        // never run with it held.
        std::lock_guard<std::mutex> lock(board.playedLock);
        const auto* words = reinterpret_cast<const int32_t*>(board.memory.bytes + address);
        board.played.insert(board.played.end(), words, words + kChannels * kBlockFrames);
    }
    interrupt(board.readDma);
}

void captureBlock(Board& board)
{
    const uint32_t address = board.writeDma.pending.exchange(kNoCommand);
    if (address == kNoCommand) {
        return;
    }
    auto* words = reinterpret_cast<int32_t*>(board.memory.bytes + address);
    // The channels are interleaved: frame 2, channel 3 lands in word 2 * 16 + 3 = 35. captureFrame
    // moves on with the loop and carries over to the next block.
    for (uint32_t frame = 0; frame < kBlockFrames; ++frame, ++board.captureFrame) {
        for (uint32_t channel = 0; channel < kChannels; ++channel) {
            words[frame * kChannels + channel] = inputSample(board.captureFrame, channel);
        }
    }
    board.writeDma.stamp = board.clock.value.load();
    interrupt(board.writeDma);
}

}  // namespace

// Gives each channel its own range of 4096 values, so a word tells both its channel and its frame
// modulo 4096 (8 blocks). Frame 1 on channel 2 gives 256 + 2097152 - 134217728 = -132120320. With
// 16 channels the results stay between -134217728 and -117440768, so a captured sample is never
// zero and can't be mistaken for cleared memory.
int32_t inputSample(uint64_t frame, uint32_t channel)
{
    // The low byte stays clear: the board's words carry 24 significant bits.
    return int32_t(((frame % 4096) * 256 + channel * 4096 * 256) - (8 << 24)) & int32_t(0xFFFFFF00);
}

void start(const char* productName)
{
    // The board must exist before the nub is published, since a matching driver calls the nub's
    // getters, and those read g_board. The deadlines are set before publishing too.
    g_board = std::make_unique<Board>();
    g_board->run.begin(false);
    const Machine::Time now = Machine::Clock::get().now();
    g_board->nextBlock = now + kBlockNanoseconds;
    g_board->nextTick = now + kTickNanoseconds;
    g_board->run.publish(new FakeAudioNub, productName);
}

int stop()
{
    // The kernel side ends while the board still exists, because its objects hold pointers into
    // it. The count is kept in a local since run is destroyed with the board.
    const int leaked = g_board->run.end();
    g_board.reset();
    return leaked;
}

// Steps to the next board event (tick, block, transfers) and lets the machine settle after each.
void advance(uint64_t nanoseconds)
{
    Machine::Clock& clock = Machine::Clock::get();
    const Machine::Time end = clock.now() + nanoseconds;
    Board& board = *g_board;
    // The board's state is read only once the drivers' threads are done with what came before.
    clock.waitUntilIdle();
    for (;;) {
        const Machine::Time next = std::min({board.nextBlock, board.nextTick, end});
        const Machine::Time transfersAt = clock.now() + kTransferNanoseconds;
        // A transfer due no later than the next event goes first, ties included. The loop then
        // starts over, as the completion may have led the driver to send more.
        if (!board.gpDma.inFlight.empty() && !board.gpDma.held && transfersAt <= next) {
            clock.advanceTo(transfersAt);
            board.run.gate()->runInGate([] { transfersGated(); });
            clock.waitUntilIdle();
            continue;
        }
        clock.advanceTo(next);
        // Once the box is removed, neither deadline can match next any more. If next was a block
        // or tick, this pass does nothing and the following one goes straight to end.
        if (board.removed) {
            board.nextTick = board.nextBlock = Machine::kForever;
        }
        // Both are decided before either deadline moves, so a tick and a block due at the same
        // instant are both served. The tick goes first, and the block's capture stamp includes it.
        const bool tick = next == board.nextTick;
        const bool block = next == board.nextBlock;
        if (tick) {
            board.nextTick += kTickNanoseconds;
            board.run.gate()->runInGate([] { tickGated(); });
        }
        if (block) {
            board.nextBlock += kBlockNanoseconds;
            playBlock(board);
            captureBlock(board);
        }
        clock.waitUntilIdle();
        // Leaves only on a pass that reaches end with nothing due. For advance(kBlockNanoseconds)
        // right after start(), ticks come at 4170000 and 8340000 and the block exactly at end; the
        // pass after that block breaks.
        if (!tick && !block && next == end) {
            break;
        }
    }
    // Transfers still running end too, so that a driver stopped next finds none outstanding.
    while (!board.gpDma.inFlight.empty() && !board.gpDma.held) {
        clock.advanceTo(clock.now() + kTransferNanoseconds);
        board.run.gate()->runInGate([] { transfersGated(); });
        clock.waitUntilIdle();
    }
}

std::vector<int32_t> played()
{
    // Returns a copy made under the lock, so the caller's vector does not change as more blocks
    // are played.
    std::lock_guard<std::mutex> lock(g_board->playedLock);
    return g_board->played;
}

int readCommands() { return g_board->readDma.commands; }
int writeCommands() { return g_board->writeDma.commands; }
// Reads 0 until a capture command has been sent, and also when the first one came before the first
// tick; writeCommands() tells the two apart.
uint32_t firstCaptureTick() { return g_board->writeDma.firstTick; }
void setGenlocked(bool locked) { g_board->videoInput.genlocked = locked; }
void setPreparedVideoBuffers(int count) { g_board->videoOutput.prepared = count; }

void startOfVideo()
{
    // Runs the registered callback inside the gate, as the board's tick and transfer handlers do.
    g_board->run.gate()->runInGate([] { g_board->videoOutput.startOfVideo(); });
}

// Letting go only clears the flag; the queued transfers end when advance() next runs.
void holdTransfers(bool hold) { g_board->gpDma.held = hold; }
int transfersAfterFree() { return g_board->gpDma.afterFree; }
uint32_t firstAudioTimeStamp() { return g_board->videoInput.firstAudio; }
bool captureRunning() { return g_board->videoInput.captureRunning; }
bool outputsMuted() { return g_board->output.muted; }
bool inputsMuted() { return g_board->input.muted; }
bool takeAudioToken(const void* owner) { return g_board->token.take(owner); }
bool releaseAudioToken(const void* owner) { return g_board->token.release(owner); }

void removeBox()
{
    // Set before the nub is terminated, so that the steps below bring no more ticks or blocks,
    // only transfers.
    g_board->removed = true;
    std::atomic<bool> done{false};
    // Termination is synchronous and blocks its caller, while a stopping driver may need machine
    // time to pass. It therefore runs on its own thread and this one keeps the clock moving.
    std::thread remover([&] {
        g_board->run.nub()->terminate(kIOServiceSynchronous);
        IOKernel::waitQuiet();
        done = true;
    });
    // Transfers held until the box is going: those in flight then end while the driver stops.
    Machine::Clock::get().waitUntilIdle();
    holdTransfers(false);
    // Bounds the wait to 1000 block periods, about 10.7 seconds of machine time. The join comes
    // after it in any case, because the thread uses done by reference.
    for (int step = 0; step < 1000 && !done; ++step) {
        advance(kBlockNanoseconds);
    }
    remover.join();
}

}  // namespace FakeAudioBoard
