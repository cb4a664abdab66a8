// The video output controller's mode selection: buffer, main and secondary modes, the read engines' standards,
// the genlock's output standard, the codec's hand-over and calibration.
#include "VideoOutputController.h"

#include <IOKit/IOLib.h>

#include "Genlock.h"
#include "HDMIOutput.h"
#include "RegisterField.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;

namespace {

// Chooses which table rows the main and secondary read engines show, programs both engines, and
// keeps genlock and the connectors in step. A buffer mode is mapped to a main row, the secondary
// row is derived from that main row, and the genlock step follows. The selection reports whether a
// row changed, and the connectors are reprogrammed only then or when an update is forced. Row -1
// stands for no picture throughout and leaves an engine stopped. While the codec holds the
// outputs, the secondary choice is frozen until resumePath replays the last buffer mode. init has
// to run first, since the genlock and register calls use its pointers.
constexpr int kInitialBufferVideoMode = 10;
// Used as a keep mask: bits 31 and 29 drop out and the rest survive, so 0xA0000001 becomes
// 0x00000001.
constexpr UInt32 kReadControlKeepStopped = 0x5FFFFFFF;  // start and repeat bits cleared
constexpr UInt32 kReadEnableRun = 0x1;
constexpr UInt32 kReadEnableStandardShift = 4;
// Five bits, 4 to 8, so a standard code can be at most 31; code 17 lands as 0x110.
constexpr UInt32 kReadEnableStandardMask = 0x1F0;
constexpr UInt32 kReadEnableBit16 = 0x10000;

// The standards whose secondary picture is PAL (50 Hz and 25 Hz material); all others go down to NTSC.
constexpr uint64_t kPalSecondaryStandards =
    (1ull << 1) | (1ull << 2) | (1ull << 3) | (1ull << 5) | (1ull << 8) | (1ull << 11) | (1ull << 14) |
    (1ull << 15) | (1ull << 17) | (1ull << 20) | (1ull << 22) | (1ull << 24) | (1ull << 30) | (1ull << 31) |
    (1ull << 32) | (1ull << 33) | (1ull << 35);

// These two standards need their own test because secondaryStandardFor answers PAL or NTSC for
// whatever it is given and cannot say "none".
bool hasSecondaryPicture(VideoStandardEnum main)
{
    return main != kVideoStandard1080p24 && main != kVideoStandard1080p30;
}

VideoStandardEnum secondaryStandardFor(VideoStandardEnum main)
{
    // Bit n of the map belongs to standard n: for 3 the shifted low bit is 1, giving PAL; for 4 it
    // is 0, giving NTSC. A new 50 Hz or 25 Hz standard needs its bit added, or it goes down to
    // NTSC.
    return (kPalSecondaryStandards >> main) & 1 ? kVideoStandardPAL : kVideoStandardNTSC;
}

// The first row of `table` equal to {standard, format}, or -1.
int findRow(const VideoMode* table, int count, uint32_t standard, VideoFormatEnum format)
{
    for (int row = 0; row < count; ++row) {
        if (table[row].standard == standard && table[row].format == format) {
            return row;
        }
    }
    // Callers pass this -1 on as a row index meaning "no picture", so a missing row switches an
    // engine off instead of raising an error.
    return -1;
}

// Pairs the registers of one engine so that programReadEngine can serve both with the same steps.
struct ReadEngineRegisters {
    DravoRegisterEnum control;
    DravoRegisterEnum control2;
};

constexpr ReadEngineRegisters kMainReadEngine = {com_velnor_kdt_ChipLibrary::kDravoMainReadControl,
                                                 com_velnor_kdt_ChipLibrary::kDravoMainReadEnable};
constexpr ReadEngineRegisters kSecondaryReadEngine = {com_velnor_kdt_ChipLibrary::kDravoSecondaryReadControl,
                                                      com_velnor_kdt_ChipLibrary::kDravoSecondaryReadEnable};

}  // namespace

