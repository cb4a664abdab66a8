// The board's audio capture DMA engine; its interrupt fires when a block was written.
#pragma once

#include <stdint.h>

#include <DriverHelpers/InterruptDispatcher.h>

namespace com_velnor_kdt_DriverHelpers {

class AudioWriteDMAInterface : public InterruptDispatcher {
public:
    virtual void enable(bool enable) = 0;
    // length goes to the engine's 16-bit length field; synchronous starts the block in step with the video.
    virtual void sendWriteCommand(uint32_t address, uint32_t length, bool synchronous) = 0;
    // In the units of the video write engine's time stamps; false when the board could not be read.
    virtual bool getTimeStamp(uint32_t* timeStamp) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
