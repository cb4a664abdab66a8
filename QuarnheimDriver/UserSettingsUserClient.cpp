// User client of the user-settings service: one selector per setting, each checked and handed to its controller
// (or to the WYSIWYG record) on the board's work loop.
#include "UserSettingsUserClient.h"

#include "AvcCodecController.h"
#include "HL40UserSettingsDevice.h"

using namespace com_velnor_kdt_Quarnheim;
using namespace com_velnor_kdt_HL40UserSettings;
using namespace com_velnor_kdt_DriverHelpers;

// Turns external method calls into setter calls on controllers whose pointers takeProvider fetched
// from the device service. A typical handler narrows its scalar inputs with flag or number, tests
// them against the highest accepted value and hands a lambda to apply, which picks the return code
// and runs the lambda. Handlers that need several controllers test the pointers themselves before
// the first call, so a missing one leaves the others untouched. Those member pointers are the
// state the handlers share, and takeProvider has to succeed before there is a controller to reach.
OSDefineMetaClassAndStructors(com_velnor_kdt_UserSettingsUserClient, com_velnor_kdt_BoardUserClient)

namespace {

// Inclusive, like the other limits here, so checks use <= or >. With 39 standards the last
// accepted number is 38.
constexpr uint32_t kLastVideoStandard = kNumberOfVideoStandards - 1;
// Pairs are numbered from 0, so 0 to 7 gives eight choices for a routing input.
constexpr uint32_t kLastAudioPair = 7;
constexpr uint32_t kLastAudioSource = kAudioSource4;
constexpr uint32_t kLastPulldownRemovalStartOffset = 9;
constexpr int16_t kLongestGenlockTime = 32767;

// A scalar input as a switch: the whole 64-bit value counts.
bool flag(const IOExternalMethodArguments* arguments, int index)
{
    // No narrowing here: 0x100000000 counts as on, although number() would read the same input as
    // 0.
    return arguments->scalarInput[index] != 0;
}

// A scalar input as an enumeration value: its low 32 bits, unsigned, so a negative value is a very large one.
uint32_t number(const IOExternalMethodArguments* arguments, int index)
{
    // The handlers check and use the same narrowed value: 0x100000003 is tested as 3 and passed on
    // as 3.
    return static_cast<uint32_t>(arguments->scalarInput[index]);
}

// Every input of the call no greater than `last`; one bad value refuses them all.
bool allAtMost(const IOExternalMethodArguments* arguments, uint32_t last)
{
    // The loop runs over the inputs the call carries, so one helper serves routings of two, three,
    // four or eight values. With no inputs it would return true. Only the range is tested, so the
    // same value may appear more than once.
    for (uint32_t i = 0; i < arguments->scalarInputCount; ++i) {
        // The comparison is unsigned, so -1 arrives as 0xFFFFFFFF and is refused without a
        // separate test for negative numbers.
        if (number(arguments, i) > last) {
            return false;
        }
    }
    return true;
}

// The genlock block has no reference timing for the 23.98, 25 and 29.97 progressive standards of standard
// definition and for 720p below 50 Hz.
bool isGenlockReferenceStandard(uint32_t standard)
{
    // These are positions in the VideoStandardEnum numbering, so renumbering that enum means
    // revising both lists.
    const bool sdProgressiveLowRate = standard == 10 || standard == 16 || (standard >= 22 && standard <= 25);
    const bool slow720p = standard >= 19 && standard <= 21;
    // The range test also refuses numbers past the table. For example, 18 and 26 pass, 19 and 25
    // are refused by the lists, and 39 is refused by the range.
    return standard <= kLastVideoStandard && !sdProgressiveLowRate && !slow720p;
}

// A refused value changes nothing; a controller the driver did not bring up answers "not ready" rather than
// pretending the setting took.
template <class Controller, class Action>
IOReturn apply(bool accepted, Controller* controller, Action action)
{
    // The value is judged before the controller, so a bad value gives kIOReturnBadArgument even on
    // a board that lacks the controller.
    if (!accepted) {
        return kIOReturnBadArgument;
    }
    if (!controller) {
        return kIOReturnNotReady;
    }
    // The action runs before apply returns. The handlers' lambdas capture locals and the arguments
    // pointer by reference, so storing the action to run later would leave those references
    // dangling.
    action(*controller);
    return kIOReturnSuccess;
}

// For settings with nothing to refuse, mainly switches, where any input is either zero or nonzero.
// Only a missing controller can make this form fail.
template <class Controller, class Action>
IOReturn apply(Controller* controller, Action action)
{
    return apply(true, controller, action);
}

}  // namespace

