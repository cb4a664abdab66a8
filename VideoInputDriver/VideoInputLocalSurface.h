// One board surface of the capture pipeline: where a frame is written, scaled, previewed and sent from.
#pragma once

#include <stdint.h>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/TimecodeData.h>

namespace com_velnor_kdt_VideoInput {

enum OperationTypeEnum : uint32_t {
    kOperationWrite = 0,
    kOperationScale = 1,
    kOperationPreview = 2,
    kOperationTransfer = 3,
    kOperationCount = 4,
};

enum OperationStateEnum : uint32_t {
    kOperationIdle = 0,
    kOperationInProgress = 1,
    kOperationDone = 2,
};

enum HeadTypeEnum : uint32_t {
    kHeadWrite = 0,
    kHeadScale = 1,
    kHeadPreview = 2,
    kHeadTransfer = 3,
    kHeadCount = 4,
};

class VideoInputLocalSurface {
public:
    VideoInputLocalSurface();

    // A: the capture half; B: the scaled half; each S bytes with a second half S/2 in.
    void setAddresses(uint32_t captureAddress, uint32_t scaledAddress, uint32_t bufferSize);

    void resetAllFlags();
    bool isSurfaceFree() const;
    void setSurfaceBusy();
    void setState(OperationTypeEnum type, OperationStateEnum state) { m_states[type] = state; }
    OperationStateEnum getState(OperationTypeEnum type) const { return m_states[type]; }
    bool isTransferFree() const;

    uint32_t timeStamp;
    com_velnor_kdt_DriverHelpers::TimecodeData timecode;
    uint8_t fieldFlag;
    int scalerRequestId;
    uint8_t requiresSecondField;
    com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum readLineMode;
    uint32_t addressA;
    uint32_t addressA2;
    uint32_t addressB;
    uint32_t addressB2;

private:
    bool allStatesAre(OperationStateEnum state) const;

    OperationStateEnum m_states[kOperationCount];
};

}  // namespace com_velnor_kdt_VideoInput
