// Every service that accepts a connection, with its selector count. A new user client adds its row here; the
// fuzzer refuses to run while a service it can open has none.
#include "FuzzedServices.h"

#include <VideoInputDriver/VideoInputUserClientTypes.h>
#include <VideoOutputDriver/VideoOutputUserClientTypes.h>

namespace Fuzz {

namespace {

// A player of the video output driver: modes of the SDK and of QuickTime set in turn, the audio path taken, SDK
// audio blocks of readable memory that fill the ring and wait for room, plays and stops, so that a mode change
// meets calls waiting inside the engine it lets go.
void videoOutputPlayer(std::mt19937_64& random, const CallerMemory& memory, RandomCall& call)
{
    call.call.scalarOutputCount = 1;
    call.call.structureInputSize = call.call.structureOutputSize = 0;
    switch (random() % 5) {
    case 0:
        call.call.selector = kVideoOutputSetBufferVideoMode;
        call.scalarsIn[0] = random() % 16;
        call.scalarsIn[1] = random() % 2;
        call.call.scalarInputCount = 2;
        call.call.scalarOutputCount = 0;
        break;
    case 1:
        call.call.selector = kVideoOutputTakeAudioExclusiveAccess;
        call.call.scalarInputCount = 0;
        break;
    case 2:
        call.call.selector = kVideoOutputPlayAtSDK;
        call.scalarsIn[0] = 0;
        call.scalarsIn[1] = random() % 2;
        call.scalarsIn[2] = random() % 2;
        call.call.scalarInputCount = 3;
        call.call.scalarOutputCount = 0;
        break;
    case 3:
        call.call.selector = kVideoOutputStopSDK;
        call.call.scalarInputCount = call.call.scalarOutputCount = 0;
        break;
    default: {
        const uint64_t frames = 1 + random() % 4000;
        call.call.selector = kVideoOutputAddAudioSamplesSDK;
        call.scalarsIn[0] = memory.pickMostlyValid(random, frames * 16 * 4);
        call.scalarsIn[1] = frames;
        call.call.scalarInputCount = 2;
        break;
    }
    }
}

}  // namespace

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
        {"com_velnor_kdt_VideoOutputDriver", kVideoOutputNumberOfMethods, 1, 2, 3, videoOutputPlayer},
        {"com_velnor_kdt_VideoInputDriver", kVideoInputNumberOfMethods, 1},
        {"IOAudioEngine", 5, 1},
    };
    return services;
}

}  // namespace Fuzz
