// The SDI path: picks the serializer's rate mode from the current input and output standards.
#pragma once

#include <DriverHelpers/VideoStandards.h>

#include "Cyv15g0104trb.h"

namespace com_velnor_kdt_Quarnheim {

class SDIVideoIO {
public:
    SDIVideoIO();
    SDIVideoIO(const SDIVideoIO&) = delete;
    SDIVideoIO& operator=(const SDIVideoIO&) = delete;

    void init(Cyv15g0104trb* serializer);
    void setVideoInputStandard(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard);
    // Standard 40 (none) is ignored.
    void setVideoOutputStandard(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard);
    // A reset pulse of the serializer.
    void reset();

private:
    void applyMode();

    uint32_t m_inputStandard;
    uint32_t m_outputStandard;
    Cyv15g0104trb* m_serializer;
};

}  // namespace com_velnor_kdt_Quarnheim
