// Which object each FPGA interrupt status bit fans out to, and in which order the filter and the action run them.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace com_velnor_kdt_Quarnheim {

enum InterruptSourceEnum : int {
    kInterruptSourceClock,
    kInterruptSourceAudioWriteDMA,
    kInterruptSourceAudioReadDMA,
    kInterruptSourceScaler,
    kInterruptSourceVideoWriteDMA,
    kInterruptSourceRS422,
    kInterruptSourceGeneralPurposeDMA,
    kInterruptSourceGenlock,
    kInterruptSourceHDMIOutput,
    kInterruptSourceAvcCodec,
    kInterruptSourceAvcCodecEndOfCommand,
    kInterruptSourceAvcCodecCommandLoad,
    kInterruptSourceOverheat,
    kInterruptSourceCount
};

struct InterruptRoute {
    int bit;
    InterruptSourceEnum source;
};

// The clock always comes first, so the handlers of the same interrupt see this tick's clock value.
extern const InterruptRoute g_primaryInterruptRoutes[7];
extern const InterruptRoute g_secondaryInterruptRoutes[13];

// Written to the interrupt enable register, without and with the AVC codec.
constexpr uint32_t kInterruptEnableMask = 0xD0D11225;
constexpr uint32_t kInterruptEnableMaskWithCodec = 0xD0D152B5;

}  // namespace com_velnor_kdt_Quarnheim
