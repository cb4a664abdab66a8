// The video input controller: the input standard of each capture mode and the input path's programming for it,
// the input connector, clipping and analog proc amp, and the options capture and audio read.
#include "VideoInputController.h"

#include <IOKit/IOLib.h>

#include "AnalogVideoInput.h"
#include "Genlock.h"
#include "HDMIVideoInput.h"
#include "RegisterField.h"
#include "SDIVideoIO.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
using namespace com_velnor_kdt_ChipLibrary;

namespace {

// Turns a capture mode, a connector and the user's input options into register writes and calls on
// the analog, SDI, HDMI and genlock objects. init stores those objects and has to come first,
// since the Dravo and genlock pointers are used without a test; the analog, SDI and HDMI ones may
// be null. setVideoMode works out the input standard, and setCaptureResolution carries it to the
// write engine, the receivers and the genlock. Choosing a composite or YC connector can replace
// the standard and then takes the same path. m_inputStandard and m_videoInputSource hold the
// current choice, from which enableInputs restores the hardware.
constexpr uint32_t kOwnStandard = kVideoStandardNone;
// Fractional rates are written over 1001, such as 30000/1001 for 29.97 frames per second.
constexpr uint32_t kFractionalRateDenominator = 1001;
constexpr DravoRegisterEnum kWriteEngineControl2 = kDravoRegister169;
constexpr UInt32 kWriteEngineRun = 0x1;
constexpr UInt32 kWriteEngineStandardShift = 4;
// Five bits starting at bit 4, so the engine's standard code can range from 0 to 31.
constexpr UInt32 kWriteEngineStandardMask = 0x1F0;
constexpr DravoRegisterEnum kSdiReceiver = kDravoRegister128;
constexpr UInt32 kSdiReceiverRun = 1u << 31;
constexpr DravoRegisterEnum kCaptionExtraction = kDravoRegister114;
constexpr UInt32 kCaptionExtractionOn = 0x80070061;
constexpr DravoRegisterEnum kAfdExtraction = kDravoRegister115;
constexpr UInt32 kAfdExtractionOn = 0x81070041;
constexpr DravoRegisterEnum kInputClip = kDravoRegister124;
constexpr UInt32 kInputClipMask = 0x7;
constexpr DravoRegisterEnum kInputSelection = kDravoRegister125;
constexpr UInt32 kDigitalInputMask = 0x3;
constexpr UInt32 kInputEnables = 0x700;
constexpr UInt32 kInputEnableBit11 = 0x800;
constexpr DravoRegisterEnum kAnalogInputControl = kDravoRegister126;
constexpr UInt32 kAnalogComponent = 1u << 16;
constexpr UInt32 kAnalogInputBit31 = 1u << 31;
constexpr DravoRegisterEnum kVaricamStatus = kDravoRegister132;
constexpr UInt32 kVaricamBit31 = 1u << 31;
constexpr UInt32 kVaricamBit30 = 1u << 30;
constexpr uint32_t kSdiResetMicroseconds = 10;
// The shortest pause the platform offers; the receiver needs 30 ns.
constexpr uint32_t kSdiPulseMicroseconds = 1;
constexpr int kInitialMode = 0;
constexpr uint8_t kLastPulldownOffset = 9;

// The digital input register 125 selects for a source: 0 analog, 1 SDI, 2 HDMI.
UInt32 digitalInputOf(VideoInputSourceEnum source)
{
    // Component and an out-of-range source give 0 as well, so 0 covers every source that is
    // neither SDI nor HDMI.
    return source == kVideoInputSourceSDI ? 1 : source == kVideoInputSourceHDMI ? 2 : 0;
}

}  // namespace

