// The kernel side of the video input driver tests: a fake board with its video input nub and fake engines.
#include "FakeCaptureBoard.h"

#include <DriverHelpers/VideoInputDevice.h>

#include "FakeBoardHost.h"
#include "FakeVideoInputController.h"

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOKernel.h>
#include <Machine/Clock.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace com_velnor_kdt_DriverHelpers;

namespace FakeCaptureBoard {

namespace {

// Stands in for the hardware under the capture driver and lets the tests decide when time passes.
// A tick advances the clock; each time the clock reaches a multiple of the sync period, the input
// stamps the next frame number into board memory at the last address the driver asked for and
// raises the write interrupt. The scaler and the DMA engine then carry that number on towards the
// host ring. All engines live in one Board, which exists from start() to stop() and is reached
// through a single global pointer.
constexpr uint32_t kHDSize = 5529600;
constexpr uint32_t kSecondarySize = 1 << 20;
// Room for twelve large buffers and then three small ones, 12 * 5529600 + 3 * 1048576 = 69500928
// bytes. The offsets given out by MemoryManager must stay below this, since the engines index the
// memory without checking.
constexpr uint32_t kBoardSize = 12 * kHDSize + 3 * kSecondarySize;

// The position in this table is the mode number that user space passes in, so the order has to
// match the kMode constants. The RGB entry is there to be refused: the write DMA below does not
// support that format.
const VideoMode kModes[kModeCount] = {{kVideoStandard720p5994, kVideoFormatYUV8BitA},
                                      {kVideoStandard1080i5994, kVideoFormatYUV8BitA},
                                      {kVideoStandardNTSC, kVideoFormatYUV8BitA},
                                      {kVideoStandard1080i5994, kVideoFormatRGB},
                                      {kVideoStandard720p5994, kVideoFormatYUV10BitB}};

// One clock serves as both the time base and the hardware clock, with a scale of 1, so stamps and
// clock readings can be compared directly.
class Clock : public ClockInterface {
public:
    uint64_t getClockValue() const override { return value; }
    uint64_t getClockScale() const override { return 1; }
    uint32_t getHardwareClockValue() const override { return value; }
    uint32_t getHardwareClocksPerVsync(const VideoStandardEnum&) const override { return kClocksPerVsync; }
    // Atomic because the tests read it through hardwareClock() without going through the gate.
    std::atomic<uint32_t> value{1000};
};

class InputController : public FakeVideoInputController {
public:
    int getNumberOfModes() const override { return kModeCount; }
    IOReturn getModeDescriptor(int index, VideoMode* mode) const override
    {
        // An index outside the table leaves *mode untouched, so callers must look at the result
        // before they use it.
        if (index < 0 || index >= int(kModeCount)) {
            return kIOReturnError;
        }
        *mode = kModes[index];
        return kIOReturnSuccess;
    }
    IOReturn setVideoMode(int index) override
    {
        // Kept as an index into kModes, which both the input standard and the sync handling look
        // up without a check. It therefore has to be a number that getModeDescriptor() accepts.
        mode = index;
        return kIOReturnSuccess;
    }
    IOReturn getVideoInputStandard(VideoStandardEnum* standard) const override
    {
        *standard = inputMode == kNoInputStandard ? kVideoStandardNone
                                                  : kModes[inputMode >= 0 ? inputMode : mode].standard;
        return kIOReturnSuccess;
    }
    uint8_t getPulldownRemovalStartOffset() const override { return 3; }
    bool isVaricamFlagValid() const override { return true; }

