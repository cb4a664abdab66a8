// The audio output controller: playback rate, mute, caption and AFD flags, digital channel status, the routing of
// playback pairs to the outputs and clearing the playback area.
#include "AudioOutputController.h"

#include <IOKit/IOLib.h>

#include "AudioSamplingRates.h"
#include "HDMIOutput.h"
#include "Pcm1602.h"
#include "Pcm1681.h"

#include <DriverHelpers/MemoryManagerInterface.h>
#include <DriverHelpers/ScalerInterface.h>

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_ChipLibrary;

namespace {

constexpr DravoRegisterEnum kOutputControl = kDravoRegister8;
constexpr UInt32 kInitialOutputControl = 0x00800000;
// Overlaps the caption and AFD bits, 15 and 14, so a muted register no longer shows those flags.
// m_savedOutputControl keeps their real state.
constexpr UInt32 kMuteBits = 0xFFFF;
constexpr UInt32 kCaptionInsertion = 1u << 15;
constexpr UInt32 kAfdInsertion = 1u << 14;
constexpr DravoRegisterEnum kAnalogRouting = kDravoRegister15;
constexpr DravoRegisterEnum kChannelStatus0 = kDravoRegister25;
constexpr DravoRegisterEnum kChannelStatus0Copy = kDravoRegister26;
constexpr DravoRegisterEnum kAesEbuRouting = kDravoRegister27;
constexpr DravoRegisterEnum kRegister28 = kDravoRegister28;
constexpr DravoRegisterEnum kChannelStatus1 = kDravoRegister29;
constexpr DravoRegisterEnum kSdiRouting = kDravoRegister30;
constexpr DravoRegisterEnum kHdmiRouting = kDravoRegister31;
constexpr DravoRegisterEnum kRegister34 = kDravoRegister34;
constexpr DravoRegisterEnum kSamplingRate = kDravoRegister35;
constexpr UInt32 kSamplingRateMask = 0x3;
// Professional AES3 channel status: 48 kHz, two-channel mode, 24-bit words.
constexpr int kInitialChannelStatus = 0x422C0885;
constexpr UInt32 kPairMask = 0x7;
// Clears go out as lines of 960 four-byte pixels.
constexpr uint16_t kClearLinePixels = 960;
// Must stay four times kClearLinePixels, as clearLocalBuffers uses one for addresses and the other
// for the request's width.
constexpr uint32_t kClearLineBytes = 3840;

// Packs three-bit pair numbers with the first value in the lowest bits, one every step bits. Pairs
// 0, 1, 2, 3 with a step of 8 give 0x03020100. The number of values times the step must not exceed
// 32.
UInt32 pairs(std::initializer_list<AudioOutputController::Pair> values, int step)
{
    UInt32 word = 0;
    int shift = 0;
    for (AudioOutputController::Pair value : values) {
        word += (value & kPairMask) << shift;
        shift += step;
    }
    return word;
}

}  // namespace

// Register methods use m_dravo without a null test, so init must come before them.
AudioOutputController::AudioOutputController()
    : m_dravo(nullptr), m_pcm1602(nullptr), m_pcm1681(nullptr), m_hdmiOutput(nullptr), m_memoryManager(nullptr),
      m_scaler(nullptr), m_muted(false), m_xlrLevel(false), m_savedOutputControl(kInitialOutputControl),
      m_lightEdition(false)
{
}