// Both selected rows start at -1, so the first valid selection in init counts as a change and
// programs the engine. The buffer index starts on a real row, because getBufferVideoMode reads it
// unchecked.
VideoOutputController::VideoOutputController()
    : m_dravo(nullptr), m_analogOutput(nullptr), m_audioOutput(nullptr), m_hdmiOutput(nullptr), m_sdi(nullptr),
      m_genlock(nullptr), m_outputsEnabled(true), m_useExternalGenlock(false),
      m_bufferVideoModeIndex(kInitialBufferVideoMode), m_mainVideoModeIndex(-1), m_secondaryVideoModeIndex(-1),
      m_allowSuperBlack(true), m_allowSuperWhite(true), m_automatePrimaryOutputResolution(true), m_pathActive(true),
      m_analogOverride(false), m_sdiOverride(false), m_hdmiOverride(false), m_forceUpdate(false),
      m_sdIsProgressive(true), m_analogRouting(kVideoOutputRoutingMain), m_sdiRouting(kVideoOutputRoutingMain),
      m_hdmiRouting(kVideoOutputRoutingMain), m_analogOverrideRouting(kVideoOutputRoutingMain),
      m_sdiOverrideRouting(kVideoOutputRoutingMain), m_hdmiOverrideRouting(kVideoOutputRoutingMain),
      m_analogBlackLevel(kVideoAnalogBlackLevelSetup), m_userPrimaryOutputStandard(kUserOutputStandardProgressiveSD),
      m_genlockVideoStandard(kVideoStandard1080i50),
      m_outputInformation{kVideoOutputStillMode2, kAspectRatioConversionNone, kPulldownSequence0},
      m_startOfVideoCallback(nullptr), m_startOfVideoContext(nullptr), m_hdmiHue(0), m_hdmiChroma(50000),
      m_hdmiContrast(50000), m_hdmiBrightness(50000), m_forceHdmiOutputRgb(false), m_forceComponentOutputRgb(false),
      m_captioning(false), m_sdiVanc(false), m_sdSdiLine21(false), m_sdAnalogLine21(false), m_afd(false),
      m_3dDisplay(false), m_3dFormat(kHDMI3DVideoFormatSideBySide), m_numberOfPreparedBuffers(0),
      m_isCalibrating(false), m_savedUserPrimaryOutputStandard(kUserOutputStandardProgressiveSD),
      m_savedHdmiRouting(kVideoOutputRoutingMain), m_saved3dDisplay(false), m_savedUseExternalGenlock(false)
{
}

void VideoOutputController::init(Dravo* dravo, AnalogVideoOutput* analogOutput, SDIVideoIO* sdi,
                                 HDMIOutput* hdmiOutput, Genlock* genlock, AudioOutputController* audioOutput)
{
    m_dravo = dravo;
    m_analogOutput = analogOutput;
    m_sdi = sdi;
    m_hdmiOutput = hdmiOutput;
    m_genlock = genlock;
    m_audioOutput = audioOutput;
    // The pointers must be in place by now, as this writes registers and calls the genlock. The
    // buffer row can serve as the main row because the resolution starts out automatic.
    setVideoMode(kInitialBufferVideoMode);
    updateAllVideoOutput();
}

VideoMode VideoOutputController::getBufferVideoModeInfo(int index) const
{
    return index < 0 || index >= kBufferVideoModeCount ? g_invalidVideoMode : g_bufferVideoModeArray[index];
}

VideoMode VideoOutputController::getBufferVideoMode() const
{
    // Needs no range check: the index starts at 10 and setBufferVideoMode stores only values it
    // has checked.
    return g_bufferVideoModeArray[m_bufferVideoModeIndex];
}

VideoMode VideoOutputController::getMainVideoMode() const
{
    return m_mainVideoModeIndex == -1 ? g_invalidVideoMode : g_mainVideoModeArray[m_mainVideoModeIndex];
}

VideoMode VideoOutputController::getSecondaryVideoMode() const
{
    return m_secondaryVideoModeIndex == -1 ? g_invalidVideoMode
                                           : g_secondaryVideoModeArray[m_secondaryVideoModeIndex];
}

void VideoOutputController::registerStartOfVideoCallBack(void (*callback)(void*), void* context)
{
    m_startOfVideoCallback = callback;
    m_startOfVideoContext = context;
}

void VideoOutputController::startOfVideo()
{
    if (m_startOfVideoCallback) {
        m_startOfVideoCallback(m_startOfVideoContext);
    }
}

