// The audio feeder: takes one-frame blocks from the audio reader, applies the master volume with a gain ramp,
// meters them and queues them to the box.
#pragma once

#include "ApplicationCallbackProtocol.h"
#include "AudioProcessing.h"
#include "AudioReader.h"
#include "PlaylistClass.h"

#include <Foundation/NSLock.h>
#include <Foundation/NSThread.h>

#include <atomic>
#include <mutex>

class PlaybackEngineClass;

class AudioPlaybackEngine : public NSObject
{
public:
    // A started feeder (owned by the caller), or null with *error = 4 when the SDK cannot be opened. Without a
    // movie sound, with a box of other than 16 or 8 output channels or with an audio queue smaller than one block,
    // it runs without a reader (video only) and hasReader is false.
    static AudioPlaybackEngine* feederWithPlaylist(PlaylistClass* playlist, bool useVout, PlaybackEngineClass* engine,
                                                   int32_t* error);
    ~AudioPlaybackEngine() override;

    bool hasReader() const { return bool(m_audioReader); }
    void setAppCallback(ApplicationCallbackProtocol* callback) { m_appCallback = callback; }
    void setCurrentMovie(int32_t index);
    void setIsLoopingEnabled(bool enabled);
    bool play();
    bool playFromTo();
    bool scrub(int64_t frame);
    bool stop();
    // False after 5 s in which no block was queued, or once a stop came.
    bool waitForPreroll();
    void setMasterVolume(double gain);
    void reloadElement();
    void terminateObject();

private:
    AudioPlaybackEngine(PlaylistClass* playlist, bool useVout, PlaybackEngineClass* engine);
    void start(int32_t mode, uint32_t frame);
    void playbackThread();
    bool waitForPlay();
    void processBlock(void* data, uint32_t frames);
    void report(int32_t error);
    int32_t refusalError();
    void signal(NSCondition* condition);

    std::atomic<ApplicationCallbackProtocol*> m_appCallback{nullptr};
    NSRef<PlaylistClass> m_playlist;
    NSRef<PlaylistElementClass> m_currentMovie;
    std::atomic<int32_t> m_playingMode{0};
    // Stops asked for so far, and how many there were when the latest play began: its preroll ends with the next.
    std::atomic<uint32_t> m_stops{0};
    std::atomic<uint32_t> m_playStops{0};
    NSRef<AudioReader> m_audioReader;
    NSRef<NSThread> m_playbackThread;
    NSRef<NSCondition> m_playbackCondition;
    NSRef<NSCondition> m_prerollCondition;
    bool m_useOutput;
    std::atomic<int32_t> m_currentMovieId{0};
    uint32_t m_numberOfAudioChannels = 8;
    uint32_t m_maxNumberOfAudioSamples = 10000;
    std::atomic<int64_t> m_currentFrame{1};
    AudioProcessing m_audioProcessing;
    PlaybackEngineClass* m_playbackEngine;
    // The gains are set on the main thread and read by the feeder thread once per block.
    std::mutex m_volumeLock;
    bool m_newVolumeValue = false;
    AudioMonoVolumeInfo m_volumeInfoArray[AudioProcessing::kMaxChannels];
    AudioVuMeterValueMono m_vuMeterValue[AudioProcessing::kMaxChannels];
    bool m_terminated = false;
};