void AudioOutputController::init(Dravo* dravo, Pcm1602* pcm1602, Pcm1681* pcm1681, HDMIOutput* hdmiOutput,
                                 MemoryManagerInterface* memoryManager, ScalerInterface* scaler, bool lightEdition)
{
    m_dravo = dravo;
    m_pcm1602 = pcm1602;
    m_pcm1681 = pcm1681;
    m_hdmiOutput = hdmiOutput;
    m_memoryManager = memoryManager;
    m_scaler = scaler;
    m_lightEdition = lightEdition;
    m_xlrLevel = false;
    // The saved word must equal what the next line writes, since unMuteAllChannels and
    // updateClosedCaptioning write it back without reading the register first.
    m_savedOutputControl = kInitialOutputControl;
    m_dravo->write(kOutputControl, kInitialOutputControl);
    // The count is 3, but setDigitalChannelStatus accepts only channels 0 and 1; for channel 2 it
    // returns false and writes nothing.
    for (uint32_t channel = 0; channel < kNumberOfDigitalChannels; ++channel) {
        setDigitalChannelStatus(channel, kInitialChannelStatus);
    }
    initAudioPairSelection();
    setAudioSamplingRate(kAudioSamplingRate48kHz);
    for (PcmDac* dac : converters()) {
        if (dac) {
            dac->setInitTable();
        }
    }
}

// The edition's output converter where the driver handed one over: the Pcm1602, then the Pcm1681.
std::array<PcmDac*, 2> AudioOutputController::converters() const
{
    // Either entry may be null, so callers test each one before use.
    return {m_pcm1602, m_pcm1681};
}

// Through the write masks: analog pairs 0, 1, 2, 3 (light edition 0, 0, 2, 3), AES/EBU 0, 1, SDI 0 to 7, HDMI 0 to
// 3, register 28 bits 22-24 clear and register 34 bits 0 and 30 set.
void AudioOutputController::initAudioPairSelection()
{
    m_dravo->write(kRegister34, 0xFFFFFFFF);
    // The low three bits of each byte are the pair: 0xF9 selects pair 1 and 0xF8 pair 0, so the
    // light edition repeats pair 0 in the second position.
    m_dravo->write(kAnalogRouting, m_lightEdition ? 0xFBFAF8F8 : 0xFBFAF9F8);
    m_dravo->write(kAesEbuRouting, 0xFFC8FFFF);
    m_dravo->write(kSdiRouting, 0xFEDCBA98);
    m_dravo->write(kHdmiRouting, 0xFBFAF9F8);
    m_dravo->write(kRegister28, 0xFE3FFFFF);
}

bool AudioOutputController::isAudioSamplingRateSupported(AudioSamplingRateEnum rate)
{
    return isSamplingRateInTable(g_AudioSamplingRateSupportedLookUp, rate, "AudioOutputController");
}

// The FPGA and the HDMI path change rate together; an unsupported rate reaches neither.
bool AudioOutputController::setAudioSamplingRate(AudioSamplingRateEnum rate)
{
    if (!isAudioSamplingRateSupported(rate)) {
        return false;
    }
    m_dravo->write(kSamplingRate, rate & kSamplingRateMask);
    if (m_hdmiOutput) {
        m_hdmiOutput->setAudioSamplingRate(rate);
    }
    return true;
}

void AudioOutputController::muteAllChannels()
{
    // A second mute would save the register with its mute bits already set, and unmuting would
    // then restore a muted word.
    if (m_muted) {
        return;
    }
    m_dravo->read(kOutputControl, &m_savedOutputControl);
    m_dravo->write(kOutputControl, m_savedOutputControl | kMuteBits);
    m_muted = true;
}

// Restores the whole word, including caption and AFD changes made during the mute. Without a
// preceding mute it just writes the current saved word again.
void AudioOutputController::unMuteAllChannels()
{
    m_dravo->write(kOutputControl, m_savedOutputControl);
    m_muted = false;
}

// Works on the saved word rather than the register, whose bits 14 and 15 are both set during a
// mute. From the initial 0x00800000, captions without AFD give 0x00808000.
void AudioOutputController::updateClosedCaptioning(bool captions, bool afd)
{
    m_savedOutputControl &= ~(kCaptionInsertion | kAfdInsertion);
    m_savedOutputControl |= (captions ? kCaptionInsertion : 0) | (afd ? kAfdInsertion : 0);
    // Writing the saved word now would clear the mute bits, so during a mute the change waits for
    // unMuteAllChannels.
    if (!m_muted) {
        m_dravo->write(kOutputControl, m_savedOutputControl);
    }
}

