// Which object each FPGA interrupt status bit fans out to, and in which order the filter and the action run them.
#include "InterruptRoutes.h"

namespace com_velnor_kdt_Quarnheim {

const InterruptRoute g_primaryInterruptRoutes[7] = {
    {28, kInterruptSourceClock},         {0, kInterruptSourceAudioWriteDMA}, {2, kInterruptSourceAudioReadDMA},
    {12, kInterruptSourceScaler},        {23, kInterruptSourceVideoWriteDMA}, {9, kInterruptSourceRS422},
    {7, kInterruptSourceAvcCodec},
};

const InterruptRoute g_secondaryInterruptRoutes[13] = {
    {28, kInterruptSourceClock},
    {0, kInterruptSourceAudioWriteDMA},
    {2, kInterruptSourceAudioReadDMA},
    {12, kInterruptSourceScaler},
    {20, kInterruptSourceGeneralPurposeDMA},
    {23, kInterruptSourceVideoWriteDMA},
    {14, kInterruptSourceAvcCodecEndOfCommand},
    {4, kInterruptSourceAvcCodecCommandLoad},
    {16, kInterruptSourceGenlock},
    {5, kInterruptSourceHDMIOutput},
    {9, kInterruptSourceRS422},
    {29, kInterruptSourceOverheat},
    {7, kInterruptSourceAvcCodec},
};

}  // namespace com_velnor_kdt_Quarnheim