// The count travels with the table, so kSelectorCount must match the number of rows in
// g_externalMethodDispatchArray. A new selector needs its row at the position of its number.
const com_velnor_kdt_BoardUserClient::MethodDispatch* com_velnor_kdt_UserSettingsUserClient::getMethodTable(
    uint32_t* count) const
{
    *count = kSelectorCount;
    return g_externalMethodDispatchArray.data();
}

// Accepts only the user-settings device and copies its controller pointers. With another provider
// it returns false before any member is assigned.
bool com_velnor_kdt_UserSettingsUserClient::takeProvider(IOService* provider)
{
    auto* device = OSDynamicCast(com_velnor_kdt_HL40UserSettingsDevice, provider);
    if (!device) {
        return false;
    }
    // The pointers are stored as they come, with no retain taken here, so this client relies on
    // the device to keep the controllers alive. None is tested for null at this point: a missing
    // controller does not stop the client from starting, and the handlers deal with it on each
    // call.
    m_genlock = device->getGenlockController();
    m_videoInputController = device->getVideoInputController();
    m_videoOutputController = device->getVideoOutputController();
    m_audioInputController = device->getAudioInputController();
    m_audioOutputController = device->getAudioOutputController();
    m_avcCodecController = device->getAvcCodecController();
    m_rgbLookupController = device->getRGBLookupController();
    // This is a plain record rather than a controller. The WYSIWYG handlers write its fields
    // directly, but still go through apply and its null check.
    m_wysiwygInfo = device->getWYSIWYGInfoStructure();
    return true;
}

// Settings that only an analog path or the audio converters apply are not taken while the board runs without that path.
VideoOutputController* com_velnor_kdt_UserSettingsUserClient::analogOutput() const
{
    // The controller is tested first, so a null one is never asked about its path. Both cases end
    // as nullptr, which apply reports as kIOReturnNotReady. The path is queried again on each
    // call, so the answer is never a stored one.
    return m_videoOutputController && m_videoOutputController->hasAnalogOutputPath() ? m_videoOutputController
                                                                                     : nullptr;
}

// The input counterpart of analogOutput, used for the input black level. The other input settings
// go to m_videoInputController directly and do not depend on the analog path.
VideoInputController* com_velnor_kdt_UserSettingsUserClient::analogInput() const
{
    return m_videoInputController && m_videoInputController->hasAnalogInputPath() ? m_videoInputController : nullptr;
}

// Used for the XLR level alone. Audio routing skips this test, so a routing can be set while the
// converters are absent.
AudioOutputController* com_velnor_kdt_UserSettingsUserClient::outputConverters() const
{
    return m_audioOutputController && m_audioOutputController->hasOutputConverters() ? m_audioOutputController
                                                                                     : nullptr;
}

