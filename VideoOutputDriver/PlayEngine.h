// Base of the play engines: once a frame has its play-at vertical syncs, scales it into an output buffer of each
// output and feeds each output's read DMA field by field in the frame's cadence, then gives its buffers back.
#pragma once

#include <DriverHelpers/ClockInterface.h>
#include <DriverHelpers/InterruptHandler.h>
#include <DriverHelpers/ScalerInterface.h>
#include <DriverHelpers/VideoOutputControllerInterface.h>
#include <DriverHelpers/VideoOutputDevice.h>
#include <DriverHelpers/VideoReadDMAInterface.h>

#include "BlockingPlayBufferQueue.h"
#include "BlockingTransferBufferQueue.h"
#include "LocalAddressQueue.h"
#include "PlayBuffer.h"
#include "TimedWait.h"

class com_velnor_kdt_PlayEngine;

namespace com_velnor_kdt_VideoOutput {

// Forwards the secondary phase of an interrupt to a member of its engine; the owner is cleared before the
// redirect is unregistered, so a late interrupt does nothing.
template <class Engine>
class InterruptRedirect : public com_velnor_kdt_DriverHelpers::InterruptHandler {
public:
    using Member = void (Engine::*)();
    void set(Engine* engine, Member member)
    {
        m_member = member;
        m_engine = engine;
    }
    void clear() { m_engine = nullptr; }
    void handleSecondaryInterrupt(const com_velnor_kdt_DriverHelpers::InterruptDispatcher*) override
    {
        if (Engine* engine = m_engine) {
            (engine->*m_member)();
        }
    }

private:
    Engine* m_engine = nullptr;
    Member m_member = nullptr;
};

using PlayEngineInterruptRedirect = InterruptRedirect<com_velnor_kdt_PlayEngine>;

// What a process method does on one output vertical sync.
struct ProcessStep {
    uint32_t scaleAt;  // from the play-at vertical sync
    uint32_t firstFieldAt;
    uint32_t fields;  // 0 for the progressive method, which sends one picture and may hold it
    uint32_t doneAt;
};

}  // namespace com_velnor_kdt_VideoOutput

class com_velnor_kdt_PlayEngine : public OSObject {
    OSDeclareAbstractStructors(com_velnor_kdt_PlayEngine)

public:
    using VideoMode = com_velnor_kdt_DriverHelpers::VideoMode;
    using VideoOutputInformation = com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface::VideoOutputInformation;
    using ProcessMethod = com_velnor_kdt_VideoOutput::ProcessMethodEnum;

    virtual bool init(com_velnor_kdt_TransferBufferQueue* activeTransferQueue,
                      com_velnor_kdt_BlockingTransferBufferQueue* freeTransferQueue,
                      com_velnor_kdt_PlayBufferQueue* activePlayQueue,
                      com_velnor_kdt_BlockingPlayBufferQueue* freePlayQueue,
                      com_velnor_kdt_LocalAddressQueue* prepareQueue,
                      com_velnor_kdt_LocalAddressQueue* mainQueue, com_velnor_kdt_LocalAddressQueue* secondaryQueue,
                      com_velnor_kdt_VideoOutputDevice* nub, IOWorkLoop* workLoop, IOService* driver);
    virtual IOReturn setOutputModes(VideoMode buffer, VideoMode main, VideoMode secondary,
                                    const VideoOutputInformation& information);
    // The base has no use for the frame: its board buffer goes straight back.
    virtual void playBuffer(com_velnor_kdt_VideoOutput::LocalAddress* boardBuffer, const VideoBuffer* frame,
                            uint32_t hardwareClock);
    virtual bool isVideoStarvingSDK() { return true; }
    virtual uint32_t getQueuedAudioSamples() { return 0; }
    virtual IOReturn addAudioSamplesSDK(uint64_t address, uint32_t sampleFrames, bool* starving, task_t task)
    {
        return kIOReturnUnsupported;
    }
    virtual bool playAtSDK(uint32_t startClock, bool video, bool audio) { return false; }
    virtual void stopSDK() {}
    virtual bool isStopping() { return false; }
    virtual void cleanUp();
    // The engine is being let go: every call sleeping inside it wakes and leaves with an error, and none sleeps
    // in it again.
    virtual void abortWaiters();
    virtual void handleScalerInterrupt();
    virtual void handleClockInterrupt() = 0;

