// What each section sends, in the driver's order.
#include "SectionSenders.h"

#include "ScalarSenders.h"
#include "UserSettingsSelectors.h"

#include "PreferenceDictAudioInput.h"
#include "PreferenceDictAudioOutput.h"
#include "PreferenceDictCaptioning.h"
#include "PreferenceDictGeneral.h"
#include "PreferenceDictGenlock.h"
#include "PreferenceDictOutputResolution.h"
#include "PreferenceDictVideoInput.h"
#include "PreferenceDictVideoOutput.h"
#include "PreferenceDictWysiwyg.h"

#include <cstdio>

namespace {

// Sizes the delay buffer and is the capacity given to both delay getters, so the two cannot drift
// apart.
constexpr int kVideoStandardCount = 39;

using Pair = com_velnor_kdt_HL40UserSettings::AudioPairSelectorEnum;

// `load` yields an empty section when the domain has none, so every getter then gives its default.
template <class Section>
void load(Section& section, CFStringRef domain)
{
    section.loadFromPreferenceKey(domain);
}

// Sends one call per entry, the index first and the delay second. The delays {0, 12, -5} go out as
// (0, 0), (1, 12) and (2, -5), the last sign-extended to 64 bits. A refused entry is reported and
// the rest still go out.
void sendDelays(io_connect_t connect, uint32_t selector, const long long* delays, int count)
{
    for (int index = 0; index < count; ++index)
        Send2Scalar(connect, selector, Scalar(index), Scalar(delays[index]));
}

void sendBool(io_connect_t connect, uint32_t selector, bool value)
{
    // The driver gets exactly 1 or 0.
    Send1Scalar(connect, selector, value ? 1 : 0);
}

// Reads the four stored tables first, then sends each in one call, so a table is never sent in
// pieces. The array lengths are the numbers of pairs per output: two for AES/EBU, four for analog,
// eight for SDI and four for HDMI.
void sendStoredAudioRouting(io_connect_t connect, CPreferenceDictAudioOutput& section)
{
    Pair aes[2], analog[4], sdi[8], hdmi[4];
    section.getAesEbuRouting(aes[0], aes[1]);
    section.getAnalogRouting(analog[0], analog[1], analog[2], analog[3]);
    section.getSDIRouting(sdi[0], sdi[1], sdi[2], sdi[3], sdi[4], sdi[5], sdi[6], sdi[7]);
    section.getHDMIRouting(hdmi[0], hdmi[1], hdmi[2], hdmi[3]);
    Send2Scalar(connect, kSetAesEbuRouting, Scalar(aes[0]), Scalar(aes[1]));
    Send4Scalar(connect, kSetAnalogRouting, Scalar(analog[0]), Scalar(analog[1]), Scalar(analog[2]),
                Scalar(analog[3]));
    // Send8Scalar takes an array of 64-bit values rather than separate arguments, so the enum
    // values are widened one by one first.
    uint64_t sdiValues[8];
    for (int i = 0; i < 8; ++i)
        sdiValues[i] = Scalar(sdi[i]);
    Send8Scalar(connect, kSetSdiRouting, sdiValues);
    Send4Scalar(connect, kSetHdmiRouting, Scalar(hdmi[0]), Scalar(hdmi[1]), Scalar(hdmi[2]), Scalar(hdmi[3]));
}

// The tables the preference pane sends when routing is off; the light edition's analog table repeats pair 0.
void sendStraightAudioRouting(io_connect_t connect, bool isLightEdition)
{
    // The position is the output pair and the value the pair it carries, so 0, 1, 2, 3 sends each
    // pair to the output of its own number. The light edition's analog call becomes 0, 0, 2, 3.
    Send2Scalar(connect, kSetAesEbuRouting, 0, 1);
    Send4Scalar(connect, kSetAnalogRouting, 0, isLightEdition ? 0 : 1, 2, 3);
    Send8Scalar(connect, kSetSdiRouting, {0, 1, 2, 3, 4, 5, 6, 7});
    Send4Scalar(connect, kSetHdmiRouting, 0, 1, 2, 3);
}

}  // namespace

void SendGeneralDictionary(io_connect_t connect, CFStringRef domain)
{
    CPreferenceDictGeneral section;
    load(section, domain);
    // No initial value is given, so the send below relies on getBlackLevel writing one even when
    // the domain stores nothing.
    CPreferenceDictGeneral::VideoAnalogBlackLevelEnum blackLevel;
    bool superWhite = true, superBlack = true;
    section.getBlackLevel(blackLevel);
    section.getAllowSuperWhite(superWhite);
    section.getAllowSuperBlack(superBlack);
    // The domain keeps one black level and one switch each for super white and super black, while
    // the driver has separate input and output selectors. Each stored value therefore goes out
    // twice, three values making six calls.
    Send1Scalar(connect, kSetVideoInputBlackLevel, Scalar(blackLevel));
    Send1Scalar(connect, kSetVideoOutputBlackLevel, Scalar(blackLevel));
    sendBool(connect, kAllowSuperWhiteOnInput, superWhite);
    sendBool(connect, kAllowSuperWhiteOnOutput, superWhite);
    sendBool(connect, kAllowSuperBlackOnInput, superBlack);
    sendBool(connect, kAllowSuperBlackOnOutput, superBlack);
}

