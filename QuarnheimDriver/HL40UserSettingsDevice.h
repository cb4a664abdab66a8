// The user-settings nub of the board driver, on which user space opens the user-settings client.
#pragma once

#include <IOKit/IOService.h>
#include <IOKit/IOUserClient.h>

#include <DriverHelpers/WYSIWYGInfo.h>

#include "AudioInputController.h"
#include "AudioOutputController.h"
#include "Genlock.h"
#include "RGBLookupController.h"
#include "VideoInputController.h"
#include "VideoOutputController.h"

class com_velnor_kdt_HL40Driver;

namespace com_velnor_kdt_Quarnheim {
class AvcCodecController;
}

// Each accessor answers with an object embedded in the board driver, valid until it stops.
class com_velnor_kdt_HL40UserSettingsDevice : public IOService {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40UserSettingsDevice)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;
    IOReturn newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties,
                           IOUserClient** handler) override;

    virtual com_velnor_kdt_Quarnheim::Genlock* getGenlockController();
    virtual com_velnor_kdt_Quarnheim::VideoInputController* getVideoInputController();
    virtual com_velnor_kdt_Quarnheim::VideoOutputController* getVideoOutputController();
    virtual com_velnor_kdt_Quarnheim::AudioInputController* getAudioInputController();
    virtual com_velnor_kdt_Quarnheim::AudioOutputController* getAudioOutputController();
    // Null when the board has no codec.
    virtual com_velnor_kdt_Quarnheim::AvcCodecController* getAvcCodecController();
    virtual com_velnor_kdt_Quarnheim::RGBLookupController* getRGBLookupController();
    virtual WYSIWYGInfo* getWYSIWYGInfoStructure();

private:
    com_velnor_kdt_HL40Driver* m_driver;
};
