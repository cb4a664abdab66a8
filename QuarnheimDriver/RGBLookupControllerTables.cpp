// The colour lookup ports of the FPGA and the neutral HDMI output proc amp.
#include "RGBLookupController.h"

using namespace com_velnor_kdt_ChipLibrary;

namespace com_velnor_kdt_Quarnheim {

const RGBLookupPort g_redLookupPort = {kDravoRedLookupPort, true};
const RGBLookupPort g_greenLookupPort = {kDravoGreenLookupPort, false};
const RGBLookupPort g_blueLookupPort = {kDravoBlueLookupPort, false};

const RGBLookupProcamp g_neutralProcamp = {0, 5000, 5000, 5000};

}  // namespace com_velnor_kdt_Quarnheim
