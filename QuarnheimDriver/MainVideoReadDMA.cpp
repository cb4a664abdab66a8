// The main video read engine: plays a board buffer to the main output path.
#include "MainVideoReadDMA.h"

using namespace com_velnor_kdt_ChipLibrary;
using namespace com_velnor_kdt_DriverHelpers;

namespace com_velnor_kdt_Quarnheim {

const VideoReadDMA::Registers MainVideoReadDMA::g_registers = {
    kDravoRegister159, kDravoMainReadControl, kDravoMainReadEnable, kDravoRegister160, kDravoRegister163,
    "MainVideoReadDMA::sendReadCommand - %08X is not 128-byte aligned!\n",
};

MainVideoReadDMA::MainVideoReadDMA() : VideoReadDMA(g_registers) {}

MainVideoReadDMA::~MainVideoReadDMA() = default;

void MainVideoReadDMA::sendAsynchReadCommand(uint32_t, VideoFormatEnum, VideoDMALineModeEnum, VideoFieldEnum) {}

}  // namespace com_velnor_kdt_Quarnheim