// m_inputsEnabled starts as true although no hardware has been programmed, so that the
// disableInputs call in init does its work instead of returning at its guard.
VideoInputController::VideoInputController()
    : m_dravo(nullptr), m_genlock(nullptr), m_analogInput(nullptr), m_sdi(nullptr), m_hdmiInput(nullptr),
      m_inputsEnabled(true), m_useExternalGenlock(false), m_allowSuperBlack(true), m_allowSuperWhite(true),
      m_userInputStandard(kUserInputStandardNone), m_videoInputSource(kVideoInputSourceComposite),
      m_inputStandard(kVideoStandardNTSC), m_blackLevel(kVideoAnalogBlackLevelSetup), m_pulldownRemovalStartOffset(0),
      m_aspectRatioConversionMethod(kAspectRatioConversionLetterbox), m_captioningAtCapture(false),
      m_afdAtCapture(false), m_varicam(false), m_captureStatus(false), m_firstAudioTimeStamp(0),
      m_hue(kDefaultProcamp), m_saturation(kDefaultProcamp), m_brightness(kDefaultProcamp),
      m_contrast(kDefaultProcamp)
{
}

void VideoInputController::init(Dravo* dravo, AnalogVideoInput* analogInput, SDIVideoIO* sdi,
                                HDMIVideoInput* hdmiInput, Genlock* genlock)
{
    m_dravo = dravo;
    m_analogInput = analogInput;
    m_sdi = sdi;
    m_hdmiInput = hdmiInput;
    m_genlock = genlock;
    m_captureStatus = false;
    // Needs the pointers stored above, because it programs the write engine. It also clears
    // m_inputsEnabled, which makes the enableInputs call at the end of init do a full setup.
    disableInputs();
    modifyRegister(m_dravo, kInputSelection, ~(kInputEnables | kInputEnableBit11), kInputEnables);
    modifyRegister(m_dravo, kSdiReceiver, ~kSdiReceiverRun, kSdiReceiverRun);
    modifyRegister(m_dravo, kAnalogInputControl, ~kAnalogInputBit31, kAnalogInputBit31);
    // On a fresh object composite is already the stored source, so this returns without touching
    // the connector; enableInputs below does the actual selection.
    setVideoInputSource(kVideoInputSourceComposite);
    // Cleared before setVideoMode, which uses it as a row index, so that the first mode is looked
    // up without a user override.
    m_userInputStandard = kUserInputStandardNone;
    setVideoMode(kInitialMode);
    setHue(kDefaultProcamp);
    setSaturation(kDefaultProcamp);
    setBrightness(kDefaultProcamp);
    setContrast(kDefaultProcamp);
    // Written directly because allowSuperBlack and allowSuperWhite skip the register when the
    // value is unchanged, and both start as true. Zero means that neither end is clipped.
    modifyRegister(m_dravo, kInputClip, ~kInputClipMask, 0);
    enableInputs();
}

IOReturn VideoInputController::getModeDescriptor(int index, VideoMode* mode) const
{
    // On a bad index the caller's descriptor is left as it was.
    if (index < 0 || index >= kNumberOfModes) {
        return kIOReturnError;
    }
    *mode = g_aoVideoMode[index];
    return kIOReturnSuccess;
}

IOReturn VideoInputController::setVideoMode(int index)
{
    if (index < 0 || index >= kNumberOfModes) {
        IOLog("VideoInputController::setVideoMode | The number of entries in the g_aoVideoMode array does not match "
              "the mode index %d\n",
              index);
        return kIOReturnError;
    }
    const VideoStandardEnum modeStandard = g_aoVideoMode[index].standard;
    // The row is the user's input standard and the column the mode's own. An entry of
    // kVideoStandardNone means no replacement, and the mode's own standard is kept.
    const uint32_t scaled = g_inputStandard[m_userInputStandard][modeStandard];
    const VideoStandardEnum standard =
        scaled == kOwnStandard ? modeStandard : static_cast<VideoStandardEnum>(scaled);
    // Only composite and YC are limited in what they can carry; component, SDI and HDMI take the
    // standard as looked up.
    m_inputStandard = isAnalogSource(m_videoInputSource) ? standardCarriedBy(m_videoInputSource, standard) : standard;
    setCaptureResolution(m_inputStandard);
    return kIOReturnSuccess;
}