    int mode = 0;
    // Three cases: kNoInputStandard reports no standard, another value from 0 up fixes the input
    // to that mode, and -1 lets the input follow the captured mode. With inputMode 1 and mode 0
    // the input is 1080i while 720p is captured, so scaling is needed.
    int inputMode = -1;
};

// Remembers the preview mode and otherwise reports an output with no buffers and no modes of its
// own. The main mode is whatever preview was last set.
class OutputController : public VideoOutputControllerInterface {
public:
    const VideoOutputInformation* getVideoOutputInfo() const override { return nullptr; }
    int getBufferVideoModeCount() const override { return 0; }
    bool setPreviewVideoMode(VideoMode mode) override
    {
        preview = mode;
        return true;
    }
    VideoMode getBufferVideoModeInfo(int) const override { return g_invalidVideoMode; }
    void setBufferVideoMode(int) override {}
    VideoMode getBufferVideoMode() const override { return g_invalidVideoMode; }
    VideoMode getMainVideoMode() const override { return preview; }
    VideoMode getSecondaryVideoMode() const override { return {kVideoStandardNTSC, kVideoFormatYUV8BitA}; }
    void registerStartOfVideoCallBack(void (*)(void*), void*) override {}
    void startOfVideo() override {}
    bool enableOutputs(bool) override { return true; }
    int getNumberOfPreparedBuffers() override { return 0; }
    void setNumberOfPreparedBuffers(int) override {}

    VideoMode preview = g_invalidVideoMode;
};

// Hands out offsets into board memory. Zero is a valid offset, that of the first large buffer, so
// 0xFFFFFFFF stands for "no such buffer".
class MemoryManager : public MemoryManagerInterface {
public:
    uint32_t getHDVideoBufferCount() const override { return 8; }
    uint32_t getHDVideoBufferSize() const override { return kHDSize; }
    uint32_t getHDVideoBuffer(uint32_t i) const override { return i < 8 ? i * kHDSize : 0xFFFFFFFF; }
    uint32_t getMainVideoBufferCount() const override { return 0; }
    uint32_t getMainVideoBufferSize() const override { return 0; }
    uint32_t getMainVideoBuffer(uint32_t) const override { return 0xFFFFFFFF; }
    uint32_t getSecondaryVideoBufferCount() const override { return 3; }
    uint32_t getSecondaryVideoBufferSize() const override { return kSecondarySize; }
    uint32_t getSecondaryVideoBuffer(uint32_t i) const override
    {
        // The small buffers start after the space of twelve large ones, at 66355200, although only
        // eight large ones are given out. The last starts at 68452352 and ends exactly at
        // kBoardSize.
        return i < 3 ? 12 * kHDSize + i * kSecondarySize : 0xFFFFFFFF;
    }
    uint32_t getAudioPlaybackBufferCount() const override { return 0; }
    uint32_t getAudioPlaybackBufferSize() const override { return 0; }
    uint32_t getAudioPlaybackBuffer(uint32_t) const override { return 0xFFFFFFFF; }
    uint32_t getAudioCaptureBufferCount() const override { return 0; }
    uint32_t getAudioCaptureBufferSize() const override { return 0; }
    uint32_t getAudioCaptureBuffer(uint32_t) const override { return 0xFFFFFFFF; }
    uint32_t getNandFlashEmulatorBuffer() const override { return 0xFFFFFFFF; }
    uint32_t getNandFlashEmulatorSize() const override { return 0; }
    uint32_t getNandFlashSize() const override { return 0; }
    uint32_t getCodecVideoBufferCount() const override { return 0; }
    uint32_t getCodecVideoBufferSize() const override { return 0; }
    uint32_t getCodecVideoBuffer(uint32_t) const override { return 0xFFFFFFFF; }
    uint32_t getCodecScaledVideoBufferCount() const override { return 0; }
    uint32_t getCodecScaledVideoBufferSize() const override { return 0; }
    uint32_t getCodecScaledVideoBuffer(uint32_t) const override { return 0xFFFFFFFF; }
};

// Board memory, filled by the input and read by the general-purpose DMA.
struct BoardMemory {
    // Zeroed, so a buffer the input never wrote to reads as frame 0. Real frame numbers start at
    // 1.
    BoardMemory() : bytes(static_cast<uint8_t*>(calloc(kBoardSize, 1))) {}
    ~BoardMemory() { free(bytes); }
    uint8_t* bytes;
};

// Copies line by line into the host descriptor, as the engine's line mode does; completes on the next tick.
class GPDMA : public GeneralPurposeDMAInterface {
public:
    explicit GPDMA(BoardMemory& memory) : m_memory(memory) { init(16); }
    DMACommandSpecification getDMACommandSpecification() const override
    {
        return {IODMACommand::OutputHost64, 64, 0, IODMACommand::kMapped, 0, 1};
    }
    bool sendRequestToGpdma(const GeneralPurposeDMARequest* request) override
    {
        auto* host = const_cast<IOMemoryDescriptor*>(request->hostMemoryDMACommandPointer->getMemoryDescriptor());
        // The length is given in 32-bit words; 856 words make the 3424 bytes of a 10-bit 720p
        // line.
        const uint32_t line = request->lineLengthInWords * 4u;
        uint32_t board = request->localMemoryBufferAddress;
        // Lines are packed on the board but spaced out in the host buffer. With 3424 bytes and a
        // skip of 32 the host offsets are 0, 3456, 6912 and the board offsets 0, 3424, 6848. The
        // copy ends when no whole line fits any more, so the length of the host descriptor sets
        // the number of lines. Without a descriptor nothing is copied, yet the request still
        // counts as sent.
        for (uint64_t offset = 0; host && offset + line <= host->getLength();
             offset += line + request->hostLineSkip, board += line) {
            host->writeBytes(offset, m_memory.bytes + board, line);
        }
        ++busy;
        return true;
    }
    void completeAll()
    {
        while (busy > 0) {
            // Counted down before the completion is reported: if that report sends another
            // request, busy goes up again and the loop finishes that one too.
            --busy;
            currentRequestProcessed(false);
        }
    }
    int busy = 0;

private:
    BoardMemory& m_memory;
};

class WriteDMA : public VideoWriteDMAInterface {
public:
    void enable(bool on) override { enabled = on; }
    // This refusal is what makes setting the RGB mode fail.
    bool isVideoFormatSupported(VideoFormatEnum format) const override { return format != kVideoFormatRGB; }
    bool setVideoFormat(VideoFormatEnum) override { return true; }
    uint32_t getVideoFieldIndicator() const override { return field; }
    // Only the newest address is kept. The input uses it at the next sync, so a second command
    // before then replaces the first.
    void sendWriteCommand(uint32_t address, VideoDMALineModeEnum, int) override { lastAddress = address; }
    void getTimeStamp(uint32_t* timeStamp) override { *timeStamp = stamp; }