void SendGenlockDictionary(io_connect_t connect, CFStringRef domain)
{
    CPreferenceDictGenlock section;
    load(section, domain);
    bool external = false;
    // Has no initial value either; getResolution must fill it before the send.
    CPreferenceDictGenlock::VideoStandardEnum standard;
    section.useExternalGenlock(external);
    section.getResolution(standard);
    sendBool(connect, kUseExternalGenlock, external);
    Send1Scalar(connect, kSetGenlockResolution, Scalar(standard));

    long long delays[kVideoStandardCount];
    // Goes in as the buffer's capacity; the same variable then tells sendDelays how many entries
    // to send.
    int count = kVideoStandardCount;
    section.getHorizontalDelay(delays, count);
    sendDelays(connect, kSetGenlockHDelay, delays, count);
    // Set back to the full capacity, so that the vertical getter does not depend on what the
    // horizontal one left in it. The buffer is reused too, which is fine because the horizontal
    // delays have already been sent.
    count = kVideoStandardCount;
    section.getVerticalDelay(delays, count);
    sendDelays(connect, kSetGenlockVDelay, delays, count);
}

void SendVideoOutputDictionary(io_connect_t connect, CFStringRef domain)
{
    using Section = CPreferenceDictVideoOutput;
    Section section;
    load(section, domain);
    // These enums start without a value, so each getter below has to run before the first send.
    Section::VideoOutputRoutingEnum analog, sdi, hdmi;
    Section::AspectRatioConversionMethodEnum conversion;
    Section::PulldownSequenceEnum pulldown;
    Section::VideoOutputStillModeEnum stillMode;
    Section::VideoOutput3DMonitoringMethodEnum monitoring;
    unsigned hdmiMode = 0;
    bool componentRGB = false;
    section.getRouting(analog, sdi, hdmi);
    section.getAspectRatioConversionMethod(conversion);
    section.getPulldownSequence(pulldown);
    section.getStillMode(stillMode);
    section.getForceHdmiOutputRgb(hdmiMode);
    section.getForceComponentOutputRgb(componentRGB);
    section.get3dMonitoringMethod(monitoring);

    // The three routes share one call, in the order analog, SDI, HDMI.
    Send3Scalar(connect, kSetVideoOutputRouting, Scalar(analog), Scalar(sdi), Scalar(hdmi));
    Send1Scalar(connect, kSetAspectRatio16_9to4_3Conversion, Scalar(conversion));
    Send1Scalar(connect, kSetPulldownSequence, Scalar(pulldown));
    Send1Scalar(connect, kSetStillMode, Scalar(stillMode));
    // One stored mode drives two switches. Mode 0 sends RGB off and calibration off, mode 1 RGB on
    // and calibration off, mode 2 both on; a higher value acts like mode 1.
    sendBool(connect, kForceHDMIOutputRGB, hdmiMode != 0);
    sendBool(connect, kEnableHdmiCalibration, hdmiMode == 2);
    sendBool(connect, kForceComponentOutputRGB, componentRGB);
    Send1Scalar(connect, kSet3DMonitoringMethod, Scalar(monitoring));
}

// Sends either a fixed standard or the request to choose automatically, never both. Automatic is
// the starting value.
void SendVideoOutputResolutionDictionary(io_connect_t connect, CFStringRef domain)
{
    CPreferenceDictOutputResolution section;
    load(section, domain);
    bool automatic = true;
    section.GetAutomateResolution(automatic);
    // The stored standard is read only in this branch; the return keeps the automatic request from
    // following and undoing the choice.
    if (!automatic) {
        CPreferenceDictOutputResolution::UserOutputStandardEnum standard;
        section.GetResolution(standard);
        Send1Scalar(connect, kSetPrimaryOutputChannelResolution, Scalar(standard));
        return;
    }
    // This selector takes no values, so it does not fit the scalar senders, which pass at least
    // one; it is called directly and prints its own error line.
    if (IOConnectCallScalarMethod(connect, kAutomatePrimaryOutputChannelResolution, nullptr, 0, nullptr, nullptr) !=
        kIOReturnSuccess)
        std::fprintf(stderr, "com.velnor.kdt.agent: Error while sending data to the kernel layer!\n");
}

