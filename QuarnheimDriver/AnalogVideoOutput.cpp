// The analog output path: the video output controller hands it the output standard, black level and RGB choice;
// the path's thread programs the encoder and the two output amplifiers, so the controller never waits for I2C.
#include "AnalogVideoOutput.h"

namespace com_velnor_kdt_Quarnheim {

using com_velnor_kdt_DriverHelpers::VideoStandardEnum;
using com_velnor_kdt_HL40UserSettings::VideoAnalogBlackLevelEnum;

AnalogVideoOutput::AnalogVideoOutput()
    : m_encoder(nullptr), m_amplifierA(nullptr), m_amplifierB(nullptr), m_standard(0), m_blackLevel(0), m_rgb(false)
{
}

// The thread must be gone before the chips it programs.
AnalogVideoOutput::~AnalogVideoOutput()
{
    notifyThreadToQuit();
}

// Nothing is programmed until the controller's first setMode.
bool AnalogVideoOutput::init(Adv7321* encoder, Ths7353* amplifierA, Ths7353* amplifierB)
{
    m_encoder = encoder;
    m_amplifierA = amplifierA;
    m_amplifierB = amplifierB;
    return startThread("AnalogVideoOutput::init - failed to allocate lock (processing thread was not started)\n",
                       "AnalogVideoOutput::init - failed to create processing thread\n");
}

void AnalogVideoOutput::setMode(VideoStandardEnum standard, VideoAnalogBlackLevelEnum blackLevel, bool rgb)
{
    request([&] {
        m_standard = standard;
        m_blackLevel = blackLevel;
        m_rgb = rgb;
    });
}

const AnalogVideoOutputMode* AnalogVideoOutput::modeFor(uint32_t standard)
{
    for (const AnalogVideoOutputMode& mode : g_analogVideoOutputModes) {
        if (standard >= mode.firstStandard && standard <= mode.lastStandard) {
            return &mode;
        }
    }
    return nullptr;
}

// Requests made while a pass programs the chips collapse into the next pass, which takes the latest.
void AnalogVideoOutput::processingThread()
{
    while (waitForRequest()) {
        const uint32_t standard = m_standard;
        const uint32_t blackLevel = m_blackLevel;
        const bool rgb = m_rgb;
        m_request = false;
        IOLockUnlock(m_lock);
        if (const AnalogVideoOutputMode* mode = modeFor(standard)) {
            m_encoder->setFormat(mode->format(blackLevel), rgb);
            m_amplifierA->setMode(mode->amplifierA);
            m_amplifierB->setMode(mode->amplifierB);
        }
    }
}

}  // namespace com_velnor_kdt_Quarnheim
