// The playback engine: the family's mixed output converted into the host ring, sent block by block to the
// board's playback buffers and played by the audio read DMA from the first video frame or on its own.
#pragma once

#include <IOKit/IOLocks.h>
#include <IOKit/audio/IOAudioEngine.h>

#include "AudioEngineCallbacks.h"
#include "AudioHostRing.h"
#include "AudioInterruptHandler.h"

#include <atomic>

class IOInterruptEventSource;
class com_velnor_kdt_AudioDevice;

class com_velnor_kdt_AudioOutputEngine : public IOAudioEngine {
    OSDeclareDefaultStructors(com_velnor_kdt_AudioOutputEngine);

public:
    bool init(OSDictionary* properties = nullptr) override;
    void stop(IOService* provider) override;
    bool initHardware(IOService* provider) override;
    UInt32 getCurrentSampleFrame() override;
    IOReturn performAudioEngineStart() override;
    IOReturn performAudioEngineStop() override;
    IOReturn clipOutputSamples(const void* mixBuf, void* sampleBuf, UInt32 firstSampleFrame, UInt32 numSampleFrames,
                               const IOAudioStreamFormat* format, IOAudioStream* stream) override;
    IOReturn performFormatChange(IOAudioStream* stream, const IOAudioStreamFormat* format,
                                 const IOAudioSampleRate* rate) override;
    virtual IOAudioStream* createNewAudioStream(IOAudioStreamDirection direction, void* buffer, UInt32 size);

    void SetWorkingClasses(com_velnor_kdt_AudioDevice* device) { m_device = device; }
    void sendGPDMA(int slot);
    void sendAudioRead();
    void ARDMA_HandlePrimaryInt();
    void GPDMA_HandleSecondInt(SInt32 slot);
    void transferFinished(bool failed, bool silence, UInt32 boardAddress);
    static void startAudio(void* engine);
    static void clipOutputSamplesInterruptHandler(OSObject* owner, IOInterruptEventSource* source, int count);

protected:
    void free() override;

private:
    struct BlockRecord {
        UInt32 address;
        std::atomic<UInt8> filled;
    };

    void sendBlocks();
    void readLocked();
    bool queueBlock(UInt32 slot, UInt32 boardAddress,
                    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequestCallback* cb);
    UInt64 uptimeNanoseconds() const;

    com_velnor_kdt_AudioDevice* m_device;
    IntHandlerOutCallback* m_callbacks;
    VlnAudioOutputGpdmaCallback* m_requestCallback;
    VlnAudioOutputGpdmaCallback* m_silenceCallback;
    AudioHostRing m_ring;
    SInt32 m_slots;
    SInt32 m_channels;
    SInt32 m_framesPerBlock;
    SInt32 m_ringWords;
    UInt32 m_ringMilliseconds;
    BlockRecord* m_blocks;
    // Clip bookkeeping, the client thread's own.
    SInt32 m_writePosition;
    SInt32 m_expectedClipStart;
    SInt32 m_lastClipStart;
    // Written by the client thread's clip and taken by the block sender on the work loop: under m_clipLock, so
    // that no block is sent twice or lost.
    IOLock* m_clipLock;
    SInt64 m_pendingFrames;
    SInt32 m_sendOverride;
    // Work loop.
    SInt32 m_sendIndex;
    std::atomic<SInt32> m_completionIndex;  // also read by the family for its position
    // Shared by the read DMA's interrupt filter and the work loop: under m_readLock.
    IOSimpleLock* m_readLock;
    SInt32 m_readIndex;
    SInt32 m_playCounter;
    bool m_firstReadInterrupt;
    bool m_timeStampTaken;
    UInt64 m_startTime;
    std::atomic<bool> m_waitingForVideo;
    std::atomic<bool> m_active;
    std::atomic<bool> m_playing;
    std::atomic<bool> m_startPending;
    std::atomic<bool> m_firstBlockTransferred;
    std::atomic<bool> m_readStarted;
    IOInterruptEventSource* m_clipSource;
    bool m_registered;
    AudioInterruptHandler m_handler;
};
