// The video output controller's connector programming: each connector's enable, picture and timing, captions,
// VANC and AFD insertion, output clipping and the HDMI proc amp.
#include "VideoOutputController.h"

#include <IOKit/IOLib.h>

#include "AnalogVideoOutput.h"
#include "AudioOutputController.h"
#include "HDMIOutput.h"
#include "RegisterField.h"
#include "SDIVideoIO.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
using namespace com_velnor_kdt_ChipLibrary;

namespace {

// Turns the chosen main and secondary video modes into register writes that decide what the
// analog, SDI and HDMI connectors show. Each connector update resolves its routing to a standard,
// sets up the output device while the connector's enable bit is low, and raises the bit again only
// if the outputs are enabled and the path is active. The three connectors share one control
// register, so a change to one must keep the bits of the others. Caption and AFD insertion reads
// that register back to learn which picture SDI and analog show, so it has to run after their
// routing bits are written.
constexpr DravoRegisterEnum kConnectorControl = kDravoRegister138;
constexpr UInt32 kAnalogEnable = 1u << 0;
constexpr UInt32 kAnalogShowsMain = 1u << 1;
constexpr UInt32 kSdiEnable = 1u << 4;
constexpr UInt32 kSdiShowsMain = 1u << 5;
constexpr UInt32 kHdmiEnable = 1u << 8;
constexpr UInt32 kHdmiShowsMain = 1u << 9;
// Cleared by each HDMI update that has a standard, and not set anywhere in these methods.
constexpr UInt32 kHdmiBit10 = 1u << 10;
constexpr DravoRegisterEnum kHdmiMode = kDravoRegister139;
// Covers bits 1 and 2: a table mode of 0x6 sets both, 0x4 only bit 2 and 0x2 only bit 1.
constexpr UInt32 kHdmiModeMask = 0x6;
constexpr DravoRegisterEnum kHdmiTiming58 = kDravoRegister58;
constexpr DravoRegisterEnum kHdmiTiming59 = kDravoRegister59;
constexpr DravoRegisterEnum kHdmiTiming60 = kDravoRegister60;
constexpr DravoRegisterEnum kSdiOutput = kDravoRegister128;
constexpr UInt32 kSdiOutputRun = 1u << 31;
constexpr DravoRegisterEnum kAnalogTimingControl = kDravoRegister4;
constexpr UInt32 kAnalogTimingBit31 = 1u << 31;
// programAnalogTiming clears this bit and sets bit 31 on each call, whatever the standard.
constexpr UInt32 kAnalogTimingBit17 = 1u << 17;
constexpr UInt32 kAnalogProgressive = 1u << 20;
constexpr UInt32 kAnalogLine21 = 1u << 28;
constexpr DravoRegisterEnum kAnalogTiming0 = kDravoRegister0;
constexpr DravoRegisterEnum kAnalogTiming1 = kDravoRegister1;
constexpr DravoRegisterEnum kAnalogTiming2 = kDravoRegister2;
constexpr DravoRegisterEnum kAnalogTiming3 = kDravoRegister3;
constexpr DravoRegisterEnum kCaptionInsertion = kDravoRegister133;
constexpr DravoRegisterEnum kAfdInsertion = kDravoRegister134;
constexpr DravoRegisterEnum kOutputClip1 = kDravoRegister141;
constexpr DravoRegisterEnum kOutputClip2 = kDravoRegister149;
constexpr UInt32 kClipMask = 0x7;
constexpr DravoRegisterEnum kProcampBrightnessContrast = kDravoRegister61;
constexpr DravoRegisterEnum kProcampMatrix1 = kDravoRegister62;
constexpr DravoRegisterEnum kProcampMatrix2 = kDravoRegister63;
constexpr uint32_t kSdiResetMicroseconds = 10;
// The shortest pause the platform offers; the serializer needs 30 ns.
constexpr uint32_t kSdiPulseMicroseconds = 1;
// The hue counts 36000 steps to the turn, so 9000 is a quarter turn and 27000 three quarters.
constexpr int kHueFullCircle = 36000;
// A quarter turn in the 1024 steps of the sine table; the sine this far ahead of an index is the
// cosine at that index.
constexpr int kSinQuarter = 256;
// From index 768 on, a quarter turn ahead would pass the end of the cycle, so the lookup steps
// back by 768 instead, which is the same as adding 256 and taking off 1024.
constexpr int kSinThreeQuarters = 768;

enum class StandardClass { SDInterlaced, HDInterlacedOrSegmented, HD720p, Other };

StandardClass classOf(VideoStandardEnum standard)
{
    switch (standard) {
    case kVideoStandardNTSC:
    case kVideoStandardPAL:
    case kVideoStandardDVPAL:
    case kVideoStandardNTSC16x9:
    case kVideoStandardPAL16x9:
    case kVideoStandardDVPAL16x9:
        return StandardClass::SDInterlaced;
    case kVideoStandard1080i50:
    case kVideoStandard1080i5994:
    case kVideoStandard1080PsF2398:
    case kVideoStandard1080PsF25:
    case kVideoStandard1080PsF2997:
        return StandardClass::HDInterlacedOrSegmented;
    case kVideoStandard720p50:
    case kVideoStandard720p5994:
        return StandardClass::HD720p;
    // Progressive 1080, progressive standard definition, 720p at the lower rates, the 2K standards
    // and no standard at all end here.
    default:
        return StandardClass::Other;
    }
}

// Caption and AFD insertion words by the class of the SDI standard.
struct InsertionWords {
    UInt32 caption;
    UInt32 afd;
};

// Within each of the two columns the words differ only in bits 8 to 11: A, 9, C and 0 for
// captions, C, B, E and 0 for AFD.
InsertionWords insertionWordsFor(StandardClass standardClass)
{
    switch (standardClass) {
    case StandardClass::SDInterlaced:
        return {0x42070A61, 0xC00F0C41};
    case StandardClass::HDInterlacedOrSegmented:
        return {0x42070961, 0xC00F0B41};
    case StandardClass::HD720p:
        return {0x42070C61, 0xC00F0E41};
    default:
        // These words are not zero, so an unlisted standard does not switch insertion off by
        // itself; updateClosedCaptioning does that by writing 0.
        return {0x42070061, 0xC00F0041};
    }
}

// Bits 24 and 31 are clear in each caption word above, so the two flags can be added to a word
// without a carry.
constexpr UInt32 kCaptionSdLine21 = 1u << 24;
constexpr UInt32 kCaptionVancShift = 31;

// HDMI mode bits 1-2 and the timing words 59, 60, 58 by output standard; any other standard gives zeros.
struct HdmiTiming {
    // A set with one bit per standard, which lets standards with equal timing share a row.
    uint64_t standards;
    UInt32 mode;
    UInt32 word59;
    UInt32 word60;
    UInt32 word58;
};

// The one has to be 64 bits wide because standard numbers run past 31, where shifting a 32-bit
// value would be undefined.
constexpr uint64_t standardBit(VideoStandardEnum standard)
{
    return 1ull << standard;
}

// No standard stands in two rows, so the order of the rows does not matter. The interlaced and
// progressive forms of a rate can share most words: 1080i50 and 1080p25 differ only in the mode
// and word 60.
const HdmiTiming kHdmiTimings[] = {
    {standardBit(kVideoStandardNTSC) | standardBit(kVideoStandardNTSC16x9), 0x2, 0xA00024, 0x70004, 894},
    {standardBit(kVideoStandardPAL) | standardBit(kVideoStandardDVPAL) | standardBit(kVideoStandardPAL16x9) |
         standardBit(kVideoStandardDVPAL16x9),
     0x2, 0x940016, 0x60003, 887},
    {standardBit(kVideoStandard1080i50) | standardBit(kVideoStandard1080PsF25), 0x6, 0x23A020E, 0x80003, 1846},
    {standardBit(kVideoStandard1080i5994) | standardBit(kVideoStandard1080PsF2997), 0x6, 0x820056, 0x80003, 1186},
    {standardBit(kVideoStandard1080p2398) | standardBit(kVideoStandard1080p24), 0x4, 0x2A8027C, 0xA0005, 1846},
    {standardBit(kVideoStandard1080p25), 0x4, 0x23A020E, 0xA0005, 1846},
    {standardBit(kVideoStandard1080p2997) | standardBit(kVideoStandard1080p30), 0x4, 0x820056, 0xA0005, 1186},
};

HdmiTiming hdmiTimingFor(VideoStandardEnum standard)
{
    for (const HdmiTiming& timing : kHdmiTimings) {
        // The range test must come before standardBit, since a value such as the one for no
        // standard could otherwise shift past the width of the set.
        if (standard < kNumberOfVideoStandards && (timing.standards & standardBit(standard))) {
            return timing;
        }
    }
    // Value-initialised, so the mode and all three words are zero; 720p50 and 720p5994 take this
    // path.
    return {};
}

// Limits the value to -1023 to 1023 and keeps the low eleven bits of its two's complement form: -1
// becomes 0x7FF, -1023 becomes 0x401, and 1087 is first cut to 1023, 0x3FF.
UInt32 elevenBitField(int value)
{
    // Limiting before masking matters: masking alone would turn 1087 into a pattern that reads as
    // negative.
    const int limited = value < -1023 ? -1023 : value > 1023 ? 1023 : value;
    return static_cast<UInt32>(limited) & 0x7FF;
}

// A negative contrast wraps to the top of the range, as the FPGA's unsigned field takes it.
UInt32 contrastField(int value)
{
    // Values above the field are held at its top, so 2048 gives 2047 as well.
    return value < 0 || value > 2047 ? 2047 : static_cast<UInt32>(value);
}

// Nothing is masked here, so the low value must fit in 16 bits or it would spill into the high
// one; the callers pass eleven-bit fields.
UInt32 twoFields(UInt32 low, UInt32 high)
{
    return low | (high << 16);
}

// Lets several conditions be joined with | into one register value, so that the bits change in a
// single write.
UInt32 bitIf(bool condition, UInt32 bit)
{
    return condition ? bit : 0;
}

}  // namespace