IOReturn VideoInputController::getVideoInputStandard(VideoStandardEnum* standard) const
{
    *standard = m_inputStandard;
    return kIOReturnSuccess;
}

bool VideoInputController::isAnalogSource(VideoInputSourceEnum source) const
{
    // Component is left out on purpose of the checks that use this: it is not reduced to NTSC or
    // PAL. enableInputSource uses a wider sense of analog that does include it.
    return source == kVideoInputSourceComposite || source == kVideoInputSourceYC;
}

// A standard the source cannot carry becomes NTSC or PAL of the same rate family. A mode without a scaled
// standard decides by its own standard's rate.
VideoStandardEnum VideoInputController::standardCarriedBy(VideoInputSourceEnum source,
                                                           VideoStandardEnum standard) const
{
    if (g_isSourceSupportedByResoluton[standard][source]) {
        return standard;
    }
    // A 24000/1001 or 30000/1001 standard becomes NTSC; every other denominator, 24/1 as well as
    // 25/1, becomes PAL.
    return GetResolutionInformation(standard)->rateDenominator == kFractionalRateDenominator ? kVideoStandardNTSC
                                                                                             : kVideoStandardPAL;
}

// Keeps the null test for a board without an analog input in one place. Value is deduced from both
// the setter and the argument, so the two types must match exactly or the call does not compile.
template <class Value>
void VideoInputController::toAnalogInput(void (AnalogVideoInput::*setting)(Value), Value value)
{
    if (m_analogInput) {
        (m_analogInput->*setting)(value);
    }
}

void VideoInputController::setCaptureResolution(VideoStandardEnum standard)
{
    programWriteEngine(standard);
    toAnalogInput(&AnalogVideoInput::setVideoStandard, standard);
    // The receiver's run bit is dropped and raised again around a short delay, so that it restarts
    // before the new standard is handed to the SDI object.
    modifyRegister(m_dravo, kSdiReceiver, ~kSdiReceiverRun, 0);
    IODelay(kSdiPulseMicroseconds);
    modifyRegister(m_dravo, kSdiReceiver, ~kSdiReceiverRun, kSdiReceiverRun);
    if (m_sdi) {
        m_sdi->setVideoInputStandard(standard);
    }
    // Leaves time between setting the standard and the reset. The wait is taken even when there is
    // no SDI object.
    IODelay(kSdiResetMicroseconds);
    if (m_sdi) {
        m_sdi->reset();
    }
    // Caption and AFD extraction run only with SDI as the source. With captioning on and HDMI
    // selected, the register is written with 0, which also clears a setting left from an earlier
    // pass.
    const bool sdi = m_videoInputSource == kVideoInputSourceSDI;
    m_dravo->write(kCaptionExtraction, m_captioningAtCapture && sdi ? kCaptionExtractionOn : 0);
    m_dravo->write(kAfdExtraction, m_afdAtCapture && sdi ? kAfdExtractionOn : 0);
    if (m_hdmiInput) {
        m_hdmiInput->setVideoStandard(standard);
    }
    // The genlock learns the new standard before it is pointed at its source on the next line.
    m_genlock->setInputVideoStandard(standard);
    followInputWithGenlock();
}

void VideoInputController::programWriteEngine(VideoStandardEnum standard)
{
    // A table code of 3 becomes 0x30 in the register.
    const UInt32 code = UInt32(g_VWDMACTRL2_std[standard]) << kWriteEngineStandardShift;
    // The engine is stopped while its standard field changes and started again afterwards, so it
    // never runs on a half-changed setting. On return it is running, whatever its state was
    // before.
    modifyRegister(m_dravo, kWriteEngineControl2, ~kWriteEngineRun, 0);
    modifyRegister(m_dravo, kWriteEngineControl2, ~kWriteEngineStandardMask, code & kWriteEngineStandardMask);
    modifyRegister(m_dravo, kWriteEngineControl2, ~kWriteEngineRun, kWriteEngineRun);
}

