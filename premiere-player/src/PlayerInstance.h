// One host player instance (the host's private data): what the selectors act on, the box opened and closed for
// it, and the box given up while another program needs it. It lives in the zero-filled block the host's memory
// functions give.
#pragma once

#include "PlayerPreferences.h"
#include "VelnorPlaybackSDK.h"

#include <PremiereHost/PlayerInterface.h>

#include <Foundation/NSObject.h>

#include <cstdint>
#include <vector>

class AudioThreadClass;
class NSAlert;
class VelnorSDKSuite;
class VideoSequenceParser;
class VideoThreadClass;

class PlayerInstance {
public:
    static constexpr size_t kRecordSize = 480;

    // Selector 21: the instance in a block of the host's, or a failure result with nothing left behind.
    static int32_t create(PlayerStandardParms* stdParms, void** privateData, const PlayerCreationRecord* creation);
    // Selector 12; the instance deactivates first.
    static void dispose(PlayerInstance* instance);
    // Whether the instance still exists (work deferred to the main run loop checks it).
    static bool isAlive(const PlayerInstance* instance);

    // Why an instance selector cannot run: 9 when the plug-in does not handle it (with or without an instance), 99
    // without an instance or without the record it reads; 0 when dispatch may run it.
    static int32_t refusal(int32_t selector, const void* instance, intptr_t param);
    int32_t dispatch(int32_t selector, intptr_t param);

    // The SDK's callbacks and the host's render completion.
    static void asyncVlnAudioCallback(void* context);
    static void asyncVlnVideoCallback(void* context);
    static void asyncVlnClockCallback(void* context);
    static void asyncCS5SDKVideoCallback(void* context, int32_t requestID, PlayerPPixHand frame);

private:
    PlayerInstance() = default;
    ~PlayerInstance();
    bool acquireSuites();
    void releaseSuites();

    // The instance's selectors, in selector order: whether each reads a record and the routine that runs it.
    struct SelectorRow {
        int32_t selector;
        bool needsRecord;
        int32_t (*run)(PlayerInstance& player, intptr_t param);
    };
    static const SelectorRow* rowOf(int32_t selector);
    template <auto member>
    static int32_t withRecord(PlayerInstance& player, intptr_t param);
    template <auto member>
    static int32_t withValue(PlayerInstance& player, intptr_t param);
    template <auto member>
    static int32_t alone(PlayerInstance& player, intptr_t param);

    int32_t activate(bool on);
    int32_t activateFrom(intptr_t param);
    void deactivate();
    int32_t preroll(const PlayerPrerollRecord& record);
    int32_t play(const PlayerPrerollRecord& record);
    void stopSequence();
    void getPosition(PlayerPositionRecord& record);
    void step(int64_t delta);
    void setPosition(int64_t position);
    void enterScrub();
    void leaveScrub();
    void setViewParameters(const PlayerViewParameters& view);
    void setViewRectangle(const PlayerViewRect& rect);
    void pixelFormats(PlayerPixelFormatsRecord& record) const;
    void deviceName(PlayerDeviceNameRecord& record) const;
    void renderQuality(const PlayerRenderQualityRecord& record);
    void dropReport();
    void preferencesDialog(PlayerPreferencesDialogRecord& record);
    void observeNotifications(bool on);
    void notificationReceived(NSString* object);
    void sendWarningMessageToHost(const char* title, const char* message);
    void refresh();
    void fillDisplayModes();
    void setHasAudio(const PlayerHasAudioRecord& record);
    void putFrame(const PlayerPutFrameRecord& put);
    void setSpeed(intptr_t param);
    void setSafeArea(const PlayerSafeArea& area);
    void setDisplayParameters(const PlayerDisplayParameters& parameters);
    void setDynamicPlayback(intptr_t param);
    void parseSequence();
    void realTimeStatus(PlayerRealTimeStatusRecord& status);
    void nothing() {}

    uint64_t m_size = kRecordSize;
    PlayerStandardParms m_stdParms{};
    uint32_t m_timebaseRate = 0, m_timebaseSampleSize = 0;
    uint32_t m_fieldType = 0;
    float m_frameRate = 0;
    PlayerViewParameters m_viewParams{};
    int64_t m_playerID = 0;
    uint32_t m_activated = 0;
    uint32_t m_playRequested = 0;
    uint8_t m_scrubbing = 0;
    VideoSequenceParser* m_parser = nullptr;
    uint32_t m_timelineID = 0;
    int64_t m_ticksPerFrame = 0;
    PlayerViewRect m_viewRect{0, 0, 1, 1};
    const PlayerLegacySuite* m_legacySuite = nullptr;
    const PlayerPPixSuite* m_ppixSuite = nullptr;
    uint8_t m_deviceControlInUse = 0;
    int64_t m_deviceControlHandle = 0;
    const PlayerDeviceControlSuite* m_deviceControlSuite = nullptr;
    const PlayerScopeRenderSuite* m_scopeSuite = nullptr;
    const PlayerRenderSuite* m_renderSuite = nullptr;
    const PlayerAudioSuite* m_audioSuite = nullptr;
    const PlayerMemoryManagerSuite* m_memoryManagerSuite = nullptr;
    const PlayerImageProcessingSuite* m_imageProcSuite = nullptr;
    const PlayerTimeSuite* m_timeSuite = nullptr;
    const PlayerErrorSuite* m_errorSuite = nullptr;
    int64_t m_width = 0, m_height = 0;
    uint64_t m_pixelAspectNum = 1, m_pixelAspectDen = 1;
    uint32_t m_dynamicPlayback = 0;
    PlayerPreferences* m_preferences = nullptr;
    NSAlert* m_dropAlert = nullptr;
    bool m_dropAlertVisible = false;
    AudioThreadClass* m_audioPipeline = nullptr;
    VideoThreadClass* m_videoPipeline = nullptr;
    VelnorSDKSuite* m_velnorSuite = nullptr;
    double m_lastDropReport = 0;  // machine seconds
    uint8_t m_dropsReported = 0;
    uint8_t m_busy = 0;
    std::vector<SDisplayModeVelnorSDK>* m_displayModes = nullptr;
    NSObject* m_observer = nullptr;  // the instance's identity with the notification center
};