// Any routing other than main reads the secondary table. The callers compare the result with
// kVideoStandardNone before they program an output from it.
VideoStandardEnum VideoOutputController::connectorStandard(RoutingEnum routing) const
{
    return routing == kVideoOutputRoutingMain ? standardOfRow(m_mainVideoModeIndex, g_mainVideoModeArray)
                                              : standardOfRow(m_secondaryVideoModeIndex, g_secondaryVideoModeArray);
}

// Applies the stored settings again, for use after a mode, routing or enable state has changed.
// The plain routings are passed because each update puts its own override in place. Insertion is
// refreshed after analog and again after SDI, so the last pass sees both connectors settled.
void VideoOutputController::updateAllVideoOutput()
{
    updateAnalogVideoOutput(m_analogRouting, m_analogBlackLevel, m_forceComponentOutputRgb);
    updateSDIVideoOutput(m_sdiRouting);
    updateHDMIVideoOutput(m_hdmiRouting);
}

void VideoOutputController::updateHDMIVideoOutput(RoutingEnum routing)
{
    // Applied here rather than in the callers, so forceHdmiOutputRgb and updateAllVideoOutput
    // respect the override too.
    if (m_hdmiOverride) {
        routing = m_hdmiOverrideRouting;
    }
    const VideoStandardEnum standard = connectorStandard(routing);
    // The enable bit goes low before the standard is known to be valid, so without a picture the
    // connector simply stays off.
    modifyRegister(m_dravo, kConnectorControl, ~kHdmiEnable, 0);
    if (standard != kVideoStandardNone) {
        if (m_hdmiOutput) {
            m_hdmiOutput->setVideoStandard(standard, m_forceHdmiOutputRgb);
        }
        // Picture select and enable change together, after the HDMI output has its new standard.
        modifyRegister(m_dravo, kConnectorControl, ~(kHdmiEnable | kHdmiShowsMain | kHdmiBit10),
                       bitIf(routing == kVideoOutputRoutingMain, kHdmiShowsMain) |
                           bitIf(m_outputsEnabled && m_pathActive, kHdmiEnable));
    }
    // Runs without a standard as well; one that is not in the timing table clears the mode bits
    // and the three words.
    programHdmiTiming(standard);
}

