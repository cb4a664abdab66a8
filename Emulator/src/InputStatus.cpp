// The input status registers and the decoding of the connector, audio and proc amp registers for observation.
#include "InputStatus.h"

#include "VideoStandards.h"

namespace Emulator {

namespace {

constexpr uint32_t kEmbeddedAudio = 1u << 28;
constexpr uint32_t kVaricamFlag = 1u << 31;
constexpr uint32_t kVaricamBit30 = 1u << 30;
constexpr uint32_t kSdiOutputRun = 1u << 31;
constexpr uint32_t kAnalogLine21 = 1u << 28;
constexpr uint32_t kAnalogProgressive = 1u << 20;

// Registers of the analog timing control, audio and proc amp, by number.
constexpr int kAnalogTimingControl = 4;
constexpr int kOutputControl = 8;
constexpr int kInputGains1 = 11;
constexpr int kInputGains2 = 12;
constexpr int kAnalogRouting = 15;
constexpr int kChannelStatus0 = 25;
constexpr int kAesEbuRouting = 27;
constexpr int kChannelStatus1 = 29;
constexpr int kSdiRouting = 30;
constexpr int kHdmiRouting = 31;
constexpr int kAudioInputControl = 33;
constexpr int kSamplingRate = 35;
constexpr int kProcamp1 = 61;
constexpr int kProcamp2 = 62;
constexpr int kProcamp3 = 63;

// Takes the 11 bits from `shift` upwards as two's complement, so the result runs from -1024 to
// 1023: 0x3FF gives 1023, 0x400 gives -1024 and 0x7FF gives -1. Bits above the field are masked
// off.
int signed11(uint32_t word, int shift)
{
    int value = int((word >> shift) & 0x7FF);
    return value >= 1024 ? value - 2048 : value;
}

// Unpacks N three-bit values whose lowest bits lie `step` apart, the first at `shift`. The last
// one starts at shift + (N - 1) * step, which must stay below 32 because a wider shift of a 32-bit
// word is undefined; eight values at step 4 end with bit 28.
template <size_t N>
std::array<int, N> fields(uint32_t word, int step, int shift = 0)
{
    std::array<int, N> values{};
    for (size_t i = 0; i < N; ++i)
        values[i] = int((word >> (shift + int(i) * step)) & 7);
    return values;
}

OutputClipping clipping(uint32_t word)
{
    return {(word & 1) != 0, (word & 2) != 0};
}

}  // namespace

InputStatus::InputStatus(RegisterBlock& registers, const VideoSignals& signals)
    : m_registers(registers), m_signals(signals)
{
    registers.addHandler(Reg::InputStatus, this);
    registers.addHandler(Reg::VaricamStatus, this);
}

// The flags are merged into the stored word at read time and never written back, so they vanish
// from the next read once the SDI input has no signal, while m_flags keeps them for when it
// returns.
uint32_t InputStatus::readRegister(int reg, uint32_t stored)
{
    if (!m_signals.input(int(VideoInput::Sdi)))
        return stored;
    if (reg == Reg::InputStatus)
        return stored | (m_flags.embeddedAudio ? kEmbeddedAudio : 0);
    // Only two registers are hooked in the constructor, so whatever is not InputStatus is
    // VaricamStatus here; hooking a third needs a branch of its own.
    return stored | (m_flags.varicamFlag ? kVaricamFlag : 0) | (m_flags.varicamBit30 ? kVaricamBit30 : 0);
}

// The picture choice is filled in even for a disabled connector, and it selects which read enable
// register is looked at.
ConnectorOutput InputStatus::connector(uint32_t control, uint32_t enableBit, uint32_t mainBit, bool running) const
{
    ConnectorOutput output;
    output.enabled = (control & enableBit) && running;
    output.picture = control & mainBit ? VideoOutput::Main : VideoOutput::Secondary;
    const uint32_t enable =
        m_registers.value(output.picture == VideoOutput::Main ? Reg::MainReadEnable : Reg::SecondaryReadEnable);
    // The standard keeps its default unless the connector is on and bit 0 of the read enable is
    // set. The code is bits 4-8: 0x51 is enabled with code 5.
    if (output.enabled && (enable & 1))
        output.standard = outputStandardForCode((enable >> 4) & 0x1F);
    return output;
}

OutputConnectors InputStatus::outputConnectors() const
{
    const uint32_t control = m_registers.value(Reg::ConnectorControl);
    const uint32_t timing = m_registers.value(kAnalogTimingControl);
    const uint32_t caption = m_registers.value(Reg::CaptionInsertion);
    const uint32_t procamp1 = m_registers.value(kProcamp1);
    const uint32_t procamp2 = m_registers.value(kProcamp2);
    const uint32_t procamp3 = m_registers.value(kProcamp3);
    OutputConnectors state;
    state.analog = connector(control, 1u << 0, 1u << 1, true);
    // Only SDI also depends on a run bit in a second register; the masked word becomes a bool by a
    // test against 0, so bit 31 is not lost.
    state.sdi = connector(control, 1u << 4, 1u << 5, m_registers.value(Reg::SdiOutput) & kSdiOutputRun);
    state.hdmi = connector(control, 1u << 8, 1u << 9, true);
    state.captionWord = caption;
    state.vanc = caption >> 31;
    state.afdWord = m_registers.value(Reg::AfdInsertion);
    state.analogLine21 = timing & kAnalogLine21;
    state.progressiveAnalog = timing & kAnalogProgressive;
    state.clip1 = clipping(m_registers.value(Reg::OutputClip1));
    state.clip2 = clipping(m_registers.value(Reg::OutputClip2));
    // The second value is unsigned, 0 to 2047, and the other four are signed: a procamp1 of
    // 0x040007FF gives -1 and 1024. The third comes from procamp3, ahead of both halves of
    // procamp2.
    state.procamp = {signed11(procamp1, 0), int((procamp1 >> 16) & 0x7FF), signed11(procamp3, 0),
                     signed11(procamp2, 16), signed11(procamp2, 0)};
    return state;
}

AudioState InputStatus::audioState() const
{
    const uint32_t input = m_registers.value(kAudioInputControl);
    const uint32_t gains1 = m_registers.value(kInputGains1);
    const uint32_t gains2 = m_registers.value(kInputGains2);
    AudioState state;
    state.analogPairs = fields<4>(m_registers.value(kAnalogRouting), 8);
    // These two values sit side by side in bits 16-18 and 19-21, unlike the other routings, which
    // leave unused bits between values.
    state.aesEbuPairs = fields<2>(m_registers.value(kAesEbuRouting), 3, 16);
    state.sdiPairs = fields<8>(m_registers.value(kSdiRouting), 4);
    state.hdmiPairs = fields<4>(m_registers.value(kHdmiRouting), 8);
    state.outputMutes = uint16_t(m_registers.value(kOutputControl));
    state.channelStatus0 = m_registers.value(kChannelStatus0);
    state.channelStatus1 = m_registers.value(kChannelStatus1);
    state.samplingRate = int(m_registers.value(kSamplingRate) & 3);
    state.inputSourceCode = int((input >> 16) & 0xF);
    state.inputClockSource = int((input >> 4) & 3);
    state.inputMutes = uint8_t((input >> 8) & 0x3F);
    // Gains are unsigned, two to a register with the low half first: a gains1 of 0x04000200 gives
    // 512, then 1024.
    state.inputGains = {int(gains1 & 0x7FF), int((gains1 >> 16) & 0x7FF), int(gains2 & 0x7FF),
                        int((gains2 >> 16) & 0x7FF)};
    return state;
}

}  // namespace Emulator
