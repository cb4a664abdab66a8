// The audio input controller: capture source, clock source, rate, mutes, input gains from the factory calibration,
// and whether capture may start in step with video.
#include "AudioInputController.h"

#include <IOKit/IOLib.h>

#include "AudioSamplingRates.h"

#include "Genlock.h"
#include "OnBoardEepromClass.h"
#include "RegisterField.h"
#include "VideoInputController.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
using namespace com_velnor_kdt_ChipLibrary;

namespace {

constexpr DravoRegisterEnum kInputGains1 = kDravoRegister11;
constexpr DravoRegisterEnum kInputGains2 = kDravoRegister12;
// A gain register holds two 11-bit gains, in bits 0 to 10 and 16 to 26.
constexpr UInt32 kGainPairMask = 0x07FF07FF;
constexpr DravoRegisterEnum kRegister24 = kDravoRegister24;
constexpr UInt32 kRegister24Value = 0x73625140;
constexpr DravoRegisterEnum kInputControl = kDravoRegister33;
constexpr UInt32 kClockSourceShift = 4;
constexpr UInt32 kClockSourceMask = 0x30;
constexpr UInt32 kAllMutes = 0x3F00;
// One of the six bits in kAllMutes. setAudioSource sets it for every source but SDI embedded
// audio, so unMuteAllChannels has to treat it apart from the other five.
constexpr UInt32 kSourceMute = 1u << 12;
constexpr UInt32 kBit15 = 1u << 15;
constexpr UInt32 kSourceCodeShift = 16;
constexpr UInt32 kSourceCodeMask = 0xF0000;
constexpr DravoRegisterEnum kSamplingRate = kDravoRegister35;
constexpr UInt32 kInputRateBits = 0xFFFFFFFC;
constexpr DravoRegisterEnum kInputStatus = kDravoRegister129;
constexpr UInt32 kEmbeddedAudioPresent = 1u << 28;
constexpr AudioClockSourceEnum kInitialClockSource = kAudioClockSource2;
// Must stay the code that clockSourceCode gives for kInitialClockSource.
constexpr UInt32 kInitialClockCode = 1;
constexpr size_t kGainCalibrationOffset = 196;

// The register 33 code of a clock source, or -1 when it is not supported.
int clockSourceCode(AudioClockSourceEnum source)
{
    // The codes are consecutive although source 1 has none, so the enum value cannot go into the
    // register as it is: source 3 becomes code 2, which is 0x20 once shifted.
    switch (source) {
    case kAudioClockSource0:
        return 0;
    case kAudioClockSource2:
        return 1;
    case kAudioClockSource3:
        return 2;
    default:
        return -1;
    }
}

// The gain of the average of two calibration bytes, truncated toward zero.
UInt32 gainOf(const uint8_t* calibration)
{
    // The bytes are signed and are added as int, so the sum cannot overflow. Bytes 0xFD and 0xFC
    // are -3 and -4; their sum, -7, halves to -3.
    const int average = (int8_t(calibration[0]) + int8_t(calibration[1])) / 2;
    // The mask maps negative averages to the upper half of the 256-entry table: -3 reads entry
    // 253.
    return g_dbToLinear[average & 0xFF];
}

// Unity, 1024 or 0x400, becomes 0x04000400.
UInt32 bothHalves(UInt32 gain)
{
    return ((gain << 16) + gain) & kGainPairMask;
}

// Compares the fractions term by term: 30000/1001 and 30/1 differ, and so would equal rates
// written with different terms.
bool sameFrameRate(VideoStandardEnum a, VideoStandardEnum b)
{
    // Tested before the lookups because their results are dereferenced without a null test.
    if (a >= kNumberOfVideoStandards || b >= kNumberOfVideoStandards) {
        return false;
    }
    const ResolutionInfo* first = GetResolutionInformation(a);
    const ResolutionInfo* second = GetResolutionInformation(b);
    return first->rateNumerator == second->rateNumerator && first->rateDenominator == second->rateDenominator;
}

}  // namespace

AudioInputController::AudioInputController()
    : m_dravo(nullptr), m_genlock(nullptr), m_videoInput(nullptr), m_rackUnitEdition(false), m_lightEdition(false),
      m_audioSource(kAudioSource0)
{
}

// The pointers and edition flags are stored first: the setters called below write through m_dravo,
// and setAudioSource picks its code by edition. The objects are not owned and must outlive the
// controller's use of them.
void AudioInputController::init(Dravo* dravo, OnBoardEepromClass* eeprom, Genlock* genlock,
                                VideoInputController* videoInput, bool rackUnitEdition, bool lightEdition)
{
    m_dravo = dravo;
    m_genlock = genlock;
    m_videoInput = videoInput;
    m_rackUnitEdition = rackUnitEdition;
    m_lightEdition = lightEdition;
    setClockSource(kInitialClockSource);
    // Selects code 2 on the rack unit edition, otherwise code 4 with bit 15 set. The clock field
    // is kept, since setAudioSource changes only the source bits of the word it reads.
    setAudioSource(kAudioSource1);
    modifyRegister(m_dravo, kInputControl, ~kClockSourceMask, kInitialClockCode << kClockSourceShift);
    setInputGains(eeprom);
    m_dravo->write(kRegister24, kRegister24Value);
}

