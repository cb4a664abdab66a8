// The analog input path: the video input controller and power management store settings; the path's thread
// programs the decoder and the input amplifier with what changed since its last pass.
#include "AnalogVideoInput.h"

#include "StandardTableRow.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_HL40UserSettings;
using com_velnor_kdt_DriverHelpers::g_ResolutionInfoArray;
using com_velnor_kdt_DriverHelpers::VideoStandardEnum;

namespace {

// Out of range, so that the first pass applies black level and standard; source 5 is no source yet.
constexpr uint32_t kNoBlackLevel = 2;
// Must differ from the standard first requested, which is 0 unless a setter has changed it, or the
// first pass would skip SetVideoStandard.
constexpr uint32_t kNoStandard = 39;
// Stands in both the initial request and the thread's applied state. The two compare equal, so
// neither amplifier nor decoder gets a source until setInputSource is called.
constexpr uint32_t kNoSource = 5;

}  // namespace

// The settings are initialized by position, so this list and the one in processingThread must
// follow the member order of Settings.
AnalogVideoInput::AnalogVideoInput()
    : m_decoder(nullptr), m_amplifier(nullptr), m_requested{true, 0, 0, 0, 0, 0, 0, kNoSource}, m_powered(true)
{
}

AnalogVideoInput::~AnalogVideoInput()
{
    notifyThreadToQuit();
}

// The chips are stored before the thread starts, because apply uses both pointers without a null
// test. They are not deleted by the destructor, so the caller must keep them alive as long as the
// thread can run.
bool AnalogVideoInput::init(Adv7403* decoder, Ths7353* amplifier)
{
    m_decoder = decoder;
    m_amplifier = amplifier;
    return startThread("AnalogVideoInput::init - could not create the variable access lock.\n",
                       "AnalogVideoInput::init - could not create a new thread.\n");
}

// Stores one field through a member pointer, so the setters share one path to the thread. The
// lambda captures by reference and must therefore run before request returns. Only the latest
// value is kept: hue 10 followed by 20 before the thread's next pass programs just 20.
template <class Field, class Value>
void AnalogVideoInput::requestSetting(Field Settings::*field, Value value)
{
    request([&] { m_requested.*field = value; });
}

void AnalogVideoInput::setHue(uint16_t value)
{
    requestSetting(&Settings::hue, value);
}

void AnalogVideoInput::setBrigthness(uint16_t value)
{
    requestSetting(&Settings::brightness, value);
}

void AnalogVideoInput::setSaturation(uint16_t value)
{
    requestSetting(&Settings::saturation, value);
}

void AnalogVideoInput::setContrast(uint16_t value)
{
    requestSetting(&Settings::contrast, value);
}

void AnalogVideoInput::setBlackLevel(VideoAnalogBlackLevelEnum level)
{
    requestSetting(&Settings::blackLevel, uint32_t(level));
}

void AnalogVideoInput::setVideoStandard(VideoStandardEnum standard)
{
    requestSetting(&Settings::standard, uint32_t(standard));
}

void AnalogVideoInput::setInputSource(VideoInputSourceEnum source)
{
    requestSetting(&Settings::source, uint32_t(source));
}

void AnalogVideoInput::enableInputs(bool enable)
{
    requestSetting(&Settings::inputsEnabled, enable);
}

// A request made while powered off waits for the wake-up of the power-on.
void AnalogVideoInput::setPowerState(bool on)
{
    // Without a lock there is nothing to guard the state with, so the call leaves m_powered as it
    // was.
    if (!m_lock) {
        return;
    }
    IOLockLock(m_lock);
    // Changed under the lock, so that a waiter holding it cannot see the power state change
    // between its test and its sleep.
    m_powered = on;
    if (on) {
        // The false argument wakes all waiters on &m_request, not just one. Power-off has no work
        // to hand over and needs no wake-up.
        IOLockWakeup(m_lock, &m_request, false);
    }
    IOLockUnlock(m_lock);
}

// The standard is tested first: with a high-definition one the mode is kHDInYUV whatever the
// source. Otherwise the source decides, and values without a case of their own, kNoSource
// included, fall back to composite.
uint32_t AnalogVideoInput::amplifierMode(uint32_t source, uint32_t standard)
{
    if (g_ResolutionInfoArray[standardTableRow(static_cast<VideoStandardEnum>(standard))].isHighDefinition) {
        return Ths7353::kHDInYUV;
    }
    switch (source) {
    case kVideoInputSourceYC:
        return Ths7353::kSDInYC;
    case kVideoInputSourceComponent:
        return Ths7353::kSDInYUV;
    default:
        return Ths7353::kSDInCVBS;
    }
}

void AnalogVideoInput::processingThread()
{
    // Local to the thread, so it needs no lock. The zeros equal the initial request, so hue,
    // brightness, saturation and contrast are written only once a different value is requested.
    Settings applied = {true, 0, 0, 0, 0, kNoBlackLevel, kNoStandard, kNoSource};
    // A true result comes back with the lock held, which is why the loop body unlocks it.
    while (waitForRequest()) {
        // Copying the settings and clearing the flag under one hold of the lock keeps a request
        // that arrives during apply from being lost. The chips are programmed after the unlock, so
        // setters do not wait for them.
        const Settings wanted = m_requested;
        m_request = false;
        IOLockUnlock(m_lock);
        apply(wanted, applied);
    }
}

// In a fixed order; a new standard re-applies the source (and with it the amplifier mode).
void AnalogVideoInput::apply(const Settings& wanted, Settings& applied)
{
    if (wanted.inputsEnabled != applied.inputsEnabled) {
        if (wanted.inputsEnabled) {
            m_decoder->EnableInputs();
        }
        // Disabling touches no chip here, but recording it makes the next enable count as a change
        // and run EnableInputs again.
        applied.inputsEnabled = wanted.inputsEnabled;
    }
    if (wanted.hue != applied.hue) {
        m_decoder->SetHue(wanted.hue);
        applied.hue = wanted.hue;
    }
    if (wanted.brightness != applied.brightness) {
        m_decoder->SetBrightness(wanted.brightness);
        applied.brightness = wanted.brightness;
    }
    if (wanted.saturation != applied.saturation) {
        m_decoder->SetSaturation(wanted.saturation);
        applied.saturation = wanted.saturation;
    }
    if (wanted.contrast != applied.contrast) {
        m_decoder->SetContrast(wanted.contrast);
        applied.contrast = wanted.contrast;
    }
    if (wanted.blackLevel != applied.blackLevel) {
        m_decoder->SetBlackLevel(wanted.blackLevel);
        applied.blackLevel = wanted.blackLevel;
    }
    if (wanted.standard != applied.standard) {
        m_decoder->SetVideoStandard(wanted.standard);
        applied.standard = wanted.standard;
        // Forces the step below to run even for an unchanged source: with source 1 applied, a new
        // standard sets this to 5, and 1 != 5 sends it again.
        applied.source = kNoSource;
    }
    if (wanted.source != applied.source) {
        // Uses the applied standard, which the step above has just brought up to date.
        m_amplifier->setMode(amplifierMode(wanted.source, applied.standard));
        if (m_decoder->SetVideoSource(wanted.source) != kIOReturnSuccess) {
            IOLog("AnalogVideoInput::processingThread: error while setting video source.\n");
        } else {
            // Recorded only on success, so after a failure the difference remains and the next
            // pass sets amplifier and decoder again.
            applied.source = wanted.source;
        }
    }
}

}  // namespace com_velnor_kdt_Quarnheim