void VideoOutputController::programHdmiTiming(VideoStandardEnum standard)
{
    const HdmiTiming timing = hdmiTimingFor(standard);
    // The mode register holds other bits too, so only the two mode bits are replaced, while the
    // timing words are written whole.
    modifyRegister(m_dravo, kHdmiMode, ~kHdmiModeMask, timing.mode);
    m_dravo->write(kHdmiTiming59, timing.word59);
    m_dravo->write(kHdmiTiming60, timing.word60);
    m_dravo->write(kHdmiTiming58, timing.word58);
}

// Progressive standard definition never goes out on SDI: the secondary picture does.
void VideoOutputController::updateSDIVideoOutput(RoutingEnum routing)
{
    if (m_sdiOverride) {
        // An override is taken as it stands; the check for progressive standard definition applies
        // only to the normal routing.
        routing = m_sdiOverrideRouting;
    } else {
        const VideoStandardEnum routed = connectorStandard(routing);
        if (routed == kVideoStandard576p50 || routed == kVideoStandard486p5994) {
            // The secondary table holds only NTSC, PAL and 1080PsF2398, so the replacement is not
            // itself progressive standard definition.
            routing = kVideoOutputRoutingSecondary;
        }
    }
    // The connector is off while the serializer is restarted and given its rate, and comes back on
    // only after the picture select is right.
    modifyRegister(m_dravo, kConnectorControl, ~kSdiEnable, 0);
    initSDIVideoOuput(routing);
    modifyRegister(m_dravo, kConnectorControl, ~kSdiShowsMain,
                   bitIf(routing == kVideoOutputRoutingMain, kSdiShowsMain));
    if (m_outputsEnabled && m_pathActive) {
        modifyRegister(m_dravo, kConnectorControl, ~kSdiEnable, kSdiEnable);
    }
    IODelay(kSdiResetMicroseconds);
    // The reset comes last, ten microseconds after the new rate, picture and enable are in place.
    if (m_sdi) {
        m_sdi->reset();
    }
    // Must follow the write of kSdiShowsMain, which decides the class of the caption and AFD
    // words.
    updateClosedCaptioning();
}