void VideoInputController::followInputWithGenlock()
{
    // External genlock takes precedence over the video input as the reference.
    m_genlock->setGenlockSource(m_useExternalGenlock ? kGenlockSourceExternal : kGenlockSourceVideoInput);
}

// The inputs are off while the connector switches.
void VideoInputController::enableInputSource(VideoInputSourceEnum source)
{
    UInt32 selection = 0;
    UInt32 analogControl = 0;
    // Both registers are read first and changed in local copies, so bits outside the fields
    // handled here are written back unchanged.
    m_dravo->read(kInputSelection, &selection);
    m_dravo->read(kAnalogInputControl, &analogControl);
    selection &= ~(kInputEnables | kInputEnableBit11);
    m_dravo->write(kInputSelection, selection);
    // An unknown source returns after the enables were cleared, which leaves the inputs off.
    if (source >= kVideoInputSourceCount) {
        return;
    }
    selection = (selection & ~kDigitalInputMask) | digitalInputOf(source);
    // SDI and HDMI match neither branch, so the component bit keeps its last value while a digital
    // input is in use.
    if (source == kVideoInputSourceComponent) {
        analogControl |= kAnalogComponent;
    } else if (isAnalogSource(source)) {
        analogControl &= ~kAnalogComponent;
    }
    // True for composite, YC and component. The analog input is switched off for the digital
    // sources and told its connector only when it is in use.
    const bool analog = digitalInputOf(source) == 0;
    toAnalogInput(&AnalogVideoInput::enableInputs, analog);
    if (analog) {
        toAnalogInput(&AnalogVideoInput::setInputSource, source);
    }
    m_dravo->write(kAnalogInputControl, analogControl);
    // Comes last, so the enables rise together with the new selection, after the analog path has
    // been set. Bit 11 stays clear.
    m_dravo->write(kInputSelection, selection | kInputEnables);
}

void VideoInputController::setVideoInputSource(VideoInputSourceEnum source)
{
    if (source >= kVideoInputSourceCount) {
        IOLog("VideoInputController::setVideoInputSource - video input source %u out of range\n", source);
        return;
    }
    if (source == m_videoInputSource) {
        return;
    }
    // Stored before the standard is handled, because setCaptureResolution reads it to decide on
    // caption and AFD extraction.
    m_videoInputSource = source;
    enableInputSource(source);
    // Component, SDI and HDMI keep the current standard, so the work ends here for them.
    if (!isAnalogSource(source)) {
        return;
    }
    // If the table says composite cannot carry the current standard and its rate is 30000/1001,
    // the input becomes NTSC and the path is programmed again. Going back to SDI does not bring
    // the earlier standard back; that takes another setVideoMode.
    const VideoStandardEnum carried = standardCarriedBy(source, m_inputStandard);
    if (carried != m_inputStandard) {
        m_inputStandard = carried;
        setCaptureResolution(carried);
    }
}

void VideoInputController::enableInputs()
{
    if (!m_inputsEnabled) {
        enableInputSource(m_videoInputSource);
        setCaptureResolution(m_inputStandard);
        m_inputsEnabled = true;
    }
    // Done even when the inputs are already on, so a repeated call applies the current genlock
    // choice again.
    followInputWithGenlock();
}

// The write engine is left running on the stored standard; the capture driver stops it itself.
void VideoInputController::disableInputs()
{
    if (m_inputsEnabled) {
        toAnalogInput(&AnalogVideoInput::enableInputs, false);
        programWriteEngine(m_inputStandard);
        m_inputsEnabled = false;
    }
}

bool VideoInputController::dropThisFrame() const
{
    UInt32 status = 0;
    m_dravo->read(kVaricamStatus, &status);
    // A frame is dropped when bit 31 is set, bit 30 is clear and Varicam is enabled: a status of
    // 0x80000000 drops it, 0xC0000000 keeps it.
    return (status & kVaricamBit31) && !(status & kVaricamBit30) && m_varicam;
}