void SendVideoInputDictionary(io_connect_t connect, CFStringRef domain)
{
    using Section = CPreferenceDictVideoInput;
    Section section;
    load(section, domain);
    // The enums have no initial value and are filled by the getters. All five values are read
    // before the first is sent.
    Section::VideoInputSourceEnum source;
    Section::UserInputStandardEnum standard;
    Section::AspectRatioConversionMethodEnum conversion;
    int offset = 0;
    bool varicam = false;
    section.getSource(source);
    section.getResolution(standard);
    section.getPulldownRemovalStartOffset(offset);
    section.getAspectRatioConversionMethod(conversion);
    section.getEnableVaricam(varicam);
    Send1Scalar(connect, kSetVideoInputSource, Scalar(source));
    Send1Scalar(connect, kSetVideoInputResolution, Scalar(standard));
    // The offset is a signed int, widened by Scalar() with its sign kept.
    Send1Scalar(connect, kSetPulldownRemovalStartOffset, Scalar(offset));
    Send1Scalar(connect, kSetAspectRatioConversionMethodForInput, Scalar(conversion));
    sendBool(connect, kEnableVaricam, varicam);
}

void SendAudioInputDictionary(io_connect_t connect, CFStringRef domain)
{
    CPreferenceDictAudioInput section;
    load(section, domain);
    CPreferenceDictAudioInput::AudioSourceEnum source;
    // The only value of this section; the getter must write it, since the enum starts without one.
    section.getSource(source);
    Send1Scalar(connect, kSetAudioInputSource, Scalar(source));
}

void SendAudioOutputDictionary(io_connect_t connect, CFStringRef domain, bool isLightEdition)
{
    CPreferenceDictAudioOutput section;
    load(section, domain);
    // Starting values: routing off, level adjustment off and eight HDMI channels.
    bool routing = false, levelAdjustment = false;
    int hdmiChannels = 8;
    section.isRoutingTableEnabled(routing);
    section.getAesEbuLevelAdjustement(levelAdjustment);
    section.getNumberOfActiveHDMIChannels(hdmiChannels);
    // All four routing tables are sent in either case. Turning routing off thus overwrites custom
    // routes set earlier in the driver instead of leaving them in force. The edition matters only
    // when routing is off.
    if (routing)
        sendStoredAudioRouting(connect, section);
    else
        sendStraightAudioRouting(connect, isLightEdition);
    // Sent whether or not routing is on.
    sendBool(connect, kSetAesEbuLevelAdjustment, levelAdjustment);
    Send1Scalar(connect, kSetNumberOfActiveHdmiChannels, Scalar(hdmiChannels));
}

void SendCaptioningDictionary(io_connect_t connect, CFStringRef domain)
{
    CPreferenceDictCaptioning section;
    load(section, domain);
    using Getter = void (CPreferenceDictCaptioning::*)(bool&);
    // Pairs each getter with the selector that takes its value, and the row order is the send
    // order. A new switch needs just one more row, provided its getter has the same bool&
    // signature.
    const struct {
        Getter get;
        uint32_t selector;
    } switches[] = {
        {&CPreferenceDictCaptioning::getEnableAtCapture, kEnableCaptioningAtCapture},
        {&CPreferenceDictCaptioning::getEnableAtPlayback, kEnableCaptioningAtPlayback},
        {&CPreferenceDictCaptioning::getEnableSdiVanc, kEnableSdiVanc},
        {&CPreferenceDictCaptioning::getEnableSdSdiLine21, kEnableSdSdiLine21},
        {&CPreferenceDictCaptioning::getEnableSdAnalogLine21, kEnableSdAnalogLine21},
        {&CPreferenceDictCaptioning::getEnableAFDAtCapture, kEnableAfdAtCapture},
        {&CPreferenceDictCaptioning::getEnableAFDAtPlayback, kEnableAfdAtPlayback},
    };
    for (const auto& entry : switches) {
        // Declared inside the loop so that each switch starts from false; a value from the row
        // before can never carry over.
        bool value = false;
        (section.*entry.get)(value);
        sendBool(connect, entry.selector, value);
    }
}

void SendWYSIWYG(io_connect_t connect, CFStringRef domain)
{
    CPreferenceDictWysiwyg section;
    load(section, domain);
    // Starting values: format 0, with scaling and alpha-only off.
    int format = 0;
    bool scaleToFit = false, alphaOnly = false;
    section.getVideoFormat(format);
    section.getScaleToFit(scaleToFit);
    section.getAlphaOnly(alphaOnly);
    // The format goes first and the two switches after it, each in its own call, so a refused
    // format does not hold back the others.
    Send1Scalar(connect, kSetWysiwygVideoFormat, Scalar(format));
    sendBool(connect, kSetWysiwygScaleToFit, scaleToFit);
    sendBool(connect, kSetWysiwygAlphaOnly, alphaOnly);
}