// The serializer's rate follows the routed picture; without one it keeps the last.
void VideoOutputController::initSDIVideoOuput(RoutingEnum routing)
{
    // Drops the run bit for at least a microsecond and raises it again, which restarts the output
    // before the new rate is set.
    modifyRegister(m_dravo, kSdiOutput, ~kSdiOutputRun, 0);
    IODelay(kSdiPulseMicroseconds);
    modifyRegister(m_dravo, kSdiOutput, ~kSdiOutputRun, kSdiOutputRun);
    const VideoStandardEnum standard = connectorStandard(routing);
    if (m_sdi && standard != kVideoStandardNone) {
        m_sdi->setVideoOutputStandard(standard);
    }
}

void VideoOutputController::updateAnalogVideoOutput(RoutingEnum routing, BlackLevelEnum blackLevel,
                                                    bool componentRgb)
{
    if (m_analogOverride) {
        routing = m_analogOverrideRouting;
    }
    UInt32 control = 0;
    // The whole update works on this one copy of the register and writes it back at the end, so a
    // change made to the register by other code in between would be lost.
    m_dravo->read(kConnectorControl, &control);
    const VideoStandardEnum standard = connectorStandard(routing);
    control &= ~kAnalogEnable;
    if (standard != kVideoStandardNone) {
        // Only reached with a real standard, because programAnalogTiming uses it as a table index
        // without a check.
        programAnalogTiming(standard);
        // Puts the cleared enable bit into the hardware before setMode changes the analog output.
        m_dravo->write(kConnectorControl, control);
        if (m_analogOutput) {
            m_analogOutput->setMode(standard, blackLevel, componentRgb);
        }
        control &= ~kAnalogShowsMain;
        control |= bitIf(m_outputsEnabled && m_pathActive, kAnalogEnable) |
                   bitIf(routing == kVideoOutputRoutingMain, kAnalogShowsMain);
    }
    // Serves both cases: with a standard it sets picture and enable, without one it only switches
    // the connector off and leaves the picture select as it was.
    m_dravo->write(kConnectorControl, control);
    updateClosedCaptioning();
}

