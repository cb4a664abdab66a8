/*
 * Keeps the input settings in step in three places: the box, the bound properties and the two
 * preference sections. A setter sends its value first, and a refused value changes neither
 * property nor section; an accepted one is stored and saved at once. Two rules tie settings
 * together: embedded audio goes with SDI video, and the scaling target has to suit the video
 * source. Stored and imported settings both pass through applyStored, which calls the same setters
 * in a fixed order.
 */
#include "InputsPage.h"

#include "PageProperty.h"
#include "PaneAlert.h"
#include "PreferenceKeys.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;

namespace {

enum Selector : uint32_t {
    kVideoSource = 19,
    kScaling = 23,
    kPulldownOffset = 24,
    kAspectConversion = 25,
    kVaricam = 26,
    kAudioSource = 33,
};

// Values of the resolution property. The box and the stored section use the value plus one, so
// 720p is 2 here and 3 there. kNoScaling lies outside that range and is translated before sending.
enum Target : unsigned { kTargetSD = 0, kTargetSD16x9 = 1, kTarget720p = 2, kTarget1080 = 3, kNoScaling = ~0u };

}  // namespace

void InputsPage::setVideoSourceIndex(unsigned value)
{
    if (!send(kVideoSource, {value})) {
        NSLog("Error while sending preference setting %d to the driver.", int(kVideoSource));
        return;
    }
    // Leaving SDI takes embedded audio away, so audio moves to the balanced input before the video
    // property changes. The nested call asks for a source other than embedded and therefore does
    // not call back here.
    if (value != kVideoInputSourceSDI && m_audioSourceIndex == kAudioSourceSDIEmbedded) {
        PaneAlert::show("SDIVideo");
        setAudioSourceIndex(kAudioSourceAnalogBalanced);
    }
    changeProperty("videoSourceIndex", [&] { m_videoSourceIndex = value; });
    m_videoInputDict.setSource(VideoInputSourceEnum(value));
    setDefaultValues();
}

void InputsPage::setAudioSourceIndex(unsigned value)
{
    // The rack unit has no audio source 1: it takes the balanced input there.
    if (getIsRackUnit() && value == kAudioSource1)
        value = kAudioSourceAnalogBalanced;
    // Sent after the replacement above, so the box, the property and the section get the same
    // value.
    if (!send(kAudioSource, {value})) {
        NSLog("Error while sending preference setting %d to the driver.", int(kAudioSource));
        return;
    }
    // The reverse case: embedded audio pulls the video source to SDI. Passing SDI skips the audio
    // correction in that setter, so the two do not loop.
    if (value == kAudioSourceSDIEmbedded && m_videoSourceIndex != kVideoInputSourceSDI) {
        PaneAlert::show("SDIAudio");
        setVideoSourceIndex(kVideoInputSourceSDI);
    }
    changeProperty("audioSourceIndex", [&] { m_audioSourceIndex = value; });
    m_audioInputDict.setSource(AudioSourceEnum(value));
    setDefaultValues();
}

void InputsPage::setScaleInput(bool value) { switchScaling(value); }

bool InputsPage::switchScaling(bool on)
{
    const bool previous = m_scaleInput;
    changeProperty("scaleInput", [&] { m_scaleInput = on; });
    // The remembered target may not suit the present source, so it is corrected on the way out:
    // with HDMI, target 0 is replaced by 2.
    const bool accepted = on ? sendTarget(targetForSource(m_resolution)) : sendTarget(kNoScaling);
    // A refused switch leaves scaling as it was, the check box included.
    if (!accepted)
        changeProperty("scaleInput", [&] { m_scaleInput = previous; });
    return accepted;
}

void InputsPage::setResolution(unsigned value)
{
    // With scaling off the value is dropped: nothing is sent and m_resolution stays as it was.
    if (m_scaleInput)
        sendTarget(value);
}

bool InputsPage::sendTarget(unsigned target)
{
    // Scaling off sends 0 and keeps the last target for when it is switched on again.
    const long long sent = target == kNoScaling ? kUserInputStandardNone : target + 1;
    return sendSetting(kScaling, {sent}, "resolution", [&] {
        if (target != kNoScaling)
            m_resolution = target;
        m_videoInputDict.setResolution(UserInputStandardEnum(sent));
    });
}

void InputsPage::setPulldownRemovalStartOffset(unsigned value)
{
    // The section is updated inside the accept step because sendSetting saves the sections right
    // after it.
    sendSetting(kPulldownOffset, {value}, "pulldownRemovalStartOffset", [&] {
        m_pulldownRemovalStartOffset = value;
        m_videoInputDict.setPulldownRemovalStartOffset(int(value));
    });
}

void InputsPage::setAspectRatioConversionMethod(unsigned value)
{
    sendSetting(kAspectConversion, {value}, "aspectRatioConversionMethod", [&] {
        m_aspectRatioConversionMethod = value;
        m_videoInputDict.setAspectRatioConversionMethod(AspectRatioConversionMethodEnum(value));
    });
}

void InputsPage::setEnableVaricam(bool value)
{
    sendSetting(kVaricam, {value}, "enableVaricam", [&] {
        m_enableVaricam = value;
        m_videoInputDict.setEnableVaricam(value);
    });
}

