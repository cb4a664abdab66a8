// The board's audio playback DMA engine; its interrupt fires when a block was read.
#pragma once

#include <stdint.h>

#include <DriverHelpers/InterruptDispatcher.h>

namespace com_velnor_kdt_DriverHelpers {

class AudioReadDMAInterface : public InterruptDispatcher {
public:
    virtual void enable(bool enable) = 0;
    virtual void sendReadCommand(uint32_t address, uint32_t length, bool synchronous) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