void VideoOutputController::programAnalogTiming(VideoStandardEnum standard)
{
    UInt32 words[5] = {};
    const DravoRegisterEnum registers[5] = {kAnalogTimingControl, kAnalogTiming0, kAnalogTiming1, kAnalogTiming2,
                                            kAnalogTiming3};
    for (int i = 0; i < 5; ++i) {
        m_dravo->read(registers[i], &words[i]);
    }
    const ResolutionInfo* info = GetResolutionInformation(standard);
    const uint32_t* c = g_analogVideoOutputCrtcTable[standard];
    words[0] = (words[0] | kAnalogTimingBit31) & ~(kAnalogTimingBit17 | kAnalogProgressive);
    // Segmented frames count as not progressive here, just like interlaced ones.
    words[0] |= bitIf(!info->isInterlaced && !info->isSegmentedFrame, kAnalogProgressive);
    // Each half keeps its top three bits and takes a 13-bit value. With c0 40 and c2 2200 the
    // fields come to 0x08980028. The parts do not overlap, so adding them works like an OR.
    words[1] = (words[1] & 0xE000E000) + (c[0] & 0x1FFF) + ((c[2] << 16) & 0x1FFF0000);
    words[2] = (words[2] & ~0xFFu) | (c[1] & 0xFF);
    words[3] = (words[3] & 0xE000E000) + (c[5] & 0x1FFF) + ((c[6] << 16) & 0x1FFF0000);
    // Packs c4 into bits 0 to 12, c3 from bit 16, c7 into bits 24 to 27 and c8 into bits 28 to 31;
    // only bits 13 to 15 of the old word survive. With c3 5, c4 132, c7 3 and c8 3 the fields give
    // 0x33050084.
    UInt32 word3 = ((words[4] & 0xE000) + (c[4] & 0x1FFF) + (c[3] << 16)) & 0xFFFFFF;
    // The mask cuts c7 to four bits before c8 is added above it, and the shift drops all but four
    // bits of c8, so a table entry of 255 ends up as 15 in either field.
    word3 = ((word3 + (c[7] << 24)) & 0xFFFFFFF) + (c[8] << 28);
    words[4] = word3;
    for (int i = 0; i < 5; ++i) {
        m_dravo->write(registers[i], words[i]);
    }
}

void VideoOutputController::updateClosedCaptioning()
{
    UInt32 control = 0;
    m_dravo->read(kConnectorControl, &control);
    const VideoStandardEnum main = standardOfRow(m_mainVideoModeIndex, g_mainVideoModeArray);
    const VideoStandardEnum secondary = standardOfRow(m_secondaryVideoModeIndex, g_secondaryVideoModeArray);
    // The select bits in the register already include overrides and the SDI fallback to the
    // secondary picture, which the stored routings do not.
    const StandardClass sdiClass = classOf((control & kSdiShowsMain) ? main : secondary);
    const StandardClass analogClass = classOf((control & kAnalogShowsMain) ? main : secondary);
    UInt32 analogTiming = 0;
    m_dravo->read(kAnalogTimingControl, &analogTiming);
    // Cleared first, so the bit goes away when captioning stops or the analog picture is no longer
    // interlaced standard definition.
    analogTiming &= ~kAnalogLine21;
    const InsertionWords words = insertionWordsFor(sdiClass);
    UInt32 caption = 0;
    if (m_captioning) {
        caption = (UInt32(m_sdiVanc) << kCaptionVancShift) + words.caption +
                  bitIf(sdiClass == StandardClass::SDInterlaced && m_sdSdiLine21, kCaptionSdLine21);
        analogTiming |= bitIf(analogClass == StandardClass::SDInterlaced && m_sdAnalogLine21, kAnalogLine21);
    }
    m_dravo->write(kCaptionInsertion, caption);
    m_dravo->write(kAnalogTimingControl, analogTiming);
    // AFD follows its own flag and stays on when captioning is off.
    m_dravo->write(kAfdInsertion, m_afd ? words.afd : 0);
    m_audioOutput->updateClosedCaptioning(m_captioning, m_afd);
}

