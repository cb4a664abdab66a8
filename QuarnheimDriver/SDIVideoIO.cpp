// The SDI path: picks the serializer's rate mode from the current input and output standards.
#include "SDIVideoIO.h"

#include "StandardTableRow.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_DriverHelpers;

namespace {

constexpr uint16_t kResetBit = 0x08;  // register 0x07

bool isHighDefinition(uint32_t standard)
{
    return g_ResolutionInfoArray[standardTableRow(static_cast<VideoStandardEnum>(standard))].isHighDefinition;
}

}  // namespace

SDIVideoIO::SDIVideoIO() : m_inputStandard(kVideoStandardNTSC), m_outputStandard(kVideoStandardNTSC),
                           m_serializer(nullptr)
{
}

void SDIVideoIO::init(Cyv15g0104trb* serializer)
{
    m_serializer = serializer;
    m_inputStandard = kVideoStandardNTSC;
    m_outputStandard = kVideoStandardNTSC;
    applyMode();
}

void SDIVideoIO::setVideoInputStandard(VideoStandardEnum standard)
{
    m_inputStandard = standard;
    applyMode();
}

void SDIVideoIO::setVideoOutputStandard(VideoStandardEnum standard)
{
    if (standard == kVideoStandardNone) {
        return;
    }
    m_outputStandard = standard;
    applyMode();
}

// The tables are written in full every time, also when the mode did not change.
void SDIVideoIO::applyMode()
{
    const bool inputHd = isHighDefinition(m_inputStandard);
    const bool outputHd = isHighDefinition(m_outputStandard);
    m_serializer->setMode(inputHd ? (outputHd ? Cyv15g0104trb::kHDInHDOut : Cyv15g0104trb::kHDInSDOut)
                                  : (outputHd ? Cyv15g0104trb::kSDInHDOut : Cyv15g0104trb::kSDInSDOut));
}

void SDIVideoIO::reset()
{
    const uint16_t value = m_serializer->shadow(com_velnor_kdt_ChipLibrary::kCyv15g0104trbRegister07);
    m_serializer->write(com_velnor_kdt_ChipLibrary::kCyv15g0104trbRegister07, value & ~kResetBit);
    m_serializer->write(com_velnor_kdt_ChipLibrary::kCyv15g0104trbRegister07, value | kResetBit);
}

}  // namespace com_velnor_kdt_Quarnheim
