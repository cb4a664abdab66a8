// One board surface of the capture pipeline and the states of its four steps.
#include "VideoInputLocalSurface.h"

#include <string.h>

namespace com_velnor_kdt_VideoInput {

// A new surface counts as free: resetAllFlags leaves every state idle, which isSurfaceFree
// accepts. The request id starts at -1, so it cannot be mistaken for request 0.
VideoInputLocalSurface::VideoInputLocalSurface()
{
    timeStamp = 0;
    memset(&timecode, 0, sizeof(timecode));
    fieldFlag = 0;
    scalerRequestId = -1;
    requiresSecondField = 0;
    readLineMode = com_velnor_kdt_DriverHelpers::kVideoDMALineModeProgressive;
    setAddresses(0, 0, 0);
    resetAllFlags();
}

void VideoInputLocalSurface::setAddresses(uint32_t captureAddress, uint32_t scaledAddress, uint32_t bufferSize)
{
    // With captureAddress 0x1000 and bufferSize 0x800, addressA is 0x1000 and addressA2 is 0x1400.
    addressA = captureAddress;
    addressA2 = captureAddress + bufferSize / 2;
    addressB = scaledAddress;
    addressB2 = scaledAddress + bufferSize / 2;
}

void VideoInputLocalSurface::resetAllFlags()
{
    for (OperationStateEnum& state : m_states) {
        state = kOperationIdle;
    }
}

bool VideoInputLocalSurface::allStatesAre(OperationStateEnum state) const
{
    for (OperationStateEnum current : m_states) {
        if (current != state) {
            return false;
        }
    }
    return true;
}

bool VideoInputLocalSurface::isSurfaceFree() const
{
    // A mixture is not free: with the write done and the scale still idle, both tests fail.
    return allStatesAre(kOperationIdle) || allStatesAre(kOperationDone);
}

void VideoInputLocalSurface::setSurfaceBusy()
{
    // The last frame's done states are cleared first, or isTransferFree could count them towards
    // the new frame.
    resetAllFlags();
    m_states[kOperationWrite] = kOperationInProgress;
}

bool VideoInputLocalSurface::isTransferFree() const
{
    // The transfer must still be idle, so a surface stops qualifying once its transfer is marked
    // in progress.
    return m_states[kOperationWrite] == kOperationDone && m_states[kOperationScale] == kOperationDone &&
           m_states[kOperationPreview] == kOperationDone && m_states[kOperationTransfer] == kOperationIdle;
}

}  // namespace com_velnor_kdt_VideoInput