    // Recorded for the tests only; the input goes by lastAddress, not by this. Atomic because the
    // tests read it outside the gate.
    std::atomic<bool> enabled{false};
    uint32_t field = 0;
    uint32_t stamp = 0;
    uint32_t lastAddress = 0xFFFFFFFF;
};

class ReadDMA : public VideoReadDMAInterface {
public:
    void enable(bool) override {}
    bool isVideoFormatSupported(VideoFormatEnum) const override { return true; }
    bool setVideoFormat(VideoFormatEnum) override { return true; }
    void setStillMode(VideoOutputStillModeEnum) override {}
    void setStillModeAndVideoFormat(VideoOutputStillModeEnum, VideoFormatEnum) override {}
    // Counts the preview's reads instead of performing them, which is enough for the tests to see
    // that a preview is running.
    void sendReadCommand(uint32_t, VideoDMALineModeEnum) override { ++commands; }
    void forceDmaColor(bool) override {}
    void sendAsynchReadCommand(uint32_t, VideoFormatEnum, VideoDMALineModeEnum, VideoFieldEnum) override {}
    std::atomic<int> commands{0};
};

class Scaler : public ScalerInterface {
public:
    explicit Scaler(BoardMemory& board) : memory(board) {}
    bool isSourceFormatSupported(VideoFormatEnum) const override { return true; }
    bool isDestinationFormatSupported(VideoFormatEnum) const override { return true; }
    bool prepareScalerRequest(const PrepareScalerRequestInfo& info, ScalerRequest* request,
                              VideoDMALineModeEnum* lineMode, bool* secondFieldNeeded) override
    {
        request->sourceAddress = info.sourceAddress;
        request->destinationAddress = info.destinationAddress;
        *lineMode = kVideoDMALineModeProgressive;
        *secondFieldNeeded = false;
        // Any conversion is accepted, as a single progressive pass. Only the two addresses are
        // filled in; the rest of the request stays as the caller had it.
        return true;
    }
    int queueClearRequest(uint16_t, uint16_t, VideoFormatEnum, uint32_t) override { return m_next++; }
    // Moves the frame number along, so a scaled frame still tells which input frame it came from.
    int queueScalerRequest(const ScalerRequest& request) override
    {
        // Only the four bytes of the frame number are moved, no picture is scaled. memmove keeps
        // this correct even if source and destination overlap.
        memmove(memory.bytes + request.destinationAddress, memory.bytes + request.sourceAddress, sizeof(uint32_t));
        ++scaled;
        return m_next++;
    }
    // The request number does not matter: either all requests are done as soon as they are queued,
    // or, with neverDone set, none ever is.
    bool isRequestDone(int) const override { return !neverDone; }
    std::atomic<bool> neverDone{false};
    std::atomic<int> scaled{0};
    BoardMemory& memory;

private:
    int m_next = 0;
};

class Timecode : public TimecodeCaptureControllerInterface {
public:
    void getData(TimecodeData* data) override
    {
        memset(data, 0, sizeof(*data));
        // The same number that was written into the picture, so a test can tell whether a frame
        // was delivered with its own timecode.
        data->timecode0 = frame;
        data->isTimecode0Valid = 1;
    }
    uint32_t frame = 0;
};

// memory comes first because gpDma and scaler take a reference to it when they are built. Members
// are destroyed in reverse order, so it also outlives them.
struct Board {
    BoardMemory memory;
    Clock clock;
    InputController input;
    OutputController output;
    MemoryManager memoryManager;
    GPDMA gpDma{memory};
    WriteDMA writeDma;
    ReadDMA mainRead;
    ReadDMA secondaryRead;
    Scaler scaler{memory};
    FakeExclusiveAccess token;
    Timecode timecode;
    uint32_t frameNumber = 0;
    FakeBoardHost::BoardRun run;
};

std::unique_ptr<Board> g_board;

}  // namespace

// The nub through which the driver reaches its engines. The getters return pointers into g_board
// without taking a reference, so the Board must be there before the nub is published and until the
// driver has gone.
class FakeVideoInputDevice : public com_velnor_kdt_VideoInputDevice {
    OSDeclareDefaultStructors(FakeVideoInputDevice)

public:
    ClockInterface* getClockInterface() const override { return &g_board->clock; }
    VideoOutputControllerInterface* getVideoOutputControllerInterface() const override { return &g_board->output; }
    VideoInputControllerInterface* getVideoInputControllerInterface() const override { return &g_board->input; }
    MemoryManagerInterface* getMemoryManagerInterface() const override { return &g_board->memoryManager; }
    GeneralPurposeDMAInterface* getGeneralPurposeDMAInterface() const override { return &g_board->gpDma; }
    VideoReadDMAInterface* getMainReadDMAInterface() const override { return &g_board->mainRead; }
    VideoReadDMAInterface* getSecondaryReadDMAInterface() const override { return &g_board->secondaryRead; }
    VideoWriteDMAInterface* getvideoWriteDMAInterface() const override { return &g_board->writeDma; }
    ScalerInterface* getScalerInterface() const override { return &g_board->scaler; }
    ExclusiveAccessInterface* getExclusiveAccessInterface() const override { return &g_board->token; }
    TimecodeCaptureControllerInterface* getTimecodeCaptureInteface() const override { return &g_board->timecode; }
};

OSDefineMetaClassAndStructors(FakeVideoInputDevice, com_velnor_kdt_VideoInputDevice)

namespace {

// The input completes the frame its last write command was for, then the write DMA interrupts.
void inputVsync(Board& board)
{
    WriteDMA& dma = board.writeDma;
    // Until the driver has sent its first write command there is nowhere to write, and the frame
    // number does not advance either.
    if (dma.lastAddress != 0xFFFFFFFF) {
        // Counts syncs, not pictures. An interlaced frame takes two syncs, so the numbers of
        // neighbouring interlaced frames differ by 2.
        const uint32_t number = ++board.frameNumber;
        memcpy(board.memory.bytes + dma.lastAddress, &number, sizeof(number));
        board.timecode.frame = number;
    }
    dma.stamp = board.clock.value;
    const bool interlaced = GetResolutionInformation(kModes[board.input.mode].standard)->isInterlaced;
    // Alternates 1, 0, 1 for an interlaced mode and stays 0 for a progressive one. It follows the
    // captured mode, not a separately set input mode.
    dma.field = interlaced ? 1 - dma.field : 0;
    // Must come last: a handler that runs here reads the picture, timecode, stamp and field set
    // above, and they have to belong to the same sync.
    dma.dispatchSecondaryInterrupt();
}

void tickGated()
{
    Board& board = *g_board;
    const uint32_t value = ++board.clock.value;
    // The sync comes before the clock interrupt of the same tick, so whatever runs on the clock
    // already finds the new frame in memory.
    if (value % kClocksPerVsync == 0) {
        inputVsync(board);
    }
    board.clock.dispatchSecondaryInterrupt();
    board.scaler.dispatchSecondaryInterrupt();
    board.gpDma.completeAll();
}

}  // namespace

void start()
{
    g_board = std::make_unique<Board>();
    // The run has to begin before the nub is published, and g_board must be set by then, because
    // the driver asks the nub for its engines.
    g_board->run.begin(true);
    g_board->run.publish(new FakeVideoInputDevice);
}

int stop()
{
    // The kernel side is shut down first, while the engines still exist; only then is the Board
    // freed. The other way round, a driver on its way out would call into freed engines.
    const int leaked = g_board->run.end();
    g_board.reset();
    return leaked;
}

void tick()
{
    // Runs inside the board's command gate, so a tick does not overlap other work done under that
    // gate.
    g_board->run.gate()->runInGate([] { tickGated(); });
}

void ticks(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        tick();
    }
}

void setInputMode(int mode) { g_board->input.inputMode = mode; }
void setGenlocked(bool locked) { g_board->input.genlocked = locked; }
void setScalerNeverDone(bool never) { g_board->scaler.neverDone = never; }
void setFirstAudioTimeStamp(uint32_t stamp) { g_board->input.firstAudio = stamp; }
void setCaptureRunning(bool running) { g_board->input.captureRunning = running; }
bool writeDmaEnabled() { return g_board->writeDma.enabled; }
bool videoTokenHeld() { return g_board->token.held(); }
uint32_t hardwareClock() { return g_board->clock.value; }
uint32_t procAmp(uint32_t which) { return g_board->input.procAmp[which]; }
int previewCommands() { return g_board->mainRead.commands; }
// Counts scaling requests only; the clears queued while a mode is set are left out.
int scalerRequests() { return g_board->scaler.scaled; }
uint32_t previewStandard() { return g_board->output.preview.standard; }

void removeBox()
{
    // Takes away the nub but not the Board, which stays until stop(). The synchronous terminate
    // and the wait after it mean that the driver's shutdown is over when this returns.
    g_board->run.nub()->terminate(kIOServiceSynchronous);
    IOKernel::waitQuiet();
}

}  // namespace FakeCaptureBoard
