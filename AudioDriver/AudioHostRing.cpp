// The ring of host slots of an audio engine, its stream, and the wait for transfers still queued on it.
#include "AudioHostRing.h"

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOLib.h>
#include <IOKit/IOSubMemoryDescriptor.h>
#include <IOKit/audio/IOAudioStream.h>

#include "AudioDMACommand.h"

namespace {
// Upper limit for the whole wait at stop, not for each transfer.
constexpr UInt32 kTransferWaitMS = 500;
}

// Allocates one contiguous buffer, wires it through a single descriptor and then cuts it into
// equal slots with a DMA command each. After a false return the parts already made stay in the
// members, for release() to take down.
bool AudioHostRing::build(UInt32 slots, UInt32 slotBytes, IODirection direction,
                          const com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface& queue,
                          const SlotMessages* messages, const char* name)
{
    m_slots = slots;
    m_slotBytes = slotBytes;
    // size() multiplies the two members set just above, so they must be assigned first.
    m_buffer = IOMalloc(size());
    if (!m_buffer) {
        return false;
    }
    bzero(m_buffer, size());
    m_descriptor = IOMemoryDescriptor::withAddress(m_buffer, size(), direction);
    if (!m_descriptor || m_descriptor->prepare() != kIOReturnSuccess) {
        return false;
    }
    m_commands = static_cast<com_velnor_kdt_AudioDMACommand**>(IOMalloc(sizeof(*m_commands) * slots));
    if (!m_commands) {
        return false;
    }
    const auto spec = queue.getDMACommandSpecification();
    for (UInt32 slot = 0; slot < slots; ++slot) {
        // IOMalloc does not clear memory and buildSlot may return early, so the entry is set to
        // null beforehand; command() and release() rely on that.
        m_commands[slot] = nullptr;
        buildSlot(slot, direction, spec, messages, name);
    }
    return true;
}

void AudioHostRing::buildSlot(
    UInt32 slot, IODirection direction,
    const com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::DMACommandSpecification& spec,
    const SlotMessages* messages, const char* name)
{
    com_velnor_kdt_AudioDMACommand* command = com_velnor_kdt_AudioDMACommand::withSpecification(
        spec.segmentFunction, spec.numAddressBits, spec.maxSegmentSize, spec.mappingOptions, spec.maxTransferSize,
        spec.alignment, nullptr, nullptr);
    if (!command) {
        return;
    }
    // The slot's window into the whole buffer: with 4096-byte slots, slot 2 starts at byte 8192
    // and ends before 12288.
    auto* sub = IOSubMemoryDescriptor::withSubRange(m_descriptor, slot * m_slotBytes, m_slotBytes, direction);
    if (sub && !sub->initSubRange(m_descriptor, slot * m_slotBytes, m_slotBytes, direction) && messages) {
        IOLog("%s", messages->initSubRange);
    }
    const IOReturn prepared = sub ? sub->prepare() : kIOReturnNoMemory;
    if (prepared != kIOReturnSuccess && messages) {
        IOLog(messages->prepare, prepared);
    }
    if ((!sub || command->setMemoryDescriptor(sub, true) != kIOReturnSuccess) && messages) {
        IOLog(messages->setDescriptor, name);
    }
    // The command holds the sub-descriptor from here on; ours is dropped with the slot's release below.
    if (sub) {
        sub->release();
    }
    m_commands[slot] = command;
}

IODMACommand* AudioHostRing::command(UInt32 slot) const
{
    // Null for a slot out of range, for a ring not built, and for a slot whose command could not
    // be made.
    return slot < m_slots && m_commands ? m_commands[slot] : nullptr;
}

// Takes the ring down in reverse: slots, command array, descriptor, buffer. Pointers are nulled on
// the way, so a second call, or one on a ring never built, does nothing. The slot count is kept
// because the sizes given to IOFree depend on it.
void AudioHostRing::release()
{
    for (UInt32 slot = 0; m_commands && slot < m_slots; ++slot) {
        com_velnor_kdt_AudioDMACommand* command = m_commands[slot];
        if (!command) {
            continue;
        }
        // Fetched before the command lets go of it; complete() balances the prepare() made in
        // buildSlot.
        auto* sub = const_cast<IOMemoryDescriptor*>(command->getMemoryDescriptor());
        if (sub) {
            sub->complete();
        }
        // True also completes the preparation that setMemoryDescriptor made with its own true.
        command->clearMemoryDescriptor(true);
        command->release();
    }
    if (m_commands) {
        IOFree(m_commands, sizeof(*m_commands) * m_slots);
        m_commands = nullptr;
    }
    if (m_descriptor) {
        m_descriptor->complete();
        m_descriptor->release();
        m_descriptor = nullptr;
    }
    if (m_buffer) {
        IOFree(m_buffer, size());
        m_buffer = nullptr;
    }
}

void AudioHostRing::waitForTransfers(IOCommandGate* gate, const char* name)
{
    uint64_t deadline = 0;
    // An absolute deadline taken once, so repeated wake-ups cannot stretch the wait.
    clock_interval_to_deadline(kTransferWaitMS, kMillisecondScale, &deadline);
    while (m_outstanding > 0) {
        // commandSleep gives up the gate while it sleeps, which lets the replies run in the work
        // loop and count down. Without a gate there is no way to wait, so it logs and returns at
        // once.
        if (!gate || gate->commandSleep(&m_outstanding, deadline, THREAD_UNINT) == THREAD_TIMED_OUT) {
            IOLog("%s: transfers still queued at stop\n", name);
            return;
        }
    }
}

void AudioHostRing::transferEnded(IOCommandGate* gate)
{
    --m_outstanding;
    if (gate && m_outstanding == 0) {
        // The counter's address is the event that waitForTransfers sleeps on, so both must name
        // the same member. Only the last transfer wakes the sleeper.
        gate->commandWakeup(&m_outstanding);
    }
}

IOAudioStream* CreateAudioRingStream(IOAudioEngine* engine, IOAudioStreamDirection direction, void* buffer,
                                     UInt32 size, UInt32 channels)
{
    auto* stream = new IOAudioStream;
    if (!stream->initWithAudioEngine(engine, direction, 1)) {
        stream->release();
        return nullptr;
    }
    stream->setSampleBuffer(buffer, size);
    IOAudioStreamFormat format = {};
    format.fNumChannels = channels;
    format.fSampleFormat = kIOAudioStreamSampleFormatLinearPCM;
    format.fNumericRepresentation = kIOAudioStreamNumericRepresentationSignedInt;
    format.fBitDepth = 24;
    format.fBitWidth = 32;
    format.fAlignment = kIOAudioStreamAlignmentHighByte;
    format.fByteOrder = kIOAudioStreamByteOrderLittleEndian;
    format.fIsMixable = kIOAudioStreamMixable;
    format.fDriverTag = 0;
    IOAudioSampleRate rate = {48000, 0};
    // Lowest and highest rate are the same, so 48 kHz is the only one offered.
    stream->addAvailableFormat(&format, &rate, &rate);
    // False sets the format without calling the engine's performFormatChange. The caller owns the
    // returned stream and releases it once the engine has it.
    stream->setFormat(&format, false);
    return stream;
}
