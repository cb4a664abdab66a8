// The player's engine for one movie document: the two feeders (which own the readers), the box as a whole through
// the playback SDK (display mode, callbacks, start time), and the transport. Requests come on the main thread;
// preroll waits and scrubs run on the engine's command thread. Created with the SDK closed; stopped with
// terminateObject before its last release (the destructor runs it too).
#pragma once

#include "ApplicationCallbackProtocol.h"
#include "PlaylistClass.h"

#include <Foundation/NSLock.h>
#include <Foundation/NSThread.h>

#include <atomic>
#include <cstdint>

class AudioPlaybackEngine;
class VideoPlaybackEngine;

class PlaybackEngineClass : public NSObject
{
public:
    // Player error codes raised by the engine side.
    enum : int32_t {
        kErrorPreroll = 1,
        kErrorAudioExtraction = 2,
        kErrorNoMatchingMode = 3,
        kErrorHardware = 4,
        kErrorMovie = 5,
        kErrorVideoReader = 6,
        kErrorAudioQueue = 7,
    };

    // An engine (autoreleased) or null with *error set (4 or 6); the caller sets *error to 0 first.
    static PlaybackEngineClass* engineWithPlaylist(PlaylistClass* playlist, bool useOutput, int32_t* error);
    // Initialises an engine made with new; on failure it is released and null returned.
    PlaybackEngineClass* initWithPlaylist(PlaylistClass* playlist, bool useOutput, int32_t* error);
    PlaybackEngineClass();
    ~PlaybackEngineClass() override;

    void setAppCallback(ApplicationCallbackProtocol* callback);
    void setCurentMovieInPlaylist(int32_t index);

    // 0, or 3 when no display mode fits, 4 when the SDK, the mode or a callback fails. While another engine
    // holds the box, only checks that a mode fits (the holder's mode and callbacks stay).
    int32_t takeHardwareControl();
    void resignHardwareControl();
    // The display mode index that fits the movie, or -1, with the output size written.
    int32_t getMatchingResolution(int32_t* width, int32_t* height);
    static int32_t getResolutionScanMode(const char* name);

    void play();
    void playFromInPointToOutPoint();
    // 0-based frame.
    void scrubAtFrame(int64_t frame);
    // Returns once that scrub's frame was handed to the box: scrubs overtaken by later ones are skipped, so a caller
    // that must show every frame (the shuttle) waits for each. At most a second of machine time; at once after a
    // stop or another request.
    void waitForScrub(int64_t frame);
    void stop();

    void setIsLoopingEnabled(bool enabled);
    void setMasterVolume(double gain);
    void reloadElement();
    void queueFrameGrabImage();

    // The frame a play's stop ended on at the box (0-based), -1 when unknown (no play stopped, or the box was
    // gone): a stop shows it, as the preview's position may lag the box.
    int64_t lastFrameOnBox() const;
    bool isPlaying() const { return m_isPlaying.load(); }
    // What ended a play with error 5: which frame could not be read and why; empty when nothing did.
    std::string readFailure() const;
    // After a feeder's call to the box failed: whether the box is gone (it no longer tells its clock).
    static bool boxIsGone();
    // A feeder found the box gone: the frames sent to it will never complete, so they go now, and the first
    // finder's report (4, no box) is the play's one alert.
    void boxWentAway();
    int32_t m_playingMode() const { return m_mode.load(); }
    void setM_playingMode(int32_t mode) { m_mode = mode; }
    int32_t m_numberOfClockCallback() const { return m_clockCallbacks.load(); }
    void setM_numberOfClockCallback(int32_t count) { m_clockCallbacks = count; }
    ApplicationCallbackProtocol* appCallbackPtr() const { return m_appCallback.load(); }
    void setAppCallbackPtr(ApplicationCallbackProtocol* callback) { m_appCallback = callback; }

    void terminateObject();

    // SDK callbacks (context: the engine, respectively the video feeder).
    static void clockCallback(void* context);
    static void videoCompletionCallback(void* context);

private:
    void commandThread();
    bool waitForCommand(int64_t& lastExecuted);
    void startPlay(bool fromInToOut);
    void finishRequestedScrub();
    void startFeeders(bool fromInToOut);
    // Hands the play to the command thread.
    void requestPlay();
    void executePlay();
    // Plays what the feeders queued from the next frame boundary.
    void startBox();
    void executeScrub(int64_t frame);
    void forgetShownFrame();
    void reportFailure(int32_t code);

    std::atomic<ApplicationCallbackProtocol*> m_appCallback{nullptr};
    AudioPlaybackEngine* m_audioPlaybackEngine = nullptr;
    VideoPlaybackEngine* m_videoPlaybackEngine = nullptr;
    bool m_enableOutputPlayback = false;
    std::atomic<bool> m_isFirstCall{true};
    std::atomic<bool> m_isPlaying{false};
    std::atomic<bool> m_boxGoneReported{false};
    bool m_hasAudio = false;
    bool m_hasVideo = false;
    bool m_wakingUp = false;
    bool m_startPlayback = false;
    bool m_scrubLockTaken = false;
    std::atomic<int64_t> m_frameScrubbingNumber{0};
    // The latest scrub the command thread took (with the command condition held).
    int64_t m_scrubTaken = 0;
    NSRef<NSThread> m_commandThread;
    // Waited on by the command thread, and by a play for the scrub before it: woken by broadcast.
    NSRef<NSCondition> m_commandCondition;
    NSRef<NSLock> m_scrubLock;
    NSRef<PlaylistClass> m_playlist;
    std::atomic<int32_t> m_mode{0};
    std::atomic<int32_t> m_clockCallbacks{0};
    // Stops asked for so far, and how many there were when the latest play was asked for (both with the command
    // condition held): a play prerolling when a stop comes neither starts nor reports.
    uint32_t m_stops = 0;
    uint32_t m_playStops = 0;
    bool m_holdsSdk = false;
    bool m_terminated = false;
};
