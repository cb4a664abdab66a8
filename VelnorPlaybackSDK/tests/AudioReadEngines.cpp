// Runs the audio read engine of every box, as the audio driver's output engine does once it is loaded.
#include "AudioReadEngines.h"

#include <DriverHelpers/VideoOutputDevice.h>
#include <IOKit/IOService.h>
#include <IOKit/IOWorkLoop.h>

namespace SdkTest {

void runAudioReadEngines()
{
    OSDictionary* matching = IOService::serviceMatching("com_velnor_kdt_HL40VideoOutputDevice");
    OSIterator* boards = IOService::getMatchingServices(matching);
    matching->release();
    while (IOService* board = boards ? OSDynamicCast(IOService, boards->getNextObject()) : nullptr) {
        board->getWorkLoop()->runAction(
            [](OSObject* owner, void*, void*, void*, void*) -> IOReturn {
                auto* device = OSDynamicCast(com_velnor_kdt_VideoOutputDevice, owner);
                device->getAudioReadDMAInterfacePointer()->enable(true);
                return kIOReturnSuccess;
            },
            board);
    }
    OSSafeReleaseNULL(boards);
}

}  // namespace SdkTest