// While the genlock's flywheel bridges a lost input the genlock still reports lock, but no picture comes: the
// input counts as lost, so that capture reports the lost frames and audio capture records silence.
bool VideoInputController::isInputGenlocked() const
{
    return m_genlock->isLockedToPresentReference();
}

void VideoInputController::setHue(uint16_t value)
{
    toAnalogInput(&AnalogVideoInput::setHue, value);
    // Stored even without an analog input, as are the other three proc amp values, so the setting
    // is remembered on every board.
    m_hue = value;
}

void VideoInputController::setSaturation(uint16_t value)
{
    toAnalogInput(&AnalogVideoInput::setSaturation, value);
    m_saturation = value;
}

void VideoInputController::setBrightness(uint16_t value)
{
    // setBrigthness is spelled this way in AnalogVideoInput, so the name has to stay as it is
    // here.
    toAnalogInput(&AnalogVideoInput::setBrigthness, value);
    m_brightness = value;
}

void VideoInputController::setContrast(uint16_t value)
{
    toAnalogInput(&AnalogVideoInput::setContrast, value);
    m_contrast = value;
}

void VideoInputController::setVideoInputResolution(UserInputStandardEnum standard)
{
    // The value later serves as a row index into g_inputStandard, so it is bounded before it is
    // stored.
    if (standard >= kUserInputStandardCount) {
        IOLog("VideoInputController::setVideoInputResolution - input standard %u out of range\n", standard);
        return;
    }
    // Only recorded; the input path changes at the next setVideoMode, which looks the standard up
    // again.
    m_userInputStandard = standard;
}

// The capture driver indexes its cadence and conversion tables with these, so values beyond them are refused.
void VideoInputController::setPulldownRemovalStartOffset(uint8_t offset)
{
    if (offset > kLastPulldownOffset) {
        IOLog("VideoInputController::setPulldownRemovalStartOffset - offset %u out of range\n", offset);
        return;
    }
    m_pulldownRemovalStartOffset = offset;
}

void VideoInputController::setAspectRatioConversionMethod(AspectRatioConversionMethodEnum method)
{
    // Relies on kAspectRatioConversionNone being the highest value of the enumeration. A refused
    // value leaves the previous method in place.
    if (method > kAspectRatioConversionNone) {
        IOLog("VideoInputController::setAspectRatioConversionMethod - method %u out of range\n", method);
        return;
    }
    m_aspectRatioConversionMethod = method;
}

void VideoInputController::allowSuperBlack(bool allow)
{
    if (allow != m_allowSuperBlack) {
        m_allowSuperBlack = allow;
        writeClipRegister();
    }
}

void VideoInputController::allowSuperWhite(bool allow)
{
    if (allow != m_allowSuperWhite) {
        m_allowSuperWhite = allow;
        writeClipRegister();
    }
}

void VideoInputController::writeClipRegister()
{
    // The bits are the inverse of the flags: bit 1 is set when super white is not allowed and bit
    // 0 when super black is not. Forbidding both writes 3, and forbidding only super black writes
    // 1. Bit 2 is cleared each time because the mask covers it.
    modifyRegister(m_dravo, kInputClip, ~kInputClipMask, (m_allowSuperWhite ? 0 : 2) + (m_allowSuperBlack ? 0 : 1));
}

void VideoInputController::setBlackLevel(VideoAnalogBlackLevelEnum blackLevel)
{
    if (blackLevel > kVideoAnalogBlackLevelNoSetup) {
        IOLog("VideoInputController::setBlackLevel - black level %u out of range\n", blackLevel);
        return;
    }
    // The constructor stores the Setup level, so a first call with that level returns here and
    // nothing is sent to the analog input.
    if (blackLevel == m_blackLevel) {
        return;
    }
    m_blackLevel = blackLevel;
    toAnalogInput(&AnalogVideoInput::setBlackLevel, blackLevel);
}

}  // namespace com_velnor_kdt_Quarnheim
