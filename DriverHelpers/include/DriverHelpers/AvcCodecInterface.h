// The on-board AVC codec, for a driver outside the package.
#pragma once

#include <stdint.h>

#include <DriverHelpers/InterruptDispatcher.h>

namespace com_velnor_kdt_DriverHelpers {

// On-board memory timing words; their meaning belongs to the codec.
struct DramTimingStruct {
    uint32_t words[7];
};

class AvcCodecInterface : public InterruptDispatcher {
public:
    virtual bool getPriorityToEncoding() = 0;
    // False for an odd width or height.
    virtual bool setCodecDmaResolution(int width, int height, bool, bool) = 0;
    virtual void resetCodecPath(bool) = 0;
    virtual void resetCodec(bool) = 0;
    virtual void signalHostToCodecDoorbell() = 0;
    virtual void getDramTiming(DramTimingStruct* timing) = 0;
    virtual int getAlignedWidth(int width) = 0;
    virtual int getAlignedHeight(int height) = 0;
    virtual void resetNandFlashEmulator(bool) = 0;
    virtual void setNandFlashEmultatorAddress(uint32_t, uint32_t) = 0;
    virtual void registerCmdldInterrupt(InterruptHandler* handler) = 0;
    virtual void unregisterCmdldInterrupt(InterruptHandler* handler) = 0;
    virtual void registerEocInterrupt(InterruptHandler* handler) = 0;
    virtual void unregisterEocInterrupt(InterruptHandler* handler) = 0;
    virtual void setLedState(bool on) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
