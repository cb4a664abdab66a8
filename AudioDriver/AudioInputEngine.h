// The capture engine: the board's 16 input channels at 48 kHz, captured block by block on the board, monitored
// on the outputs and copied into the host ring that the family reads.
#pragma once

#include <IOKit/audio/IOAudioEngine.h>

#include "AudioEngineCallbacks.h"
#include "AudioHostRing.h"
#include "AudioInterruptHandler.h"

#include <atomic>

class com_velnor_kdt_AudioDevice;

class com_velnor_kdt_AudioInputEngine : public IOAudioEngine {
    OSDeclareDefaultStructors(com_velnor_kdt_AudioInputEngine);

public:
    bool init(OSDictionary* properties = nullptr) override;
    void stop(IOService* provider) override;
    bool initHardware(IOService* provider) override;
    UInt32 getCurrentSampleFrame() override;
    IOReturn performAudioEngineStart() override;
    IOReturn performAudioEngineStop() override;
    IOReturn convertInputSamples(const void* sampleBuf, void* destBuf, UInt32 firstSampleFrame,
                                 UInt32 numSampleFrames, const IOAudioStreamFormat* format,
                                 IOAudioStream* stream) override;
    IOReturn performFormatChange(IOAudioStream* stream, const IOAudioStreamFormat* format,
                                 const IOAudioSampleRate* rate) override;
    virtual IOAudioStream* createNewAudioStream(IOAudioStreamDirection direction, void* buffer, UInt32 size);

    void SetWorkingClasses(com_velnor_kdt_AudioDevice* device) { m_device = device; }
    void AWDMA_HandlePrimaryInt();
    void AWDMA_HandleSecondInt();
    void Clock_HandleSecondInt();
    void transferFinished(bool failed);

protected:
    void free() override;

private:
    void sendAudioWrite(bool synchronous);
    void sendAudioRead();
    void sendGPDMA();
    bool lockLost() const;
    void registerHandlers(bool on);

    com_velnor_kdt_AudioDevice* m_device;
    IntHandlerInCallback* m_callbacks;
    VlnAudioInputGpdmaCallback* m_requestCallback;
    SInt32 m_channels;
    SInt32 m_framesPerBlock;
    SInt32 m_ringWords;
    SInt32 m_boardCount;
    AudioHostRing m_ring;
    UInt32* m_boardAddresses;
    // Shared with the interrupt filter (loop stamps) or the family's client thread.
    std::atomic<SInt32> m_hostSlot;
    SInt32 m_transferIndex;
    SInt32 m_playIndex;
    SInt32 m_captureIndex;
    std::atomic<SInt32> m_loopSlot;
    bool m_firstStampPending;
    std::atomic<SInt32> m_currentFrame;
    SInt32 m_conversionPosition;
    std::atomic<bool> m_starting;
    // Write-DMA completions that move no block on: the first captured block is left out, so that playback and
    // transfer trail the capture and the time stamp the video input waits for is that of the block after it.
    SInt32 m_skipCount;
    // Blocks still to reach the host before the family's first loop stamp: two, so that a client finds samples
    // behind the first position the family reports.
    std::atomic<SInt32> m_transferCountdown;
    std::atomic<bool> m_running;
    bool m_waitingForPhase;
    std::atomic<bool> m_lockSeen;
    IOCommandGate* m_gate;
    bool m_registered;
    AudioInterruptHandler m_handler;
};
