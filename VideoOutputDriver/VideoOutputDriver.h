// The video output function driver: plays host frames and SDK audio blocks out through the box, owning the
// board buffers, transfers, play buffers and queues of the playback path and one play engine.
#pragma once

#include <atomic>
#include <functional>

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOService.h>

#include <DriverHelpers/VideoOutputDevice.h>

#include "BlockingPlayBufferQueue.h"
#include "BlockingTransferBufferQueue.h"
#include "LocalAddressQueue.h"
#include "PlayEngine.h"

class com_velnor_kdt_VideoOutputDriver : public IOService {
    OSDeclareDefaultStructors(com_velnor_kdt_VideoOutputDriver)

public:
    using VideoMode = com_velnor_kdt_DriverHelpers::VideoMode;

    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    bool willTerminate(IOService* provider, IOOptionBits options) override;
    IOReturn setPowerState(unsigned long powerStateOrdinal, IOService* device) override;

    virtual int getBufferVideoModeCount();
    virtual VideoMode getBufferVideoModeInfo(int index);
    virtual IOReturn setBufferVideoMode(int index, bool sdk);
    virtual IOReturn prepareBuffer(const VideoBuffer* frame, task_t task);
    virtual IOReturn playBuffer(const VideoBuffer* frame);
    virtual IOReturn releaseBuffer(const VideoBuffer* frame);
    // kIOReturnNotReady before a buffer video mode is set.
    virtual IOReturn getClockSDK(uint32_t* clock, uint32_t* ticksPerFrame);
    virtual IOReturn playAtSDK(uint32_t startClock, bool video, bool audio);
    virtual IOReturn stopSDK();
    virtual IOReturn addVideoFrameSDK(const VideoBuffer* frame, bool* starving, task_t task);
    virtual IOReturn addAudioSamplesSDK(uint64_t clientAddress, uint32_t sampleFrames, bool* starving, task_t task);
    virtual IOReturn getNumberOfQueuedVideoFramesSDK(uint32_t* count);
    virtual IOReturn getNumberOfQueuedAudioSamplesSDK(uint32_t* count);
    virtual uint32_t getMaxNumberOfVideoFramesSDK();
    virtual uint32_t getMaxNumberOfAudioSamplesSDK();
    virtual uint32_t getNumberOfAudioChannelsSDK();
    virtual bool takeAudioExclusiveAccess();
    virtual bool releaseAudioExclusiveAccess();
    virtual void releaseExclussiveAccess();

    // The task whose connection set the buffer video mode, and the one whose connection took the audio access:
    // only its connections may play. Null while nobody owns it.
    void setVideoOwner(task_t task);
    void setAudioOwner(task_t task);
    bool isVideoOwner(task_t task);
    bool isAudioOwner(task_t task);

    // Run on the caller's thread once a frame is checked and reserved, before it is set up outside the gate: where
    // the tests let another thread change the mode under it. Set while no frame is on its way.
    void setAfterReservationForTesting(std::function<void()> step);

private:
    using LocalAddress = com_velnor_kdt_VideoOutput::LocalAddress;

    // Runs `body` in the driver's gate.
    template <class Body>
    IOReturn runGated(Body&& body)
    {
        return m_gate->runInGate(body);
    }

    bool copyProviderKeys(IOService* provider);
    bool fetchInterfaces();
    bool createBoardBufferQueues();
    bool createTransfers();
    bool createPlayBuffers();
    void cleanUp(IOService* provider);
    void emptyTransferQueue(com_velnor_kdt_TransferBufferQueue* queue, bool active);
    void releaseQueues();
    IOReturn checkVideoBuffer(const VideoBuffer* frame, const VideoMode& mode) const;
    // Queues a frame's transfer: reserved and queued in the gate, set up between the two outside it.
    IOReturn queueFrame(const VideoBuffer* frame, bool* starving, task_t task);
    bool isOwner(const task_t& holder, task_t task);

    IOReturn setBufferVideoModeGated(int index, bool sdk);
    // What a frame's first step leaves for its set-up: the transfer and board buffer reserved for it and the buffer
    // video mode it was checked against.
    struct FrameReservation {
        com_velnor_kdt_TransferBuffer* transfer = nullptr;
        LocalAddress* boardBuffer = nullptr;
        VideoMode mode{};
    };
    // A frame's first step, one pass through the gate: the engine and the frame checked against one read of the
    // mode, whether the engine starves (when asked), then a free transfer and board buffer reserved for it.
    IOReturn reserveTransferGated(const VideoBuffer* frame, bool* starving, FrameReservation* reservation);
    void returnTransferResourcesGated(com_velnor_kdt_TransferBuffer* transfer);
    IOReturn addTransferToActiveQueueGated(com_velnor_kdt_TransferBuffer* transfer);
    IOReturn playBufferGated(const VideoBuffer* frame);
    IOReturn releaseBufferGated(const VideoBuffer* frame);
    void waitForQueueCompletionGated();
    void releaseExclussiveAccessGated();
    IOReturn releaseAudioGated();
    // A call into the engine that may sleep is counted from enter to leave; the engine is let go (its sleepers
    // woken with an error) only once no call is inside it.
    com_velnor_kdt_PlayEngine* enterEngineGated();
    void leaveEngineGated();
    void dropEngineGated();
    void stopEngineGated();
    // Waits for the transfer, then takes it out of the active queue; kIOReturnSuccess when it reached the board.
    // A frame to play goes to the engine as the caller handed it over.
    IOReturn finishTransferGated(com_velnor_kdt_TransferBuffer* transfer, const VideoBuffer* playFrame);
    void setNumberOfPreparedBuffers();

    com_velnor_kdt_VideoOutputDevice* m_nub;
    com_velnor_kdt_DriverHelpers::ClockInterface* m_clock;
    com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* m_controller;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* m_memoryManager;
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* m_gpdma;
    com_velnor_kdt_DriverHelpers::ScalerInterface* m_scaler;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* m_videoAccess;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* m_audioAccess;
    IOWorkLoop* m_workLoop;
    IOCommandGate* m_gate;
    uint32_t m_transferBufferCount;
    // Every transfer, owned here; the queues only link them.
    com_velnor_kdt_TransferBuffer** m_transfers;
    LocalAddress* m_localAddresses;
    com_velnor_kdt_PlayBuffer* m_playBuffers;
    com_velnor_kdt_LocalAddressQueue* m_prepareQueue;
    com_velnor_kdt_LocalAddressQueue* m_mainQueue;
    com_velnor_kdt_LocalAddressQueue* m_secondaryQueue;
    com_velnor_kdt_BlockingTransferBufferQueue* m_freeTransferQueue;
    com_velnor_kdt_TransferBufferQueue* m_activeTransferQueue;
    com_velnor_kdt_PlayBufferQueue* m_activePlayQueue;
    com_velnor_kdt_BlockingPlayBufferQueue* m_freePlayQueue;
    com_velnor_kdt_PlayEngine* m_engine;
    // Calls inside the engine (set and read in the gate).
    uint32_t m_engineCalls;
    // Set in the gate, read by the callers' threads.
    std::atomic<VideoMode> m_bufferVideoMode;
    std::function<void()> m_afterReservation;
    // Set and read in the gate.
    task_t m_videoOwner;
    task_t m_audioOwner;
    bool m_pmInitialised;
};