// The genlock is switched to internal while both standards change, then given back its source. The controllers'
// flags follow the source, and a source of the video input is restored last because the output controller's own
// genlock step knows only the external reference and internal timing.
IOReturn com_velnor_kdt_UserSettingsUserClient::setGenlockResolution(IOExternalMethodArguments* arguments)
{
    // Only the narrowed number is used from here on; the cast to VideoStandardEnum waits until the
    // number has passed the check.
    const uint32_t standard = number(arguments, 0);
    if (!isGenlockReferenceStandard(standard)) {
        return kIOReturnBadArgument;
    }
    // The three are tested together before anything is switched, because stopping halfway would
    // leave the genlock on internal timing with its old source lost.
    if (!m_genlock || !m_videoInputController || !m_videoOutputController) {
        return kIOReturnNotReady;
    }
    // Must be read before the switch to internal below, which replaces the source; this local is
    // then the only record of what to restore.
    const GenlockSourceEnum source = m_genlock->getGenlockSource();
    m_videoInputController->useExternalGenlock(false);
    m_videoOutputController->useExternalGenlock(false);
    m_genlock->setGenlockSource(kGenlockSourceInternal);
    // The genlock and the output controller each receive the standard, so both calls have to stay
    // between the switch to internal and the restore.
    m_genlock->setGenlockVideoStandard(VideoStandardEnum(standard));
    m_videoOutputController->setGenlockVideoStandard(VideoStandardEnum(standard));
    m_genlock->setGenlockSource(source);
    // True for the external reference only. With internal timing or the video input as source,
    // both controllers keep their flags off.
    const bool external = source == kGenlockSourceExternal;
    m_videoOutputController->useExternalGenlock(external);
    m_videoInputController->useExternalGenlock(external);
    // With the video input as source, external is false, so the output controller has just been
    // told not to use the external reference. Setting the source again makes the video input the
    // final choice.
    if (source == kGenlockSourceVideoInput) {
        m_genlock->setGenlockSource(kGenlockSourceVideoInput);
    }
    return kIOReturnSuccess;
}

// Sets the flag on both video controllers, so neither runs with a different idea of the reference.
// Both pointers are tested first; changing one side alone would split them. The genlock itself is
// not called from here.
IOReturn com_velnor_kdt_UserSettingsUserClient::useExternalGenlock(IOExternalMethodArguments* arguments)
{
    if (!m_videoInputController || !m_videoOutputController) {
        return kIOReturnNotReady;
    }
    m_videoInputController->useExternalGenlock(flag(arguments, 0));
    m_videoOutputController->useExternalGenlock(flag(arguments, 0));
    return kIOReturnSuccess;
}

// Shared body of the two delay setters, which differ only in the Genlock member they pass. Unlike
// setGenlockResolution it takes any standard in the table, so a delay can be given for standard 19
// although that one is refused as a reference.
IOReturn com_velnor_kdt_UserSettingsUserClient::setGenlockDelay(IOExternalMethodArguments* arguments,
                                                                void (Genlock::*set)(VideoStandardEnum, int64_t))
{
    const uint32_t standard = number(arguments, 0);
    // The 64 bits are reinterpreted as signed, so an input of all ones is a delay of -1. The delay
    // goes to the genlock as given; only the standard is range-checked here.
    const auto delay = static_cast<int64_t>(arguments->scalarInput[1]);
    return apply(standard <= kLastVideoStandard, m_genlock,
                 [&](Genlock& genlock) { (genlock.*set)(VideoStandardEnum(standard), delay); });
}