bool InputsPage::offersStandardDefinitionTargets() const { return m_videoSourceIndex != kVideoInputSourceHDMI; }

bool InputsPage::offersHighDefinitionTargets() const
{
    return m_videoSourceIndex != kVideoInputSourceComposite && m_videoSourceIndex != kVideoInputSourceYC;
}

// HDMI turns targets 0 and 1 into 720p (2); composite and YC turn 2 and 3 into SD (0). Other
// sources leave the target alone.
unsigned InputsPage::targetForSource(unsigned target) const
{
    const bool highDefinition = target == kTarget720p || target == kTarget1080;
    if (!offersStandardDefinitionTargets() && !highDefinition)
        return kTarget720p;
    if (!offersHighDefinitionTargets() && highDefinition)
        return kTargetSD;
    return target;
}

// A target that already fits causes no send and no save. With scaling off, setResolution drops the
// correction, and switchScaling makes it when scaling is next turned on.
void InputsPage::correctTargetForSource()
{
    const unsigned corrected = targetForSource(m_resolution);
    if (corrected != m_resolution)
        setResolution(corrected);
}

// The order matters. Video comes first because the scaling target is checked against
// m_videoSourceIndex, and because embedded audio, set last, would otherwise meet a source other
// than SDI and raise the alert.
void InputsPage::applyStored(unsigned video, unsigned scaling, unsigned offset, unsigned aspect, bool varicam,
                             unsigned audio)
{
    setVideoSourceIndex(video);
    if (scaling != kUserInputStandardNone) {
        const unsigned previousTarget = m_resolution;
        // switchScaling takes its target from m_resolution, so the stored one has to be there
        // first. A stored 1 becomes 0; with HDMI it is corrected to 2 and sent as 3. After a
        // refusal the previous target comes back.
        changeProperty("resolution", [&] { m_resolution = scaling - 1; });
        if (!switchScaling(true))
            changeProperty("resolution", [&] { m_resolution = previousTarget; });
    } else {
        switchScaling(false);
    }
    setPulldownRemovalStartOffset(offset);
    setAspectRatioConversionMethod(aspect);
    setEnableVaricam(varicam);
    setAudioSourceIndex(audio);
}

void InputsPage::getDefaultValues()
{
    loadSections({&m_videoInputDict, &m_audioInputDict});
    // Everything is read into locals before anything is applied: the setters write to these same
    // sections and save them, so a later read could return a value changed on the way.
    VideoInputSourceEnum video;
    m_videoInputDict.getSource(video);
    UserInputStandardEnum scaling;
    m_videoInputDict.getResolution(scaling);
    int offset = 0;
    m_videoInputDict.getPulldownRemovalStartOffset(offset);
    AspectRatioConversionMethodEnum aspect;
    m_videoInputDict.getAspectRatioConversionMethod(aspect);
    bool varicam = false;
    m_videoInputDict.getEnableVaricam(varicam);
    AudioSourceEnum audio;
    m_audioInputDict.getSource(audio);
    applyStored(video, scaling, unsigned(offset), aspect, varicam, audio);
}

bool InputsPage::setDefaultValues()
{
    return saveSections({&m_videoInputDict, &m_audioInputDict},
                        "Error while saving the Input preferences to the hard disk.");
}

void InputsPage::getDefaultValuesFromVideoDictionary(NSDictionary* video, NSDictionary* audio)
{
    // Imported values are sent to the box like stored ones and, once accepted, saved in its own
    // settings domain.
    applyStored(unsigned(integerIn(video, g_strValueKeyNameVideoInputSource)),
                unsigned(integerIn(video, g_strValueKeyNameVideoInputResolution)),
                unsigned(integerIn(video, g_strValueKeyNamePulldownRemovalStartOffset)),
                unsigned(integerIn(video, g_strValueKeyNameVideoInputAspectRatioConversionMethod)),
                integerIn(video, g_strValueKeyNameEnableVaricam) != 0,
                unsigned(integerIn(audio, g_strValueKeyNameAudioInputSource)));
}

const NSPropertyTable* InputsPage::propertyTable() const
{
    using P = InputsPage;
    static const NSPropertyTable table = [this] {
        NSPropertyTable t(PageObject::propertyTable());
        PageProperty::add(t, "videoSourceIndex", &P::videoSourceIndex, &P::setVideoSourceIndex);
        PageProperty::add(t, "audioSourceIndex", &P::audioSourceIndex, &P::setAudioSourceIndex);
        PageProperty::add(t, "scaleInput", &P::scaleInput, &P::setScaleInput);
        PageProperty::add(t, "resolution", &P::resolution, &P::setResolution);
        PageProperty::add(t, "pulldownRemovalStartOffset", &P::pulldownRemovalStartOffset,
                          &P::setPulldownRemovalStartOffset);
        PageProperty::add(t, "aspectRatioConversionMethod", &P::aspectRatioConversionMethod,
                          &P::setAspectRatioConversionMethod);
        PageProperty::add(t, "enableVaricam", &P::enableVaricam, &P::setEnableVaricam);
        return t;
    }();
    return &table;
}