bool VideoOutputController::enableOutputs(bool enable)
{
    // Asking for the present state reprograms nothing and still returns true.
    if (enable != m_outputsEnabled) {
        m_outputsEnabled = enable;
        updateAllVideoOutput();
    }
    return true;
}

void VideoOutputController::setBufferVideoMode(int index)
{
    if (index < 0 || index >= kBufferVideoModeCount) {
        IOLog("VideoOutputController::setBufferVideoMode - buffer video mode %d out of range\n", index);
        return;
    }
    // Stored before the main row is worked out, so resumePath can replay this request even if it
    // arrived while the codec held the outputs.
    m_bufferVideoModeIndex = index;
    // The selection stands left of the || so that it runs in every case. The force flag is cleared
    // only afterwards, because both row selections read it.
    if (setVideoMode(mainIndexForBuffer(index)) || m_forceUpdate) {
        updateAllVideoOutput();
        m_forceUpdate = false;
    }
}

// The same row when the resolution is automatic; otherwise the main row of the user's standard for this material.
int VideoOutputController::mainIndexForBuffer(int bufferIndex) const
{
    if (m_automatePrimaryOutputResolution) {
        return bufferIndex;
    }
    const VideoMode& buffer = g_bufferVideoModeArray[bufferIndex];
    // The user's standard picks the table row and the buffer's standard the column; the pixel
    // format is carried over. Without a main row for that pair the result is -1 and the main
    // picture goes off.
    const uint32_t main = g_primaryOutputResolution[m_userPrimaryOutputStandard][buffer.standard];
    return findRow(g_mainVideoModeArray, kBufferVideoModeCount, main, buffer.format);
}

bool VideoOutputController::setPreviewVideoMode(VideoMode mode)
{
    // The row is looked up among the buffer modes and used directly as the main row, bypassing the
    // user's resolution. The stored buffer index stays as it was. An unknown mode gives -1 and
    // selects no picture; false means that no row changed.
    const int index = findRow(g_bufferVideoModeArray, kBufferVideoModeCount, mode.standard, mode.format);
    if (!setVideoMode(index)) {
        return false;
    }
    // All three connectors are sent to the main picture here, while the stored routings keep their
    // values.
    updateAnalogVideoOutput(kVideoOutputRoutingMain, m_analogBlackLevel, m_forceComponentOutputRgb);
    updateSDIVideoOutput(kVideoOutputRoutingMain);
    updateHDMIVideoOutput(kVideoOutputRoutingMain);
    return true;
}

// The secondary picture is not re-chosen while the codec holds the outputs.
bool VideoOutputController::setVideoMode(int mainIndex)
{
    if (mainIndex < 0 || mainIndex >= kBufferVideoModeCount) {
        mainIndex = -1;
    }
    // The main row goes first because the secondary choice reads it back from the member.
    bool changed = selectMainMode(mainIndex);
    if (m_pathActive) {
        // The call stands left of the || so that a changed main row does not short-circuit it
        // away.
        changed = selectSecondaryMode() || changed;
    }
    // Runs even when no row changed, so the genlock follows the current source option after each
    // selection.
    runGenlockStep();
    return changed;
}

bool VideoOutputController::selectMainMode(int index)
{
    // An unchanged row returns before the engine is touched, so a running picture is not stopped;
    // a forced update goes through regardless.
    if (!m_forceUpdate && index == m_mainVideoModeIndex) {
        return false;
    }
    m_mainVideoModeIndex = index;
    programReadEngine(kMainReadEngine.control, kMainReadEngine.control2, standardOfRow(index, g_mainVideoModeArray));
    return true;
}

bool VideoOutputController::selectSecondaryMode()
{
    int index = -1;
    const VideoStandardEnum main = standardOfRow(m_mainVideoModeIndex, g_mainVideoModeArray);
    if (main != kVideoStandardNone && hasSecondaryPicture(main)) {
        // The secondary picture takes the main picture's pixel format. If the secondary table
        // lacks that pair, the index is -1 and the engine stays stopped.
        index = findRow(g_secondaryVideoModeArray, kSecondaryVideoModeCount, secondaryStandardFor(main),
                        g_mainVideoModeArray[m_mainVideoModeIndex].format);
    }
    if (!m_forceUpdate && index == m_secondaryVideoModeIndex) {
        return false;
    }
    m_secondaryVideoModeIndex = index;
    programReadEngine(kSecondaryReadEngine.control, kSecondaryReadEngine.control2,
                      standardOfRow(index, g_secondaryVideoModeArray));
    return true;
}

