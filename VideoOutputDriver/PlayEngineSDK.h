// The play engine of the playback SDK: decides on every clock tick which queued frame goes on air when, keeps the
// outputs in step, notices starving, drives the board's audio playback ring and paces the client with the frame
// clock.
#pragma once

#include <DriverHelpers/AudioOutputInterface.h>
#include <DriverHelpers/AudioReadDMAInterface.h>
#include <DriverHelpers/GeneralPurposeDMAInterface.h>
#include <DriverHelpers/MemoryManagerInterface.h>

#include "PlayEngine.h"
#include "BlockingTransferAudioBufferQueueSDK.h"

class com_velnor_kdt_PlayEngineSDK;

namespace com_velnor_kdt_VideoOutput {
using PlayEngineSDKInterruptRedirect = InterruptRedirect<com_velnor_kdt_PlayEngineSDK>;
}

class com_velnor_kdt_PlayEngineSDK : public com_velnor_kdt_PlayEngine {
    OSDeclareDefaultStructors(com_velnor_kdt_PlayEngineSDK)

public:
    // The audio ring's capacity in sample frames of the nub's audio output; 0 without audio output or channels.
    static uint32_t audioRingCapacity(com_velnor_kdt_VideoOutputDevice* nub);

    bool init(com_velnor_kdt_TransferBufferQueue* activeTransferQueue,
              com_velnor_kdt_BlockingTransferBufferQueue* freeTransferQueue,
              com_velnor_kdt_PlayBufferQueue* activePlayQueue, com_velnor_kdt_BlockingPlayBufferQueue* freePlayQueue,
              com_velnor_kdt_LocalAddressQueue* prepareQueue, com_velnor_kdt_LocalAddressQueue* mainQueue,
              com_velnor_kdt_LocalAddressQueue* secondaryQueue, com_velnor_kdt_VideoOutputDevice* nub,
              IOWorkLoop* workLoop, IOService* driver) override;
    // Also true once after a frame was dropped: the client's next frame carries the report.
    bool isVideoStarvingSDK() override;
    uint32_t getQueuedAudioSamples() override { return m_queuedSamples; }
    IOReturn addAudioSamplesSDK(uint64_t address, uint32_t sampleFrames, bool* starving, task_t task) override;
    bool playAtSDK(uint32_t startClock, bool video, bool audio) override;
    void stopSDK() override;
    bool isStopping() override { return m_stopping; }
    void cleanUp() override;
    void abortWaiters() override;
    void handleClockInterrupt() override;
    void handleARDMAInterrupt();

    static bool vsyncShouldBeEven(ProcessMethod method);

protected:
    com_velnor_kdt_VideoOutput::ProcessStep processSteps(ProcessMethod method) const override;
    // Dropped rather than shown after the frames that follow it, and reported to the client.
    void frameMissedItsSync(com_velnor_kdt_PlayBuffer* playBuffer) override;

private:
    using Block = com_velnor_kdt_TransferAudioBufferSDK;
    // Where the next block of `bytes` goes in the ring and the ring bytes it takes.
    struct Placement {
        uint32_t boardAddress;
        uint32_t ringBytes;
    };

    static void timeoutAudioHandler(OSObject* owner, IOTimerEventSource* sender);

    bool initAudio();
    Placement place(uint32_t bytes) const;
    IOReturn waitForAvailableSamplesGated(uint32_t bytes, Placement* placement, Block** block);
    void addAudioTransferBufferToActiveAudioQueueGated(Block* block, bool* starving);
    void returnAudioTransferBufferToFreeAudioQueueGated(Block* block);
    void retireBlock(Block* block);
    void retireTransferredBlocks();
    Block* nextBlockToPlay();
    void stopAudio();
    void stopVideo();
    void determineStartVsyncs(uint32_t clock);
    void sendFrameClock(uint32_t now);
    bool startWhenReady(uint32_t now, uint32_t vsync);
    bool queuedWorkIsOnBoard();
    void startAudio(uint32_t vsync);
    void takeNextFrame(uint32_t vsync);

    com_velnor_kdt_DriverHelpers::AudioOutputInterface* m_audioOutput;
    com_velnor_kdt_DriverHelpers::AudioReadDMAInterface* m_audioReadDMA;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* m_memoryManager;
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* m_gpdma;
    com_velnor_kdt_VideoOutput::PlayEngineSDKInterruptRedirect m_audioRedirect;
    bool m_playVideo;
    bool m_playAudio;
    bool m_videoStarving;
    // A frame was dropped since the client's last frame.
    bool m_frameDropped;
    // Since the client's last frame, the output showed a frame of the play again because the next came late.
    bool m_frameLate;
    bool m_audioStarving;
    // Since the client's last block, the sound broke off or lost a block.
    bool m_audioBroke;
    bool m_stopping;
    // The play was asked for and has not started: its first frame and sound wait for their start slot and for
    // what was queued before it to be on the board.
    bool m_startPending;
    bool m_audioStarted;
    uint32_t m_ticksPerFrame;
    uint32_t m_startClock;
    int32_t m_nextMainSlot;
    int32_t m_nextSecondarySlot;
    uint32_t m_audioStartVsync;
    uint32_t m_frameClockDeadline;
    bool m_mainOneVsyncPerFrame;
    uint32_t m_nextFrameNumber;
    // Every block, owned here; the queues and the pipeline only point at them.
    Block** m_blocks;
    uint32_t m_blockCount;
    // The audio read DMA's blocks, newest first.
    Block* m_pipeline[3];
    com_velnor_kdt_BlockingTransferAudioBufferQueueSDK* m_freeAudioQueue;
    com_velnor_kdt_TransferAudioBufferQueueSDK* m_activeAudioQueue;
    uint32_t m_ringStart;
    uint32_t m_ringCapacity;
    uint32_t m_ringEnd;
    uint32_t m_writePosition;
    // Ring bytes held by blocks not yet played, their skipped tails included.
    uint32_t m_ringBytesInUse;
    uint32_t m_queuedSamples;
    uint32_t m_channelCount;
    com_velnor_kdt_VideoOutput::TimedWait m_audioWait;
    bool m_audioRegistered;
};
