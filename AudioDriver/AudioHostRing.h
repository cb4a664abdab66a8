// The ring of host slots an audio engine shows the family as its sample buffer: one kernel buffer, a descriptor
// over it and one DMA command per slot for the general-purpose DMA queue; also the count of transfers still
// queued on it, so that nothing frees the ring under a transfer.
#pragma once

#include <IOKit/IOMemoryDescriptor.h>
#include <IOKit/audio/IOAudioTypes.h>

#include <DriverHelpers/GeneralPurposeDMAInterface.h>

class IOAudioEngine;
class IOAudioStream;
class IOCommandGate;
class com_velnor_kdt_AudioDMACommand;

class AudioHostRing {
public:
    // Messages the playback ring logs while building its slots; the capture ring logs none.
    struct SlotMessages {
        const char* initSubRange;
        const char* prepare;        // takes the result
        const char* setDescriptor;  // takes the engine's name
    };

    AudioHostRing() = default;
    AudioHostRing(const AudioHostRing&) = delete;
    AudioHostRing& operator=(const AudioHostRing&) = delete;

    // False when the buffer or its descriptor cannot be made; a slot whose command fails stays NULL.
    bool build(UInt32 slots, UInt32 slotBytes, IODirection direction,
               const com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface& queue, const SlotMessages* messages,
               const char* name);
    void release();

    void* bytes() const { return m_buffer; }
    UInt32 size() const { return m_slots * m_slotBytes; }
    UInt32 slotBytes() const { return m_slotBytes; }
    UInt32 slotCount() const { return m_slots; }
    IODMACommand* command(UInt32 slot) const;

    // In the engine's work loop: a queued transfer counts until its reply.
    void transferQueued() { ++m_outstanding; }
    void transferEnded(IOCommandGate* gate);
    // Sleeps in the gate until every queued transfer has ended (bounded: a removed box may never end them).
    void waitForTransfers(IOCommandGate* gate, const char* name);

private:
    void buildSlot(UInt32 slot, IODirection direction,
                   const com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::DMACommandSpecification& spec,
                   const SlotMessages* messages, const char* name);

    void* m_buffer = nullptr;
    UInt32 m_slots = 0;
    UInt32 m_slotBytes = 0;
    IOMemoryDescriptor* m_descriptor = nullptr;
    com_velnor_kdt_AudioDMACommand** m_commands = nullptr;
    int m_outstanding = 0;
};

// The engine's one stream over the ring: 24 significant bits high in 32-bit little-endian signed words at
// 48 kHz; NULL when the stream cannot be initialised.
IOAudioStream* CreateAudioRingStream(IOAudioEngine* engine, IOAudioStreamDirection direction, void* buffer,
                                     UInt32 size, UInt32 channels);
