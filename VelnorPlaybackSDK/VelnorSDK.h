// The playback SDK's one object: a connection to the first box's video output driver, the display modes of every
// box, and a notification thread that turns the driver's messages into the program's callbacks.
#pragma once

#include <IOKit/IOKitLib.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <vector>

#include "DeviceHelper.h"
#include "VelnorPlaybackSDK.h"

class VlnDeviceFinder;

// One display mode a box offers.
struct SDisplayModeDescription {
    std::string name;
    uint32_t service;
    uint32_t modeIndex;
    uint32_t width;
    uint32_t height;
    uint32_t standard;
    uint32_t format;
};

class VelnorSDK {
public:
    // Throws the integer -1 when no box answers, after undoing what it set up.
    VelnorSDK();
    virtual ~VelnorSDK();
    VelnorSDK(const VelnorSDK&) = delete;
    VelnorSDK& operator=(const VelnorSDK&) = delete;

    bool getClockTick(uint64_t* tick, uint32_t* ticksPerFrame);
    bool playAt(uint64_t tick, bool playVideo, bool playAudio);
    bool stop();
    bool addVideoFrame(uint8_t* data, int width, int height, int rowBytes, bool* starving);
    bool addAudioSamples(uint8_t* data, int sampleFrames, bool* starving);
    bool getMaxNumberOfVideoFrames(uint32_t* out);
    bool getMaxNumberOfAudioSamples(uint32_t* out);
    bool getNumberOfAudioChannels(uint32_t* out);
    bool getNumberOfQueuedVideoFrames(uint32_t* out);
    bool getNumberOfQueuedAudioSamples(uint32_t* out);
    const char* getProductName() const { return m_productName.c_str(); }
    const char* getSoftwareVersion() const { return m_softwareVersion.c_str(); }
    bool getNumberOfDisplayModes(uint32_t* out) const;
    bool getDisplayMode(uint32_t index, SDisplayModeVelnorSDK* out) const;
    bool setDisplayMode(uint32_t index);
    bool takeAudioExclusiveAccess();
    bool registerForAudioCompletionVelnorSDK(SDKNotificationCallback callback, void* context);
    bool registerForVideoCompletionVelnorSDK(SDKNotificationCallback callback, void* context);
    bool registerForFrameClockVelnorSDK(SDKNotificationCallback callback, void* context);
    void _setThreadRunloop(CFRunLoopRef runLoop) { m_runLoop = runLoop; }

private:
    struct Callback {
        std::atomic<SDKNotificationCallback> function{nullptr};
        std::atomic<void*> context{nullptr};
        bool store(SDKNotificationCallback callback, void* context);
        void call() const;
    };

    static void callbackFunction(void* refcon, io_service_t service, uint32_t messageType, void* argument);
    static void* _callbackThread(void* object);
    static void performQuit(void* object);
    bool _createDisplayMode(VlnDeviceFinder& finder);
    bool readCount(uint32_t selector, uint32_t* out);
    kern_return_t watchService(io_service_t service, io_object_t* notification);
    // Up to four attempts, half a second apart.
    bool setBufferVideoMode(DeviceHelper& helper, const SDisplayModeDescription& entry);
    bool moveTo(const SDisplayModeDescription& entry);
    // Up to three asks on `connection`, half a second apart (also after the last refusal).
    bool askForAudioAccess(io_connect_t connection);
    void runNotificationThread();
    // Undoes whatever the constructor set up, in reverse.
    void releaseResources();
    [[noreturn]] void fail();

    IONotificationPortRef m_notificationPort = nullptr;
    Callback m_audioCompletion;
    Callback m_videoCompletion;
    Callback m_frameClock;
    std::atomic<int32_t> m_playing{0};
    VlnDeviceFinder* m_finder = nullptr;
    io_connect_t m_connection = IO_OBJECT_NULL;
    io_service_t m_service = IO_OBJECT_NULL;
    pthread_t m_thread{};
    // Signalled to end the notification thread's run loop; kept until the loop performs it, so that a stop that
    // comes before the loop runs is not lost.
    CFRunLoopSourceRef m_quitSource = nullptr;
    pthread_mutex_t m_readyMutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t m_readyCondition = PTHREAD_COND_INITIALIZER;
    bool m_ready = false;
    std::vector<SDisplayModeDescription> m_displayModes;
    std::string m_productName;
    std::string m_softwareVersion;
    // Numbers the frames a program adds on its own thread; a stop from another thread starts them again.
    std::atomic<int32_t> m_frameCounter = 0;
    uint32_t m_currentVideoFormat = 2;
    bool m_hasAudioAccess = false;
    DeviceHelper m_deviceHelper;
    io_object_t m_notification = IO_OBJECT_NULL;
    std::atomic<CFRunLoopRef> m_runLoop{nullptr};
};