// The member pointer chooses the horizontal delay; the check and the call are in setGenlockDelay.
IOReturn com_velnor_kdt_UserSettingsUserClient::setGenlockHDelay(IOExternalMethodArguments* arguments)
{
    return setGenlockDelay(arguments, &Genlock::setGenlockHDelay);
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setGenlockVDelay(IOExternalMethodArguments* arguments)
{
    return setGenlockDelay(arguments, &Genlock::setGenlockVDelay);
}

// Any nonzero input turns the flywheel on. The genlock is the only object needed, so the video
// controllers may be missing.
IOReturn com_velnor_kdt_UserSettingsUserClient::enableFlywheel(IOExternalMethodArguments* arguments)
{
    return apply(m_genlock, [&](Genlock& genlock) { genlock.enableFlywheel(flag(arguments, 0)); });
}

// The low 16 bits as a signed number, so 0x8000 and above are refused whatever the upper bits hold.
IOReturn com_velnor_kdt_UserSettingsUserClient::setGenlockTime(IOExternalMethodArguments* arguments,
                                                               void (Genlock::*set)(uint16_t))
{
    // For example, 0x7FFF gives 32767 and is accepted, 0x8000 gives -32768 and is refused, and
    // 0x10005 loses its upper bits and gives 5.
    const auto seconds = static_cast<int16_t>(arguments->scalarInput[0] & 0xFFFF);
    return apply(seconds >= 0 && seconds <= kLongestGenlockTime, m_genlock,
                 [&](Genlock& genlock) { (genlock.*set)(uint16_t(seconds)); });
}

// Shares setGenlockTime with the unlocked time, so both accept 0 to 32767 and zero is a valid
// value.
IOReturn com_velnor_kdt_UserSettingsUserClient::setMaxRecoveryTime(IOExternalMethodArguments* arguments)
{
    return setGenlockTime(arguments, &Genlock::setMaxRecoveryTime);
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setMaxUnlockedTime(IOExternalMethodArguments* arguments)
{
    return setGenlockTime(arguments, &Genlock::setMaxUnlockedTime);
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setVideoOutputRouting(IOExternalMethodArguments* arguments)
{
    // One limit covers the three inputs, since each is a VideoOutputRoutingEnum. They are handed
    // over in a single call, so one bad entry keeps the whole routing as it was.
    return apply(allAtMost(arguments, kVideoOutputRoutingSecondary), m_videoOutputController,
                 [&](VideoOutputController& output) {
                     output.setVideoOutputRouting(VideoOutputRoutingEnum(number(arguments, 0)),
                                                  VideoOutputRoutingEnum(number(arguments, 1)),
                                                  VideoOutputRoutingEnum(number(arguments, 2)));
                 });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setStillMode(IOExternalMethodArguments* arguments)
{
    const uint32_t mode = number(arguments, 0);
    // The cast to the enumeration sits inside the lambda, which runs only for an accepted value,
    // so the controller never receives a mode above the limit.
    return apply(mode <= kVideoOutputStillModePlayOnce, m_videoOutputController,
                 [&](VideoOutputController& output) { output.setStillMode(VideoOutputStillModeEnum(mode)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setVideoOutputBlackLevel(IOExternalMethodArguments* arguments)
{
    const uint32_t level = number(arguments, 0);
    // analogOutput() is evaluated before apply looks at the level, yet a bad level still gives
    // kIOReturnBadArgument because apply tests acceptance first. A valid level without the analog
    // path gives kIOReturnNotReady.
    return apply(level <= kVideoAnalogBlackLevelNoSetup, analogOutput(), [&](VideoOutputController& output) {
        output.setVideoOutputBlackLevel(VideoAnalogBlackLevelEnum(level));
    });
}

// Takes no input, so the argument record is left unnamed and the lambda captures nothing.
IOReturn com_velnor_kdt_UserSettingsUserClient::automatePrimaryOutputChannelResolution(IOExternalMethodArguments*)
{
    return apply(m_videoOutputController,
                 [](VideoOutputController& output) { output.AutomatePrimaryOutputChannelResolution(); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setPrimaryOutputChannelResolution(
    IOExternalMethodArguments* arguments)
{
    const uint32_t standard = number(arguments, 0);
    // The number is a UserOutputStandardEnum, not a position in the table of 39 standards, so
    // kLastVideoStandard would be the wrong limit here.
    return apply(standard <= kUserOutputStandard1080i, m_videoOutputController,
                 [&](VideoOutputController& output) {
                     output.setPrimaryOutputChannelResolution(UserOutputStandardEnum(standard));
                 });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setAspectRatio16_9to4_3Conversion(
    IOExternalMethodArguments* arguments)
{
    const uint32_t method = number(arguments, 0);
    // The "none" method is the upper limit, so turning conversion off is an ordinary accepted
    // value. The input side uses the same enumeration and limit.
    return apply(method <= kAspectRatioConversionNone, m_videoOutputController,
                 [&](VideoOutputController& output) {
                     output.setAspectRatio16_9to4_3Conversion(AspectRatioConversionMethodEnum(method));
                 });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setPulldownSequence(IOExternalMethodArguments* arguments)
{
    const uint32_t sequence = number(arguments, 0);
    return apply(sequence <= kPulldownSequence1, m_videoOutputController,
                 [&](VideoOutputController& output) { output.setPulldownSequence(PulldownSequenceEnum(sequence)); });
}

// White and black excursions are separate switches, on the output here and on the input further
// down; setting one does not call the setter of another.
IOReturn com_velnor_kdt_UserSettingsUserClient::allowSuperWhiteOnOutput(IOExternalMethodArguments* arguments)
{
    return apply(m_videoOutputController,
                 [&](VideoOutputController& output) { output.allowSuperWhite(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::allowSuperBlackOnOutput(IOExternalMethodArguments* arguments)
{
    return apply(m_videoOutputController,
                 [&](VideoOutputController& output) { output.allowSuperBlack(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::forceHDMIOutputRGB(IOExternalMethodArguments* arguments)
{
    return apply(m_videoOutputController,
                 [&](VideoOutputController& output) { output.forceHdmiOutputRgb(flag(arguments, 0)); });
}

// Goes through analogOutput(), while the HDMI switch above needs only the controller. Without the
// analog path this call returns kIOReturnNotReady and the HDMI one still works.
IOReturn com_velnor_kdt_UserSettingsUserClient::forceComponentOutputRGB(IOExternalMethodArguments* arguments)
{
    return apply(analogOutput(),
                 [&](VideoOutputController& output) { output.forceComponentOutputRgb(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::set3DMonitoringMethod(IOExternalMethodArguments* arguments)
{
    const uint32_t method = number(arguments, 0);
    return apply(method <= kVideoOutput3DMonitoringTopAndBottom, m_videoOutputController,
                 [&](VideoOutputController& output) {
                     // The method is an index into ms_monitoring3D, whose row supplies both the
                     // enable switch and the format. The lookup is inside the lambda, so it
                     // happens only after the limit test. A new method needs a row as well as a
                     // higher limit.
                     output.enable3dDisplay(ms_monitoring3D[method].enable, ms_monitoring3D[method].format);
                 });
}

// The genlock first, so that a genlock on the video input follows the new connector.
IOReturn com_velnor_kdt_UserSettingsUserClient::setVideoInputSource(IOExternalMethodArguments* arguments)
{
    const uint32_t source = number(arguments, 0);
    // Written out instead of using apply because two objects must be present. The order is the
    // same: a bad value is reported before a missing controller.
    if (source > kVideoInputSourceHDMI) {
        return kIOReturnBadArgument;
    }
    if (!m_genlock || !m_videoInputController) {
        return kIOReturnNotReady;
    }
    m_genlock->setVideoInputSource(VideoInputSourceEnum(source));
    m_videoInputController->setVideoInputSource(VideoInputSourceEnum(source));
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setVideoInputBlackLevel(IOExternalMethodArguments* arguments)
{
    const uint32_t level = number(arguments, 0);
    return apply(level <= kVideoAnalogBlackLevelNoSetup, analogInput(),
                 [&](VideoInputController& input) { input.setBlackLevel(VideoAnalogBlackLevelEnum(level)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::allowSuperWhiteOnInput(IOExternalMethodArguments* arguments)
{
    return apply(m_videoInputController,
                 [&](VideoInputController& input) { input.allowSuperWhite(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::allowSuperBlackOnInput(IOExternalMethodArguments* arguments)
{
    return apply(m_videoInputController,
                 [&](VideoInputController& input) { input.allowSuperBlack(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setVideoInputResolution(IOExternalMethodArguments* arguments)
{
    const uint32_t standard = number(arguments, 0);
    // A UserInputStandardEnum value with its own limit, separate from both the table of standards
    // and the output's UserOutputStandardEnum.
    return apply(standard <= kUserInputStandard1080, m_videoInputController,
                 [&](VideoInputController& input) {
                     input.setVideoInputResolution(UserInputStandardEnum(standard));
                 });
}

// Only the low 8 bits are read: the upper ones are neither checked nor used.
IOReturn com_velnor_kdt_UserSettingsUserClient::setPulldownRemovalStartOffset(IOExternalMethodArguments* arguments)
{
    const auto offset = static_cast<uint8_t>(arguments->scalarInput[0]);
    // Offsets 0 to 9 are accepted. The test sees the narrowed byte, so 10 is refused, while 0x103
    // is read as 3 and accepted.
    return apply(offset <= kLastPulldownRemovalStartOffset, m_videoInputController,
                 [&](VideoInputController& input) { input.setPulldownRemovalStartOffset(offset); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setAspectRatioConversionMethodForInput(
    IOExternalMethodArguments* arguments)
{
    const uint32_t method = number(arguments, 0);
    return apply(method <= kAspectRatioConversionNone, m_videoInputController,
                 [&](VideoInputController& input) {
                     input.setAspectRatioConversionMethod(AspectRatioConversionMethodEnum(method));
                 });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setEnableVaricam(IOExternalMethodArguments* arguments)
{
    return apply(m_videoInputController,
                 [&](VideoInputController& input) { input.setEnableVaricam(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setAudioOutputAesEbuRouting(IOExternalMethodArguments* arguments)
{
    // Two inputs, each a pair number from 0 to 7. Naming the same pair twice passes the check, so
    // one pair can feed both outputs.
    return apply(allAtMost(arguments, kLastAudioPair), m_audioOutputController, [&](AudioOutputController& audio) {
        audio.setAudioOutputAesEbuRouting(number(arguments, 0), number(arguments, 1));
    });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setAudioOutputAnalogRouting(IOExternalMethodArguments* arguments)
{
    // The order of the four inputs is the order of the controller's parameters. No converter test
    // is made here, in contrast to setAudioOutputXLRLevel.
    return apply(allAtMost(arguments, kLastAudioPair), m_audioOutputController, [&](AudioOutputController& audio) {
        audio.setAudioOutputAnalogRouting(number(arguments, 0), number(arguments, 1), number(arguments, 2),
                                          number(arguments, 3));
    });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setAudioOutputSDIRouting(IOExternalMethodArguments* arguments)
{
    return apply(allAtMost(arguments, kLastAudioPair), m_audioOutputController, [&](AudioOutputController& audio) {
        // Eight inputs, each read by its position. One value above 7 refuses the call, and the
        // routing in force stays complete rather than partly replaced.
        audio.setAudioOutputSDIRouting(number(arguments, 0), number(arguments, 1), number(arguments, 2),
                                       number(arguments, 3), number(arguments, 4), number(arguments, 5),
                                       number(arguments, 6), number(arguments, 7));
    });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setAudioOutputHDMIRouting(IOExternalMethodArguments* arguments)
{
    return apply(allAtMost(arguments, kLastAudioPair), m_audioOutputController, [&](AudioOutputController& audio) {
        audio.setAudioOutputHDMIRouting(number(arguments, 0), number(arguments, 1), number(arguments, 2),
                                        number(arguments, 3));
    });
}

// Any count is passed on: the HDMI path takes the counts it knows and ignores the others.
IOReturn com_velnor_kdt_UserSettingsUserClient::setNumberOfActiveHDMIChannels(IOExternalMethodArguments* arguments)
{
    // The narrowed bits are taken as signed, so 0xFFFFFFFF reaches the controller as -1.
    const auto count = static_cast<int32_t>(number(arguments, 0));
    return apply(m_audioOutputController,
                 [&](AudioOutputController& audio) { audio.setNumberOfHDMIChannels(count); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setAudioOutputXLRLevel(IOExternalMethodArguments* arguments)
{
    // The level is a two-way switch with no range to check. What can fail is the controller or its
    // converters being absent, and both give kIOReturnNotReady.
    return apply(outputConverters(), [&](AudioOutputController& audio) { audio.setXLRLevel(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setAudioSource(IOExternalMethodArguments* arguments)
{
    const uint32_t source = number(arguments, 0);
    return apply(source <= kLastAudioSource, m_audioInputController,
                 [&](AudioInputController& audio) { audio.setAudioSource(AudioSourceEnum(source)); });
}

// A board without the codec has nothing to prioritise: the call succeeds and changes nothing.
IOReturn com_velnor_kdt_UserSettingsUserClient::setPriorityToEncoding(IOExternalMethodArguments* arguments)
{
    // The one setter that does not treat a missing controller as an error, which is why it avoids
    // apply: that would answer kIOReturnNotReady on a board without the codec.
    if (m_avcCodecController) {
        m_avcCodecController->setPriorityToEncoding(flag(arguments, 0));
    }
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setSdIsProgressive(IOExternalMethodArguments* arguments)
{
    return apply(m_videoOutputController,
                 [&](VideoOutputController& output) { output.setSdIsProgressive(flag(arguments, 0)); });
}

// Capture settings go to the input controller and playback settings to the output controller.
// Captioning therefore has two independent switches, and turning on one leaves the other alone.
IOReturn com_velnor_kdt_UserSettingsUserClient::setEnableCaptioningAtCapture(IOExternalMethodArguments* arguments)
{
    return apply(m_videoInputController,
                 [&](VideoInputController& input) { input.setEnableCaptioning(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setEnableCaptioningAtPlayback(IOExternalMethodArguments* arguments)
{
    return apply(m_videoOutputController,
                 [&](VideoOutputController& output) { output.setEnableCaptioning(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setEnableSdiVanc(IOExternalMethodArguments* arguments)
{
    return apply(m_videoOutputController,
                 [&](VideoOutputController& output) { output.setEnableSdiVanc(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setSdSdiLine21(IOExternalMethodArguments* arguments)
{
    return apply(m_videoOutputController,
                 [&](VideoOutputController& output) { output.setEnableSdSdiLine21(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setSdAnalogLine21(IOExternalMethodArguments* arguments)
{
    return apply(m_videoOutputController,
                 [&](VideoOutputController& output) { output.setEnableSdAnalogLine21(flag(arguments, 0)); });
}

// Follows the split used for captioning: the capture switch sits on the input controller, the
// playback switch on the output controller.
IOReturn com_velnor_kdt_UserSettingsUserClient::setEnableAFDAtCapture(IOExternalMethodArguments* arguments)
{
    return apply(m_videoInputController,
                 [&](VideoInputController& input) { input.setEnableAFD(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setEnableAFDAtPlayback(IOExternalMethodArguments* arguments)
{
    return apply(m_videoOutputController,
                 [&](VideoOutputController& output) { output.setEnableAFD(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::setWysiwygVideoFormat(IOExternalMethodArguments* arguments)
{
    // The field holds 16 bits, so only the low half of the number is kept: 0x12345 is stored as
    // 0x2345. No value is refused.
    return apply(m_wysiwygInfo, [&](WYSIWYGInfo& info) { info.videoFormat = uint16_t(arguments->scalarInput[0]); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::enableWysiwygScaleToFit(IOExternalMethodArguments* arguments)
{
    // Stored as exactly 1 or 0, so a reader of the record sees the same value whichever nonzero
    // input the caller sent.
    return apply(m_wysiwygInfo, [&](WYSIWYGInfo& info) { info.scaleToFit = flag(arguments, 0) ? 1 : 0; });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::enableWysiwygAlphaOnly(IOExternalMethodArguments* arguments)
{
    return apply(m_wysiwygInfo, [&](WYSIWYGInfo& info) { info.alphaOnly = flag(arguments, 0) ? 1 : 0; });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::hdmiCalibrationEnable(IOExternalMethodArguments* arguments)
{
    // Needs only the lookup controller, which may be missing on its own; the call then returns
    // kIOReturnNotReady while the other HDMI settings still work.
    return apply(m_rgbLookupController,
                 [&](RGBLookupController& lookup) { lookup.enableRGBLookup(flag(arguments, 0)); });
}

IOReturn com_velnor_kdt_UserSettingsUserClient::hdmiIsCalibrating(IOExternalMethodArguments* arguments)
{
    return apply(m_rgbLookupController, [&](RGBLookupController& lookup) {
        // The only handler here that returns a value. The output is written inside the action, so
        // it is set only when the call succeeds; after kIOReturnNotReady the caller must not read
        // it as "not calibrating".
        arguments->scalarOutput[0] = lookup.getIsCalibrating() ? 1 : 0;
    });
}