// Stops the engine; with a standard, sets its code and runs it while the outputs are enabled.
void VideoOutputController::programReadEngine(DravoRegisterEnum control, DravoRegisterEnum control2,
                                              VideoStandardEnum standard)
{
    // The engine is stopped through both registers before its standard changes. For no picture the
    // function returns right after, which leaves it stopped.
    modifyRegister(m_dravo, control, kReadControlKeepStopped, 0);
    modifyRegister(m_dravo, control2, ~kReadEnableRun, 0);
    if (standard == kVideoStandardNone) {
        return;
    }
    // A table value of 5 becomes 0x50; the mask below keeps a larger value from spilling past bit
    // 8.
    const UInt32 code = g_readDMAvideoStandardLookup[standard] << kReadEnableStandardShift;
    const UInt32 word = modifyRegister(m_dravo, control2, ~kReadEnableStandardMask, code & kReadEnableStandardMask);
    // Only the secondary engine can hold bit 16; the main engine's write mask keeps it clear.
    if (word & kReadEnableBit16) {
        modifyRegister(m_dravo, control2, ~kReadEnableBit16, 0);
    }
    // The run bit comes last, once the new standard is in place. With the outputs disabled the
    // code is still set, but the engine does not run.
    modifyRegister(m_dravo, control2, ~kReadEnableRun, m_outputsEnabled ? kReadEnableRun : 0);
}

VideoStandardEnum VideoOutputController::standardOfRow(int index, const VideoMode* table) const
{
    return index == -1 ? kVideoStandardNone : table[index].standard;
}

void VideoOutputController::runGenlockStep()
{
    m_genlock->setGenlockSource(m_useExternalGenlock ? kGenlockSourceExternal : kGenlockSourceInternal);
    // Without a main picture there is no standard to hand over, so the genlock is only told its
    // source.
    if (m_mainVideoModeIndex != -1) {
        m_genlock->setOutputVideoStandard(g_mainVideoModeArray[m_mainVideoModeIndex].standard);
    }
}

void VideoOutputController::setPrimaryOutputChannelResolution(UserOutputStandardEnum standard)
{
    // The value later indexes g_primaryOutputResolution unchecked, so it must be stopped here. A
    // refused call also leaves the automatic setting as it was.
    if (standard >= kUserOutputStandardCount) {
        IOLog("VideoOutputController::setPrimaryOutputChannelResolution - output standard %u out of range\n",
              standard);
        return;
    }
    m_userPrimaryOutputStandard = standard;
    m_automatePrimaryOutputResolution = false;
}

// The play engines index their tables with these options, so a value beyond its enumeration is never stored.
void VideoOutputController::setStillMode(VideoOutputStillModeEnum mode)
{
    // The named enumerator is the highest value accepted, so one added after it must also be
    // raised here or it will be refused.
    storeOption(&m_outputInformation.stillMode, mode, kVideoOutputStillModePlayOnce, "still mode");
}

void VideoOutputController::setAspectRatio16_9to4_3Conversion(AspectRatioConversionMethodEnum method)
{
    storeOption(&m_outputInformation.aspectRatioConversionMethod, method, kAspectRatioConversionNone,
                "aspect ratio conversion");
}

void VideoOutputController::setPulldownSequence(PulldownSequenceEnum sequence)
{
    storeOption(&m_outputInformation.pulldownSequence, sequence, kPulldownSequence1, "pulldown sequence");
}

void VideoOutputController::storeOption(uint32_t* option, uint32_t value, uint32_t last, const char* name)
{
    // The comparison is unsigned, so a negative number cast to an option arrives as a huge value
    // and is refused too.
    if (value > last) {
        IOLog("VideoOutputController - %s %u out of range\n", name, value);
        return;
    }
    *option = value;
}

