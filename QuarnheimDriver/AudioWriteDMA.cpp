// The audio write engine: stores blocks of captured audio into board memory; status bit 0 marks each block
// written, and its time stamp counts in the units of the video write engine's.
#include "AudioWriteDMA.h"

#include "AudioDMAControl.h"
#include "RegisterField.h"

using namespace com_velnor_kdt_ChipLibrary;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr DravoRegisterEnum kTimeStampRegister = kDravoRegister38;
constexpr DravoRegisterEnum kAddressRegister = kDravoRegister40;
constexpr DravoRegisterEnum kControlRegister = kDravoRegister41;
// A command keeps bits 29-16 and sets start; bit 28 is not writable on this engine.
constexpr UInt32 kKeepOnCommand = 0x3FFF0000;
constexpr UInt32 kCommandBits = 0x80000000;

}  // namespace

AudioWriteDMA::AudioWriteDMA() : m_dravo(nullptr) {}

AudioWriteDMA::~AudioWriteDMA()
{
    m_dravo = nullptr;
}

void AudioWriteDMA::init(Dravo* dravo)
{
    m_dravo = dravo;
}

void AudioWriteDMA::enable(bool enable)
{
    modifyRegister(m_dravo, kControlRegister, kAudioDMAKeepOnEnable, audioDMAEnableBits(enable));
}

// The address register keeps its 29 address bits through its write mask.
void AudioWriteDMA::sendWriteCommand(uint32_t address, uint32_t length, bool synchronous)
{
    m_dravo->write(kAddressRegister, address);
    modifyRegister(m_dravo, kControlRegister, kKeepOnCommand, audioDMACommandBits(length, synchronous) + kCommandBits);
}

bool AudioWriteDMA::getTimeStamp(uint32_t* timeStamp)
{
    UInt32 value = 0;
    const bool read = m_dravo->read(kTimeStampRegister, &value);
    *timeStamp = value;
    return read;
}

}  // namespace com_velnor_kdt_Quarnheim