void AudioOutputController::setXLRLevel(bool reduced)
{
    m_xlrLevel = reduced;
    for (PcmDac* dac : converters()) {
        if (dac) {
            dac->setLevel(reduced ? PcmDac::kLevelReduced : PcmDac::kLevelNormal);
        }
    }
}

void AudioOutputController::setNumberOfHDMIChannels(int count)
{
    if (m_hdmiOutput) {
        m_hdmiOutput->setAudioChannels(count);
    }
}

bool AudioOutputController::setDigitalChannelStatus(uint32_t channel, int word)
{
    switch (channel) {
    case 0:
        // Channel 0 has its status in two registers, which must receive the same word.
        m_dravo->write(kChannelStatus0, word);
        m_dravo->write(kChannelStatus0Copy, word);
        return true;
    case 1:
        m_dravo->write(kChannelStatus1, word);
        return true;
    default:
        return false;
    }
}

// One pair per byte, with a in the lowest.
void AudioOutputController::setAudioOutputAnalogRouting(Pair a, Pair b, Pair c, Pair d)
{
    m_dravo->write(kAnalogRouting, pairs({a, b, c, d}, 8));
}

void AudioOutputController::setAudioOutputAesEbuRouting(Pair a, Pair b)
{
    // The two pairs take bits 16 to 18 and 19 to 21: pairs 0 and 1 pack to 0x08, written as
    // 0x00080000.
    m_dravo->write(kAesEbuRouting, pairs({a, b}, 3) << 16);
}

void AudioOutputController::setAudioOutputSDIRouting(Pair a, Pair b, Pair c, Pair d, Pair e, Pair f, Pair g,
                                                     Pair h)
{
    // One pair per four bits: pairs 0 to 7 in order give 0x76543210, the same selection as the
    // initial 0xFEDCBA98, whose extra bits lie outside the three-bit fields.
    m_dravo->write(kSdiRouting, pairs({a, b, c, d, e, f, g, h}, 4));
}

void AudioOutputController::setAudioOutputHDMIRouting(Pair a, Pair b, Pair c, Pair d)
{
    m_dravo->write(kHdmiRouting, pairs({a, b, c, d}, 8));
}

// Whole 3840-byte lines in one request when the area divides into them; otherwise two requests that overlap in
// the middle.
void AudioOutputController::clearLocalBuffers()
{
    // Treats the playback buffers as one contiguous area that starts at buffer 0.
    const uint32_t total =
        m_memoryManager->getAudioPlaybackBufferCount() * m_memoryManager->getAudioPlaybackBufferSize();
    const uint32_t base = m_memoryManager->getAudioPlaybackBuffer(0);
    // Compares whole-line pixels with the area's pixels, so a remainder of up to three bytes still
    // counts as dividing evenly. An empty area also passes, with zero lines.
    if ((total / kClearLineBytes) * kClearLinePixels >= total / 4) {
        clearArea(base, total / kClearLineBytes);
        return;
    }
    // Rounding half the area up to whole lines makes the two requests meet or overlap. For 10000
    // bytes this is 2 lines: the first covers bytes 0 to 7679, the second 2320 to 9999. The area
    // must be at least 3840 bytes, or the second request would start before base.
    const uint32_t lines = total / (2 * kClearLineBytes) + 1;
    clearArea(base, lines);
    clearArea(base + total - lines * kClearLineBytes, lines);
}

// The line count must fit in 16 bits, that is, at most 65535 lines.
void AudioOutputController::clearArea(uint32_t address, uint32_t lines)
{
    // A refused request is only logged: the caller gets no result, and clearLocalBuffers still
    // sends its second request after a failed first one.
    if (m_scaler->queueClearRequest(kClearLinePixels, static_cast<uint16_t>(lines), kVideoFormatRGB, address) == -1) {
        IOLog("AudioOutputController::clearLocalBuffers - unable to clear local buffers\n");
    }
}

}  // namespace com_velnor_kdt_Quarnheim