    // The number of output vertical syncs a frame of this method occupies.
    static uint32_t numberOfVysncsToPlay(ProcessMethod method);
    // Gives back everything the active play queue holds, without waiting for the outputs.
    void emptyActivePlayQueue();
    // A play buffer leaves the active play queue with every board buffer it held given back.
    void releaseBuffer(com_velnor_kdt_PlayBuffer* playBuffer);
    // The main and secondary methods for a frame numbered `frameNumber`.
    void chooseProcessMethods(uint32_t frameNumber, ProcessMethod* main, ProcessMethod* secondary) const;

    // The output vertical syncs at which a frame of these methods starts when the schedule starts at `clock`:
    // a field-based output starts a plain frame on an even vertical sync and a reversed one on an odd one, and
    // the other output follows through the clock.
    void determineSlots(uint32_t clock, ProcessMethod main, ProcessMethod secondary, int32_t* mainSlot,
                        int32_t* secondarySlot) const;

    uint32_t getMainTicksPerVsync() const { return m_mainTicksPerVsync; }
    uint32_t getSecondaryTicksPerVsync() const { return m_secondaryTicksPerVsync; }

protected:
    void free() override;

    // Set by abortWaiters: no call sleeps in the engine any more.
    bool m_aborted;

    // The table of one method's steps for this engine.
    virtual com_velnor_kdt_VideoOutput::ProcessStep processSteps(ProcessMethod method) const = 0;
    // Runs before the steps of each vertical sync on the main output.
    virtual void beforeMainStep(com_velnor_kdt_PlayBuffer* playBuffer, uint32_t vsync) {}
    // The vertical sync of the frame's first field on the main output passed before the frame was sent (its clock
    // interrupt was served late): it can no longer be shown in its place.
    virtual void frameMissedItsSync(com_velnor_kdt_PlayBuffer* playBuffer) {}

    // Every play buffer of the active play queue, head first, on the current vertical syncs of both outputs.
    void outputPass(uint32_t hardwareClock);
    // Fills a free play buffer with the frame; the caller sets the play-at vertical syncs and queues it.
    void fillPlayBuffer(com_velnor_kdt_PlayBuffer* playBuffer, const VideoBuffer& frame,
                        com_velnor_kdt_VideoOutput::LocalAddress* hdBuffer) const;
    bool isOff(const VideoMode& mode) const;

    com_velnor_kdt_TransferBufferQueue* m_activeTransferQueue;
    com_velnor_kdt_BlockingTransferBufferQueue* m_freeTransferQueue;
    com_velnor_kdt_PlayBufferQueue* m_activePlayQueue;
    com_velnor_kdt_BlockingPlayBufferQueue* m_freePlayQueue;
    com_velnor_kdt_LocalAddressQueue* m_prepareQueue;
    com_velnor_kdt_LocalAddressQueue* m_mainQueue;
    com_velnor_kdt_LocalAddressQueue* m_secondaryQueue;
    com_velnor_kdt_VideoOutputDevice* m_nub;
    com_velnor_kdt_DriverHelpers::ClockInterface* m_clock;
    com_velnor_kdt_DriverHelpers::ScalerInterface* m_scaler;
    com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* m_controller;
    VideoMode m_bufferMode;
    VideoMode m_mainMode;
    VideoMode m_secondaryMode;
    com_velnor_kdt_DriverHelpers::ResolutionInfo m_bufferRow;
    com_velnor_kdt_DriverHelpers::ResolutionInfo m_mainRow;
    com_velnor_kdt_DriverHelpers::ResolutionInfo m_secondaryRow;
    com_velnor_kdt_DriverHelpers::VideoOutputStillModeEnum m_mainStillMode;
    com_velnor_kdt_DriverHelpers::VideoOutputStillModeEnum m_secondaryStillMode;
    VideoOutputInformation m_information;
    uint32_t m_mainTicksPerVsync;
    uint32_t m_secondaryTicksPerVsync;
    IOWorkLoop* m_workLoop;
    IOService* m_driver;

private:
    using VideoReadDMAInterface = com_velnor_kdt_DriverHelpers::VideoReadDMAInterface;
    using ProcessInfo = com_velnor_kdt_VideoOutput::ProcessInfo;
    struct Destination {
        uint32_t address;
        uint32_t size;
    };

