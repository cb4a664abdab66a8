// Extracts the movie's sound on its own thread as 48 kHz interleaved 32-bit PCM with one channel per output channel
// of the box, in blocks of one video frame's worth of samples (a fixed cadence per frame rate), into a ring of
// blocks for the audio feeder. Remaps the caption and AFD channels, starts anywhere, loops, scrubs one block.
#pragma once

#include "AudioSamples.h"
#include "PlaylistClass.h"

#include <Foundation/NSLock.h>
#include <Foundation/NSThread.h>

#include <atomic>
#include <vector>

class AudioReader : public NSObject
{
public:
    // A started reader (owned by the caller), or null when the extraction cannot be made.
    static AudioReader* readerWithPlaylist(PlaylistClass* playlist, uint32_t numberOfHardwareBuffer,
                                           uint32_t numberOfAudioChannels);
    ~AudioReader() override;

    // The cadence of samples per frame for a frame rate.
    static const std::vector<int16_t>& cadenceForRate(float framesPerSecond);

    // 1-based frame; mode 1 play, 2 play from in to out, 3 scrub one block.
    bool play(uint32_t frame, int32_t playingMode);
    void stop();
    void setIsLoopingEnabled(bool enabled) { m_loopPlayback = enabled; }
    void reloadElement();
    // Blocks until a block is ready; null data when the reader ends or is cancelled. The status is the extraction's
    // last error, 0 when none.
    int32_t getBuffer(void** data, uint32_t* numSamples);
    const std::vector<int16_t>& getAudioSequence() const { return *m_audioSequence; }
    // The sound ended without looping and every block was handed out.
    bool isDrained() const { return m_isMovieFinished && m_numberOfQueuedAudioBuffers == 0; }
    void terminateObject();

private:
    AudioReader(PlaylistClass* playlist, uint32_t numberOfHardwareBuffer, uint32_t numberOfAudioChannels);
    OSStatus _createAudioExtractionSession();
    OSStatus setLayoutAndFormat();
    OSStatus setCurrentTime(int64_t time);
    void readerThread();
    bool waitForRoom();
    void fillBlock(uint32_t blockFrames);
    void signal(NSCondition* condition);

    NSRef<PlaylistClass> m_playlist;
    NSRef<PlaylistElementClass> m_currentMovie;
    std::vector<NSRef<AudioSamples>> m_audioBuffers;
    std::atomic<bool> m_hardwareBufferFull{false};
    std::atomic<bool> m_loopPlayback{false};
    std::atomic<bool> m_isMovieFinished{false};
    std::atomic<uint32_t> m_numberOfQueuedAudioBuffers{0};
    std::atomic<uint32_t> m_writeHeadIndex{0};
    std::atomic<uint32_t> m_readHeadIndex{0};
    // Counts the seeks of plays (under the extraction lock); a block extracted at the count the last stop saw belongs
    // to the stopped play.
    std::atomic<uint32_t> m_seeks{0};
    uint32_t m_seeksAtStop = 0;
    size_t m_sequenceIndex = 0;
    std::atomic<int32_t> m_safetyOffset{1};
    uint32_t m_numberOfAudioChannels;
    std::atomic<int64_t> m_numberOfFrames{0};
    std::atomic<int64_t> m_numberOfFramesDecompressed{0};
    const std::vector<int16_t>* m_audioSequence;
    MovieAudioExtractionRef m_audioExtractionSession = nullptr;
    std::atomic<int64_t> m_startTime{0};
    NSRef<NSThread> m_readerThread;
    NSRef<NSCondition> m_readerCondition;
    NSRef<NSCondition> m_queuedCondition;
    // The extraction is used by the reader thread and set by requests from other threads.
    NSRef<NSLock> m_extractionLock;
    std::atomic<int32_t> m_errorStatus{0};
    std::atomic<int32_t> m_playingMode{0};
    uint32_t m_numberOfHardwareBuffer;
    bool m_terminated = false;
};
