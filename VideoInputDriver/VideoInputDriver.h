// The capture function driver: board surfaces, the host ring and the handlers that pace a capture.
#pragma once

#include <atomic>
#include <functional>

#include <IOKit/IOBufferMemoryDescriptor.h>
#include <IOKit/IOCommandGate.h>
#include <IOKit/IOService.h>
#include <IOKit/IOWorkLoop.h>

#include <DriverHelpers/VideoInputDevice.h>

#include "InterruptRedirect.h"
#include "VideoInputDMACommand.h"
#include "VideoInputLocalSurface.h"
#include "VideoInputTypes.h"

class com_velnor_kdt_VideoInputDriver : public IOService {
    OSDeclareDefaultStructors(com_velnor_kdt_VideoInputDriver)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;

    // The token is held per task: every connection of the task that took it may drive the capture.
    bool takeExclusiveAccess(void* owner, task_t task);
    bool releaseExclusiveAccess(void* owner);
    bool taskHoldsExclusiveAccess(task_t task) const;
    bool anotherTaskHoldsExclusiveAccess(task_t task) const;

    IOReturn setVideoMode(int* modeIndex);
    IOReturn setCompressionOnOff(bool* on);
    IOReturn compressDone(CompressDoneFrameInfo* info, task_t task);
    IOReturn releaseCompressBuffer(uint64_t address, task_t task);
    // The board clock time stamp of the frame lent at `ringOffset` bytes into the ring (the client's record
    // carries none), for checking a capture's timing; false when no lent frame is there. On the work loop.
    bool frameTimeStamp(uint64_t ringOffset, uint32_t* stamp) const;
    IOReturn getDigitizerRect(Rect* rect) const;
    IOReturn getMaxSrcRect(Rect* rect) const;
    IOReturn isVaricamFlagValid(bool* valid) const;
    // Switches capture off and stops the write DMA: what a client that owned the capture leaves behind.
    void stopCapture();
    IOMemoryDescriptor* getMemDesc() const { return m_ringDescriptor; }
    IOCommandGate* getCommandGate() const { return m_commandGate; }
    com_velnor_kdt_DriverHelpers::VideoInputControllerInterface* getInputController() const
    {
        return m_inputController;
    }

    // Run once on the work loop inside the next vertical sync's handler that gives a write command, between reading
    // the sync's stamp and giving the command: where the tests keep the handler from running while the next sync
    // passes. Set in the gate.
    void setBeforeWriteCommandForTesting(std::function<void()> step) { m_beforeWriteCommand = std::move(step); }

    void handleClockInterrupt();
    void handleVInVSyncInterrupt();
    void handleScalerInterrupt();
    void generalPurposeDMARequestCompleted(bool failed, com_velnor_kdt_VideoInputDMACommand* buffer);

private:
    using Surface = com_velnor_kdt_VideoInput::VideoInputLocalSurface;
    using VideoMode = com_velnor_kdt_DriverHelpers::VideoMode;

    void cleanUp(IOService* provider);
    void releaseHostBuffers();
    void returnLentBuffers();
    bool fetchInterfaces();
    bool layOutSurfaces();
    IOReturn prepareIODMACommand();
    void registerHandlers();
    void unregisterHandlers();
    void determineMaxResolution();
    void determineSkipPitch();
    IOReturn resizeHostBuffers();
    IOReturn resizeHostBuffer(com_velnor_kdt_VideoInputDMACommand* buffer);
    IOReturn setupScaler(VideoMode inputMode, VideoMode captureMode);
    void captureUnscaled();
    IOReturn clearScaledHalves();
    void setReadEngineFormats();
    void resetBufferFlags();
    void resetPipeline();
    static bool isInterlacedRow(const com_velnor_kdt_DriverHelpers::ResolutionInfo& row)
    {
        return row.isInterlaced || row.isSegmentedFrame;
    }
    bool isInterlacedCapture() const;
    bool isInterlacedInput() const;
    bool isBelowFirstAudio(uint32_t stamp) const;
    bool isAfterLock(uint32_t stamp) const;

    // Heads and surfaces.
    Surface* head(com_velnor_kdt_VideoInput::HeadTypeEnum type) { return &m_surfaces[m_heads[type]]; }
    void advanceHead(com_velnor_kdt_VideoInput::HeadTypeEnum type);
    Surface* getNextLocalSurface(Surface* surface) { return &m_surfaces[(indexOf(surface) + 1) % 5]; }
    Surface* getPreviousLocalSurface(Surface* surface) { return &m_surfaces[(indexOf(surface) + 4) % 5]; }
    uint32_t indexOf(const Surface* surface) const { return uint32_t(surface - m_surfaces); }

