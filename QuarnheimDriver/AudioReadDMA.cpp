// The audio read engine: plays blocks of board memory to the audio outputs; status bit 2 marks each block read.
#include "AudioReadDMA.h"

#include "AudioDMAControl.h"
#include "RegisterField.h"

using namespace com_velnor_kdt_ChipLibrary;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr DravoRegisterEnum kAddressRegister = kDravoRegister6;
constexpr DravoRegisterEnum kControlRegister = kDravoRegister7;
constexpr UInt32 kAddressMask = 0x1FFFFFFF;
// A command keeps bit 29 and bits 27-16 (the enable state among them) and sets start and bit 28.
constexpr UInt32 kKeepOnCommand = 0x2FFF0000;
constexpr UInt32 kCommandBits = 0x90000000;

}  // namespace

AudioReadDMA::AudioReadDMA() : m_dravo(nullptr) {}

AudioReadDMA::~AudioReadDMA()
{
    m_dravo = nullptr;
}

void AudioReadDMA::init(Dravo* dravo)
{
    m_dravo = dravo;
}

void AudioReadDMA::enable(bool enable)
{
    modifyRegister(m_dravo, kControlRegister, kAudioDMAKeepOnEnable, audioDMAEnableBits(enable));
}

void AudioReadDMA::sendReadCommand(uint32_t address, uint32_t length, bool synchronous)
{
    m_dravo->write(kAddressRegister, address & kAddressMask);
    modifyRegister(m_dravo, kControlRegister, kKeepOnCommand, audioDMACommandBits(length, synchronous) + kCommandBits);
}

}  // namespace com_velnor_kdt_Quarnheim