    static void timeoutHandler(OSObject* owner, IOTimerEventSource* sender);
    // The row of an output's standard; an output that is off stands in with the buffer's row.
    com_velnor_kdt_DriverHelpers::ResolutionInfo outputRow(const VideoMode& mode) const;
    void setOutputTiming(const VideoMode& mode, uint32_t* ticksPerVsync,
                         com_velnor_kdt_DriverHelpers::VideoOutputStillModeEnum* stillMode) const;
    IOReturn clearLocalMemory();
    IOReturn clearQueue(com_velnor_kdt_LocalAddressQueue* queue, uint16_t width,
                        com_velnor_kdt_DriverHelpers::VideoFormatEnum format);
    bool waitForScalerRequestCompletion();
    ProcessMethod chooseProcessMethod(uint32_t frameNumber, const com_velnor_kdt_DriverHelpers::ResolutionInfo& row)
        const;

    bool processAndScale(com_velnor_kdt_PlayBuffer* playBuffer);
    Destination destination(const com_velnor_kdt_VideoOutput::LocalAddress* buffer,
                            const com_velnor_kdt_DriverHelpers::ResolutionInfo& row, uint32_t sourceHeight) const;
    void setupProcessInfo(uint16_t width, uint16_t height, uint32_t source, const VideoMode& output,
                          Destination destination, ProcessInfo* info) const;
    void setupDownConvertedMain(com_velnor_kdt_PlayBuffer* playBuffer, Destination secondary) const;
    void queueScalerRequests(com_velnor_kdt_PlayBuffer* playBuffer);
    void queueScalerRequest(bool valid, const com_velnor_kdt_DriverHelpers::ScalerInterface::ScalerRequest& request,
                            int32_t* id);

    // One output's step of one play buffer on vertical sync `vsync`.
    void processBuffer(com_velnor_kdt_PlayBuffer* playBuffer, bool main, uint32_t vsync, VideoReadDMAInterface* dma);
    void sendField(com_velnor_kdt_PlayBuffer* playBuffer, bool main, bool first, VideoReadDMAInterface* dma,
                   com_velnor_kdt_DriverHelpers::VideoOutputStillModeEnum stillMode);

    // An output repeats its last picture from board memory until its next command, also once that picture's play
    // buffer is done: the board buffers of the picture each output was sent last stay out of their queues (where
    // a transfer or a scale would write a later frame into the picture on air) until both outputs moved on.
    struct PictureOnAir {
        com_velnor_kdt_VideoOutput::LocalAddress* buffers[3];  // HD, main, secondary
        bool released;  // its play buffer is done: the buffers are held for the output alone
    };
    void putOnAir(PictureOnAir* output, const com_velnor_kdt_PlayBuffer* playBuffer);
    bool isOnAir(const com_velnor_kdt_VideoOutput::LocalAddress* buffer);
    // Gives back the buffers of a released picture that neither output shows any more.
    void giveBackUnshown(const PictureOnAir& picture);
    void giveBackLocalAddress(com_velnor_kdt_VideoOutput::LocalAddress* buffer, int kind);
    // The outputs' pictures change (a mode set, the engine let go): every held buffer goes back.
    void forgetPicturesOnAir();

    com_velnor_kdt_VideoOutput::PlayEngineInterruptRedirect m_clockRedirect;
    com_velnor_kdt_VideoOutput::PlayEngineInterruptRedirect m_scalerRedirect;
    int32_t m_lastRequestId;
    com_velnor_kdt_VideoOutput::TimedWait m_wait;
    bool m_registered;
    PictureOnAir m_onAir[2];  // main, secondary
};

extern const uint32_t g_StillModeArray[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards]
                                      [com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
