// The HDMI input path: the video input controller sets the capture standard; the path's thread programs the
// receiver for it and for the colour space the source announces.
#pragma once

#include <DriverHelpers/VideoStandards.h>

#include "Ad9398.h"
#include "HdmiEdidEeprom.h"
#include "PathThread.h"

namespace com_velnor_kdt_Quarnheim {

class HDMIVideoInput : public PathThread {
public:
    HDMIVideoInput();
    ~HDMIVideoInput() override;

    bool init(Ad9398* receiver, HdmiEdidEeprom* edidEeprom);
    void setVideoStandard(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard);
    // The standard and format the source announces in its AVI InfoFrame.
    void getVideoMode(com_velnor_kdt_DriverHelpers::VideoMode* mode);
    bool isInputValid();

protected:
    void processingThread() override;

private:
    Ad9398* m_receiver;
    HdmiEdidEeprom* m_edidEeprom;
    uint32_t m_requestedStandard;
};

}  // namespace com_velnor_kdt_Quarnheim