void VideoOutputController::useExternalGenlock(bool useExternal)
{
    m_useExternalGenlock = useExternal;
    // The genlock source changes at once, without waiting for a mode selection.
    runGenlockStep();
}

void VideoOutputController::setVideoOutputRouting(RoutingEnum analog, RoutingEnum sdi, RoutingEnum hdmi)
{
    // All three values are checked before one is stored, so a single bad routing leaves every
    // connector unchanged.
    if (analog > kVideoOutputRoutingSecondary || sdi > kVideoOutputRoutingSecondary ||
        hdmi > kVideoOutputRoutingSecondary) {
        IOLog("VideoOutputController::setVideoOutputRouting - routing %u, %u, %u out of range\n", analog, sdi, hdmi);
        return;
    }
    // Only a connector whose routing differs is reprogrammed; changing HDMI alone leaves the
    // analog and SDI outputs undisturbed.
    if (analog != m_analogRouting) {
        m_analogRouting = analog;
        updateAnalogVideoOutput(analog, m_analogBlackLevel, m_forceComponentOutputRgb);
    }
    if (sdi != m_sdiRouting) {
        m_sdiRouting = sdi;
        updateSDIVideoOutput(sdi);
    }
    if (hdmi != m_hdmiRouting) {
        m_hdmiRouting = hdmi;
        updateHDMIVideoOutput(hdmi);
    }
}

// While the codec holds the outputs every connector stays disabled; HDMI keeps its own routing.
void VideoOutputController::overridePath()
{
    // From here the header's blanking queries answer true and setVideoMode leaves the secondary
    // row alone, so this is set before the connectors are updated.
    m_pathActive = false;
    m_analogOverride = true;
    m_analogOverrideRouting = kVideoOutputRoutingMain;
    m_sdiOverride = true;
    m_sdiOverrideRouting = kVideoOutputRoutingMain;
    updateAllVideoOutput();
}

void VideoOutputController::resumePath()
{
    // Must be true before the mode is set again, or the secondary picture would not be chosen.
    m_pathActive = true;
    m_analogOverride = false;
    m_sdiOverride = false;
    // The rows may be the same as before the hand-over; without the force flag the selections
    // would then skip the engines and the connectors would not be brought back.
    m_forceUpdate = true;
    setBufferVideoMode(m_bufferVideoModeIndex);
}

// Calibration shows the main picture on HDMI at its automatic resolution, free-running and without 3D; leaving it
// brings the user's choices back.
void VideoOutputController::setIsCalibrating(bool calibrating)
{
    // A repeated call must stop here: entering twice would save the calibration values over the
    // user's own.
    if (calibrating == m_isCalibrating) {
        return;
    }
    m_isCalibrating = calibrating;
    if (calibrating) {
        m_savedUserPrimaryOutputStandard = m_userPrimaryOutputStandard;
        m_savedHdmiRouting = m_hdmiRouting;
        m_saved3dDisplay = m_3dDisplay;
        m_savedUseExternalGenlock = m_useExternalGenlock;
        m_automatePrimaryOutputResolution = true;
        // Passing the current analog and SDI routings back means that only HDMI can change.
        setVideoOutputRouting(m_analogRouting, m_sdiRouting, kVideoOutputRoutingMain);
        show3dOnHdmi(false);
        m_useExternalGenlock = false;
    } else {
        m_userPrimaryOutputStandard = m_savedUserPrimaryOutputStandard;
        m_automatePrimaryOutputResolution = false;
        setVideoOutputRouting(m_analogRouting, m_sdiRouting, m_savedHdmiRouting);
        show3dOnHdmi(m_saved3dDisplay);
        m_useExternalGenlock = m_savedUseExternalGenlock;
    }
    // Both branches assign the genlock option directly, so this step is what makes the genlock
    // take it up.
    runGenlockStep();
}

// Only the HDMI path's 3D changes: the stored choice stays for the end of the calibration.
void VideoOutputController::show3dOnHdmi(bool enable)
{
    if (m_hdmiOutput) {
        m_hdmiOutput->enable3dDisplay(enable, m_3dFormat);
    }
}

}  // namespace com_velnor_kdt_Quarnheim