    // Per-frame steps.
    void vsyncProgressive(Surface* current, Surface* previous, uint32_t stamp);
    bool vsyncInterlaced(Surface* current, Surface* previous, uint32_t stamp, bool missed, uint8_t* field);
    void settleProgressiveCommand(Surface* writeHead, uint32_t stamp);
    void settleInterlacedCommand(uint32_t stamp, uint32_t perVsync);
    bool isFieldFromInput() const;
    void finishWrite(Surface* surface);
    bool canWriteNext(Surface* current);
    uint32_t framePeriod() const;
    uint32_t periodsSinceLastFrame(uint32_t stamp) const;
    void countFramesFrom(uint32_t stamp);
    void programWriteDma(Surface* surface, uint8_t field);
    com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum getVideoDMALineMode(
        const com_velnor_kdt_DriverHelpers::ResolutionInfo& row, bool flag) const;
    void programScaling(Surface* surface);
    bool queueScaling(uint32_t source, uint32_t destination, uint8_t firstField, Surface* surface, bool* second);
    void queueFieldCopy(uint32_t source, uint32_t destination, uint8_t firstField);
    bool scalerAccepted(int requestId, uint8_t firstField) const;
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* readyReadEngine(
        com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* engine, bool* formatPending);
    com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum outputLineMode(VideoMode output, bool firstField) const;
    void startReadDma(Surface* surface, bool firstField);
    void previewOnMain(uint32_t address, bool firstField);
    void previewOnSecondary(uint32_t address, bool firstField);
    void previewVideo();
    bool previewReady(Surface* surface, uint32_t phase, uint32_t limit);
    void sendToHostMemory();
    IOReturn startGPDma(com_velnor_kdt_VideoInputDMACommand* buffer, bool callback, uint32_t hostLineSkip);
    com_velnor_kdt_VideoInputDMACommand* nextWritableBuffer();
    static bool isWritable(const com_velnor_kdt_VideoInputDMACommand* buffer);
    void endTransfer(const com_velnor_kdt_VideoInputDMACommand* buffer);
    IOReturn mappedAddress(com_velnor_kdt_VideoInputDMACommand* buffer, task_t task, uint64_t* address) const;

    com_velnor_kdt_VideoInputDevice* m_provider;
    IOWorkLoop* m_workLoop;
    IOCommandGate* m_commandGate;

    com_velnor_kdt_DriverHelpers::ClockInterface* m_clock;
    com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* m_outputController;
    com_velnor_kdt_DriverHelpers::VideoInputControllerInterface* m_inputController;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* m_memoryManager;
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* m_gpDma;
    com_velnor_kdt_DriverHelpers::VideoWriteDMAInterface* m_writeDma;
    com_velnor_kdt_DriverHelpers::ScalerInterface* m_scaler;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* m_exclusiveAccess;
    com_velnor_kdt_DriverHelpers::TimecodeCaptureControllerInterface* m_timecode;

    com_velnor_kdt_VideoInput::InterruptRedirect m_clockRedirect;
    com_velnor_kdt_VideoInput::InterruptRedirect m_vsyncRedirect;
    com_velnor_kdt_VideoInput::InterruptRedirect m_scalerRedirect;
    bool m_handlersRegistered;

    // The task whose user client holds the video token (read by mapping requests outside the gate), and that
    // client.
    std::atomic<task_t> m_tokenTask;
    void* m_tokenOwner;

    bool m_modeSet;
    VideoMode m_captureMode;
    com_velnor_kdt_DriverHelpers::ResolutionInfo m_captureResolution;
    VideoMode m_inputMode;
    com_velnor_kdt_DriverHelpers::ResolutionInfo m_inputResolution;
    com_velnor_kdt_DriverHelpers::ResolutionInfo m_maxResolution;
    bool m_maxResolutionSet;

    uint32_t m_bytesPerLine;
    uint32_t m_skipPitch;
    uint32_t m_fieldSkipPitch;
    uint32_t m_writePitch;
    uint32_t m_bufferSize;

    Surface m_surfaces[kVideoInputLocalSurfaceCount];
    uint32_t m_heads[com_velnor_kdt_VideoInput::kHeadCount];
    uint32_t m_previewBuffers[3];
    uint32_t m_previewIndex;

    // The ring: the descriptor owns the memory, so a client's mapping (which retains it) keeps it alive.
    IOBufferMemoryDescriptor* m_ringDescriptor;
    com_velnor_kdt_VideoInputDMACommand* m_hostBuffers[kVideoInputHostBufferCount];
    com_velnor_kdt_VideoInputDMACommand* m_readHead;
    com_velnor_kdt_VideoInputDMACommand* m_writeHead;
    uint64_t m_gpDmaTime;

    com_velnor_kdt_DriverHelpers::ScalerInterface::PrepareScalerRequestInfo m_scalerInfo;
    int m_scalerWaitId;

    bool m_captureEnabled;
    bool m_scalingEnabled;
    bool m_waitingForAudio;
    bool m_resyncPending;
    bool m_inputLockSeen;
    uint32_t m_ticksWithoutLock;
    uint32_t m_droppedFrames;
    uint32_t m_readyCount;
    // The board clock stamp of the last frame sent to the ring, from which the next one counts the frame periods
    // it stands for. Unset from capture on, a mode set or an input loss until the first frame after it.
    uint32_t m_lastFrameStamp;
    bool m_lastFrameStampValid;
    // The board clock stamp of the last vertical sync the handler saw (for a progressive capture, the last one
    // before its write command went out), to tell those it did not see.
    uint32_t m_lastVsyncStamp;
    bool m_lastVsyncStampValid;
    std::function<void()> m_beforeWriteCommand;
    // The stamp of the first vertical sync the input was locked at since capture on.
    uint32_t m_lockStamp;
    // The write head's copy failed: the next frame goes into the same buffer rather than leaving a hole in the
    // ring that the read head would stop at.
    bool m_refillWriteHead;
    bool m_clientFoundEmpty;
    bool m_secondHalfDone;
    bool m_firstHalfDone;
    uint8_t m_lastField;
    bool m_mainFormatPending;
    bool m_secondaryFormatPending;
};