// Like the four setters after it, stores the flag and rebuilds all insertion words even if nothing
// changed.
void VideoOutputController::setEnableCaptioning(bool enable)
{
    m_captioning = enable;
    updateClosedCaptioning();
}

// Has a visible effect only while captioning is on; otherwise the flag is kept and the caption
// word stays 0.
void VideoOutputController::setEnableSdiVanc(bool enable)
{
    m_sdiVanc = enable;
    updateClosedCaptioning();
}

void VideoOutputController::setEnableSdSdiLine21(bool enable)
{
    m_sdSdiLine21 = enable;
    updateClosedCaptioning();
}

void VideoOutputController::setEnableSdAnalogLine21(bool enable)
{
    m_sdAnalogLine21 = enable;
    updateClosedCaptioning();
}

void VideoOutputController::setEnableAFD(bool enable)
{
    m_afd = enable;
    updateClosedCaptioning();
}

// An unchanged value touches no register, so the stored flags only describe the hardware once
// setClipRegister has been called with them.
void VideoOutputController::allowSuperBlack(bool allow)
{
    if (allow != m_allowSuperBlack) {
        m_allowSuperBlack = allow;
        setClipRegister(m_allowSuperWhite, m_allowSuperBlack);
    }
}

void VideoOutputController::allowSuperWhite(bool allow)
{
    if (allow != m_allowSuperWhite) {
        m_allowSuperWhite = allow;
        setClipRegister(m_allowSuperWhite, m_allowSuperBlack);
    }
}

void VideoOutputController::setClipRegister(bool allowWhite, bool allowBlack)
{
    // A set bit asks for clipping: 2 for white, 1 for black, 3 when neither excursion is allowed
    // and 0 when both are. Bit 2 of the field is always written as 0.
    const UInt32 clip = (allowWhite ? 0 : 2) + (allowBlack ? 0 : 1);
    modifyRegister(m_dravo, kOutputClip1, ~kClipMask, clip);
    modifyRegister(m_dravo, kOutputClip2, ~kClipMask, clip);
}

void VideoOutputController::forceHdmiOutputRgb(bool force)
{
    if (force != m_forceHdmiOutputRgb) {
        m_forceHdmiOutputRgb = force;
        // Runs the full update, so the connector is switched off briefly while the colour format
        // changes.
        updateHDMIVideoOutput(m_hdmiRouting);
    }
}

void VideoOutputController::forceComponentOutputRgb(bool force)
{
    if (force != m_forceComponentOutputRgb) {
        m_forceComponentOutputRgb = force;
        updateAnalogVideoOutput(m_analogRouting, m_analogBlackLevel, m_forceComponentOutputRgb);
    }
}

void VideoOutputController::setVideoOutputBlackLevel(BlackLevelEnum blackLevel)
{
    // An out of range level is logged and dropped, and the previous level stays in force.
    if (blackLevel > kVideoAnalogBlackLevelNoSetup) {
        IOLog("VideoOutputController::setVideoOutputBlackLevel - black level %u out of range\n", blackLevel);
        return;
    }
    if (blackLevel != m_analogBlackLevel) {
        m_analogBlackLevel = blackLevel;
        updateAnalogVideoOutput(m_analogRouting, m_analogBlackLevel, m_forceComponentOutputRgb);
    }
}

