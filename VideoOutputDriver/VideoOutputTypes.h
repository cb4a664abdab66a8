// Records and constants the video output driver shares with its engines and its transfers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <IOKit/IOReturn.h>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/ScalerInterface.h>
#include <VideoOutputDriver/VideoOutputUserClientTypes.h>

class IOSubMemoryDescriptor;
class IODMACommand;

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