// Uses four calibration bytes: 196 and 197 give the first gain register, 198 and 199 the second.
// The EEPROM image must therefore be available and at least 200 bytes long.
void AudioInputController::setInputGains(OnBoardEepromClass* eeprom)
{
    const uint8_t* calibration = eeprom->getImage() + kGainCalibrationOffset;
    m_dravo->write(kInputGains1, bothHalves(gainOf(calibration)));
    m_dravo->write(kInputGains2, bothHalves(gainOf(calibration + 2)));
}

bool AudioInputController::isAudioSamplingRateSupported(AudioSamplingRateEnum rate)
{
    return isSamplingRateInTable(g_AudioSamplingRateSupportedLookUp, rate, "AudioInputController");
}

bool AudioInputController::setAudioSamplingRate(AudioSamplingRateEnum rate)
{
    if (!isAudioSamplingRateSupported(rate)) {
        return false;
    }
    // Bits 0 and 1 carry the rate and the rest are written as ones. AudioOutputController writes
    // the same register, with those upper bits clear.
    m_dravo->write(kSamplingRate, rate | kInputRateBits);
    return true;
}

// Embedded audio must be present for a synchronous start from SDI; otherwise the genlock must be locked to a
// reference of the input's frame rate.
bool AudioInputController::startAudioSynchronously()
{
    if (m_audioSource == kAudioSourceSDIEmbedded) {
        UInt32 status = 0;
        m_dravo->read(kInputStatus, &status);
        if (!(status & kEmbeddedAudioPresent)) {
            return false;
        }
    }
    // SDI sources with embedded audio present reach this point too, so they also need the genlock
    // match below.
    VideoStandardEnum inputStandard = kVideoStandardNTSC;
    m_videoInput->getVideoInputStandard(&inputStandard);
    // The genlock's standard is asked for only once it reports lock.
    return m_genlock->getGenlockStatus() == Genlock::kStatusLocked &&
           sameFrameRate(inputStandard, m_genlock->getGenlockVideoStandard());
}

void AudioInputController::muteAllChannels()
{
    modifyRegister(m_dravo, kInputControl, ~kAllMutes, kAllMutes);
}

// The source's own mute stays unless the source is SDI embedded audio.
void AudioInputController::unMuteAllChannels()
{
    // Clears 0x3F00 for SDI embedded audio and 0x2F00 otherwise, which leaves bit 12 as
    // setAudioSource set it.
    const UInt32 cleared = m_audioSource == kAudioSourceSDIEmbedded ? kAllMutes : kAllMutes & ~kSourceMute;
    modifyRegister(m_dravo, kInputControl, ~cleared, 0);
}

// Rewrites the source fields of register 33 in one write and remembers the source for
// unMuteAllChannels and startAudioSynchronously. An unsupported source changes neither the
// register nor m_audioSource.
void AudioInputController::setAudioSource(AudioSourceEnum source)
{
    if (source > kAudioSource4) {
        IOLog("AudioInputController::setAudioSource: Not supported source: %d", source);
        return;
    }
    UInt32 control = 0;
    m_dravo->read(kInputControl, &control);
    m_audioSource = source;
    // Starts from the code now in the register, because the light edition keeps it for
    // kAudioSource0.
    UInt32 code = (control & kSourceCodeMask) >> kSourceCodeShift;
    bool sourceMute = true;
    switch (source) {
    case kAudioSource0:
        code = m_rackUnitEdition ? 1 : m_lightEdition ? code : 5;
        break;
    case kAudioSource1:
    case kAudioSourceAnalogBalanced:
        code = m_rackUnitEdition ? 2 : 4;
        // Bit 15 tells the two analog cases apart where both use code 4: set for kAudioSource1,
        // clear for balanced. The rack unit edition always clears it here; the other sources leave
        // it alone.
        control &= ~kBit15;
        control |= !m_rackUnitEdition && source == kAudioSource1 ? kBit15 : 0;
        break;
    case kAudioSourceSDIEmbedded:
        code = 0;
        sourceMute = false;
        break;
    case kAudioSource4:
        code = 3;
        break;
    }
    // Both fields are cleared before the new values are merged, or bits of the old code would
    // remain. For kAudioSource1 off the rack unit, code 4, bit 15 and the source mute add up to
    // 0x49000.
    control &= ~(kSourceCodeMask | kSourceMute);
    control |= (code << kSourceCodeShift) | (sourceMute ? kSourceMute : 0);
    m_dravo->write(kInputControl, control);
}

bool AudioInputController::setClockSource(AudioClockSourceEnum source)
{
    const int code = clockSourceCode(source);
    // The register keeps its previous clock source when the new one has no code.
    if (code < 0) {
        IOLog("setClockSource: Not supported type");
        return false;
    }
    modifyRegister(m_dravo, kInputControl, ~kClockSourceMask, UInt32(code) << kClockSourceShift);
    return true;
}

}  // namespace com_velnor_kdt_Quarnheim
