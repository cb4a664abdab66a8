// Every service that accepts a connection, with its selector count. A new user client adds its row here; the
// fuzzer refuses to run while a service it can open has none.
#include "FuzzedServices.h"

namespace Fuzz {

const std::vector<FuzzedService>& fuzzedServices()
{
    static const std::vector<FuzzedService> services = {
        {"com_velnor_kdt_FirmwareUpdateDevice", 9, 1},
        {"com_velnor_kdt_RegisterAccessDevice", 4, 1},
        {"com_velnor_kdt_RGBLookupDevice", 10, 1},
        {"com_velnor_kdt_WYSIWYGDevice", 1, 1},
        {"com_velnor_kdt_HL40HardwareInformationDevice", 2, 1},
        {"com_velnor_kdt_HL40HDMIOutputDevice", 1, 1},
        {"com_velnor_kdt_HL40UserSettingsDevice", 48, 1},
        {"com_velnor_kdt_ClockDriver", 2, 1},
        {"com_velnor_kdt_VideoOutputDriver", 17, 1},
        {"com_velnor_kdt_VideoInputDriver", 13, 1},
        {"IOAudioEngine", 5, 1},
    };
    return services;
}

}  // namespace Fuzz