void VideoOutputController::enable3dDisplay(bool enable, HDMI3DVideoFormatEnum format)
{
    // The request is stored even without an HDMI output; no connector register changes here.
    m_3dDisplay = enable;
    m_3dFormat = format;
    if (m_hdmiOutput) {
        m_hdmiOutput->enable3dDisplay(enable, format);
    }
}

// The values arrive from user space: the hue is taken modulo a full circle, so it never indexes past the sine
// table, and the brightness is offset as a float, so no value can overflow.
void VideoOutputController::setHdmiOutputProcamp(int hue, int chroma, int contrast, int brightness)
{
    if (hue == m_hdmiHue && chroma == m_hdmiChroma && contrast == m_hdmiContrast && brightness == m_hdmiBrightness) {
        return;
    }
    m_hdmiHue = hue;
    m_hdmiChroma = chroma;
    m_hdmiContrast = contrast;
    m_hdmiBrightness = brightness;
    // The scale factors put the neutral setting of 5000 just below one: contrast 5000 gives 1023.5
    // and so a gain of 1023, and chroma 5000 with hue 0 gives 511.5 and so 511 for m3.
    const float c = contrast / 5002.442598925257f;
    const float s = chroma / 5004.887585532747f;
    // Brightness 5000 is neutral and gives an offset of 64; 0 gives -959, and 10000 gives 1087,
    // which the field limits to 1023.
    const float b = (static_cast<float>(brightness) - 5000.0f) / 5000.0f;
    float k = 1.0f;
    const VideoStandardEnum main = standardOfRow(m_mainVideoModeIndex, g_mainVideoModeArray);
    if (main != kVideoStandardNone) {
        const uint32_t lines = GetResolutionInformation(main)->height;
        k = lines == 486 ? 1.4104199f : lines == 576 ? 1.4074630f : 1.0f;
    }
    // The remainder of a negative hue is negative, so a full circle is added before the second
    // remainder: -9000 becomes 27000.
    const uint32_t reducedHue = static_cast<uint32_t>((hue % kHueFullCircle + kHueFullCircle) % kHueFullCircle);
    // The product stays below 2 to the 32nd, since 35999 x 1024 is 36862976, and the index stays
    // at 1023 or less.
    const uint32_t i = reducedHue * 1024 / kHueFullCircle;
    const int32_t sine = g_sinLUT[i];
    // The limit is 27000 x 1024, the point where the index reaches 768. Hue 26999 gives index 767
    // and reads entry 1023; hue 27000 gives 768 and reads entry 0.
    const int32_t cosine = reducedHue * 1024 < 27648000 ? g_sinLUT[i + kSinQuarter] : g_sinLUT[i - kSinThreeQuarters];
    // The factor k divides one cross term and multiplies the other. With 486 lines, chroma 5000
    // and hue 9000 the sine is 256 and the cosine 0, so m1 is 362, m2 is -721 and m3 is 0.
    const int m1 = static_cast<int>(2 * s / k * sine);
    const int m2 = static_cast<int>(-2 * k * s * sine);
    const int m3 = static_cast<int>(2 * s * cosine);
    const int offset = static_cast<int>(b * 1023 + 64);
    const int gain = static_cast<int>(c * 1024);
    m_dravo->write(kProcampBrightnessContrast, twoFields(elevenBitField(offset), contrastField(gain)));
    // The cosine term m3 fills one field in each matrix word, next to m2 here and m1 in the next,
    // so hue 0 leaves only the two m3 fields set.
    m_dravo->write(kProcampMatrix1, twoFields(elevenBitField(m3), elevenBitField(m2)));
    m_dravo->write(kProcampMatrix2, twoFields(elevenBitField(m1), elevenBitField(m3)));
}

}  // namespace com_velnor_kdt_Quarnheim
