// Records and constants the video output driver shares with its engines, its transfers and user space.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <IOKit/IOReturn.h>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/ScalerInterface.h>

class IOSubMemoryDescriptor;
class IODMACommand;

// The frame record of selectors 3, 4, 5 and 9: a protocol with programs built separately.
struct VideoBuffer {
    uint64_t address;
    uint32_t rowBytes;
    uint32_t frameNumber;
    uint32_t format;
    uint16_t width;
    uint16_t height;
    uint32_t noTimeBase;
    uint32_t reserved;
};

static_assert(sizeof(VideoBuffer) == 32);
static_assert(offsetof(VideoBuffer, rowBytes) == 8 && offsetof(VideoBuffer, frameNumber) == 12);
static_assert(offsetof(VideoBuffer, format) == 16 && offsetof(VideoBuffer, width) == 20);
static_assert(offsetof(VideoBuffer, height) == 22 && offsetof(VideoBuffer, noTimeBase) == 24);
static_assert(offsetof(VideoBuffer, reserved) == 28);

// Vendor-specific IOKit messages 0x666 to 0x668.
constexpr UInt32 kVideoOutputAudioCompletionMessage = 0xE3FF8666;
constexpr UInt32 kVideoOutputVideoCompletionMessage = 0xE3FF8667;
constexpr UInt32 kVideoOutputFrameClockMessage = 0xE3FF8668;

enum VideoOutputSelector : uint32_t {
    kVideoOutputGetBufferVideoModeCount = 0,
    kVideoOutputGetBufferVideoModeInfo = 1,
    kVideoOutputSetBufferVideoMode = 2,
    kVideoOutputPrepareBuffer = 3,
    kVideoOutputPlayBuffer = 4,
    kVideoOutputReleaseBuffer = 5,
    kVideoOutputGetClockSDK = 6,
    kVideoOutputPlayAtSDK = 7,
    kVideoOutputStopSDK = 8,
    kVideoOutputAddVideoFrameSDK = 9,
    kVideoOutputAddAudioSamplesSDK = 10,
    kVideoOutputGetNumberOfQueuedVideoFramesSDK = 11,
    kVideoOutputGetNumberOfQueuedAudioSamplesSDK = 12,
    kVideoOutputGetMaxNumberOfVideoFramesSDK = 13,
    kVideoOutputGetMaxNumberOfAudioSamplesSDK = 14,
    kVideoOutputGetNumberOfAudioChannelsSDK = 15,
    kVideoOutputTakeAudioExclusiveAccess = 16,
    kVideoOutputNumberOfMethods = 17,
};

namespace com_velnor_kdt_VideoOutput {

// The links of an item of the driver's intrusive queues; both null while the item is in no queue.
struct QueueLinks {
    QueueLinks* next = nullptr;
    QueueLinks* previous = nullptr;
};

// One board buffer lent by the driver.
struct LocalAddress : QueueLinks {
    uint32_t address = 0;
    uint32_t size = 0;
};

enum TransferStateEnum : uint32_t {
    kTransferStateFree = 0,
    kTransferStatePrepared = 1,
    kTransferStateTransferring = 2,
    kTransferStateTransferred = 3,
};

constexpr uint32_t kNoBoardAddress = 0xFFFFFFFF;

struct TransferChunk {
    uint32_t boardAddress;
    IOSubMemoryDescriptor* memoryDescriptor;
    IODMACommand* dmaCommand;
};

// How far one output has got with one frame.
enum ProcessStateEnum : uint32_t {
    kProcessHeld = 0,
    kProcessWaiting = 1,
    kProcessScaled = 2,
    kProcessFirstFieldSent = 3,
    kProcessSecondFieldSent = 4,
    kProcessDone = 5,
};

struct ProcessInfo {
    uint32_t state;
    uint32_t playAtVsync;
    bool firstRequestValid;
    com_velnor_kdt_DriverHelpers::ScalerInterface::ScalerRequest firstRequest;
    int32_t firstRequestId;
    uint32_t readFormat;
    uint32_t firstAddress;
    com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum firstLineMode;
    bool secondRequestValid;
    com_velnor_kdt_DriverHelpers::ScalerInterface::ScalerRequest secondRequest;
    int32_t secondRequestId;
    uint32_t secondAddress;
    com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum secondLineMode;
};

// Every wait of the playback path gives up after this long.
constexpr uint32_t kWaitMS = 1000;

}  // namespace com_velnor_kdt_VideoOutput
