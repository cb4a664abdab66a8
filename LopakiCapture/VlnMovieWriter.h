// The capture's own movie writer: a fixed header, then encoded frames and 24-bit audio written by two threads at
// the file offsets they reserve, and at the end the movie atom built over them with the movie toolbox.
#pragma once

#include "Timer.h"

#include <AudioProcessing.h>
#include <QuickTime/QuickTime.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the writer needs of the audio channel for a movie's sound track: its time scale and the format it delivers.
class VlnSoundFormatSource {
public:
    virtual ~VlnSoundFormatSource() = default;
    virtual OSErr getSoundFormat(TimeScale* timeScale, AudioStreamBasicDescription* format) = 0;
};

class VlnMovieWriter {
public:
    static constexpr uint32_t kAudioRingFrames = 98304;
    static constexpr uint32_t kAudioChunkFrames = 8192;
    static constexpr uint32_t kMaxAudioChannels = 16;
    static constexpr size_t kMaxQueuedFrames = 32;
    static constexpr int64_t kHeaderSize = 56;
    // The disk taking no chunk of the audio ring for this long is stuck: audio with no room is lost.
    static constexpr std::chrono::milliseconds kAudioDiskStuck{100};

    // Nil (an empty pointer) when a writer thread cannot start.
    static std::unique_ptr<VlnMovieWriter> initWithWidth(int width, int height);
    ~VlnMovieWriter();
    VlnMovieWriter(const VlnMovieWriter&) = delete;
    VlnMovieWriter& operator=(const VlnMovieWriter&) = delete;

    // Suffix of the name a movie is written under, beside its destination, until it is finished.
    static constexpr const char* kTemporarySuffix = ".recording";
    // Suffix of the name a file left under the temporary name by an earlier run is kept under ("-2", "-3"... after
    // it when taken).
    static constexpr const char* kUnfinishedSuffix = ".unfinished";
    static constexpr int kMaxUnfinishedRecordings = 1000;

    // Creates the movie's file under its temporary name; the destination is not touched until the movie is done.
    OSErr setupMovie(const std::string& path);
    // Starts taking frames and audio for the movie set up last: a stop asked before this is forgotten.
    void startRecording();
    OSErr addFrameToMovie(ICMEncodedFrameRef frame);
    OSErr writeAudioToMovie(const void* data, long length, long* offset, TimeValue time,
        VlnSoundFormatSource* audioChan, long refCon);
    // Finishes the movie and puts it in place of its destination. With neither picture nor sound written, nothing
    // takes the destination's place (invalidMovie); with sound only, the movie holds a sound track alone.
    OSErr finishOutputMovie();

    void setCompressionProperties(int width, int height, TimeValue frameDuration, int32_t scanMode);
    void setTimecodeParameters(const TimeCodeDef& definition, const TimeCodeTime& timecode);
    void setSDAnamorphic(bool anamorphic) { m_bIsSDAnamorphic = anamorphic; }
    // Removes the file of the movie set up last, with nothing written to it (its recording did not start).
    void discardNewFile();
    void stopCompression();
    bool isWritingDone();
    // Frames waiting for the video writer thread, the one being written included.
    size_t queuedFrameCount();
    bool needToStopCompression() const { return m_stopCompression; }
    // The first failed write or disk allocation of this movie (0: none); the recording must end.
    OSErr writeError() const { return m_writeError; }
    // When the recording's first picture and first sound began, on one clock (0: not known): the finished movie
    // starts both together.
    void setVideoStartTime(int64_t nanoseconds) { m_videoStartTime = nanoseconds; }
    void setAudioStartTime(int64_t nanoseconds) { m_audioStartTime = nanoseconds; }

private:
    VlnMovieWriter(int width, int height);

    OSErr createFile(const std::string& path);
    void keepUnfinishedRecordings(const FSRef& folderRef, const std::string& folder);
    OSErr keepUnfinishedRecording(
        const FSRef& folder, const std::vector<UniChar>& leftOverName, const std::string& path, std::string& kept);
    void tellKeptRecordings();
    OSErr writeHeader();
    OSErr createVideoMedia(ImageDescriptionHandle description, TimeScale timeScale, int height);
    OSErr extendDescription();
    OSErr createTimecodeMedia();
    bool waitForAudioRoom(std::unique_lock<std::mutex>& guard, uint32_t frames);
    OSErr createSoundMedia(VlnSoundFormatSource* audioChan);

    void writeFrameToHardDriveThread();
    void writeFrameToHardDrive(ICMEncodedFrameRef frame);
    void writeAudioSampleToHardDriveThread();
    void writeAudioSampleToHardDrive(uint32_t frames);
    bool reserveFileSpace(ByteCount bytes, int64_t* offset);
    void noteWriteFailure(OSErr error);

    OSErr addVideoToMovie();
    OSErr addSoundToMovie();
    void alignSoundStart();
    bool writeSilence(uint32_t frames);
    void skipSound(uint64_t frames);
    void alignTrackEnds();
    OSErr addTimecodeToMovie();
    OSErr writeMovieAtom();
    OSErr putInPlace();
    void disposeMovie();

    int m_iWidth, m_iHeight;
    int32_t m_scanMode = 0;
    TimeValue m_frameDuration = 0;

    Movie m_outputMovie = nullptr;
    Track m_videoTrack = nullptr, m_soundTrack = nullptr, m_timecodeTrack = nullptr;
    Media m_outputVideoMedia = nullptr, m_soundMedia = nullptr, m_timecodeMedia = nullptr;
    Handle m_movieDataRef = nullptr;
    OSType m_dataRefType = 0;
    FSIORefNum m_IORefNum = 0;
    FSRef m_fileRef{};
    std::string m_path;  // the file being written, under its temporary name
    std::string m_destination;
    std::vector<std::string> m_keptRecordings;  // unfinished recordings found and kept, told when this one ends

    std::mutex m_dataOffsetMutex;
    int64_t m_dataOffset = 0, m_headerSize = 0;
    int64_t m_pieces = 0;  // frames and chunks given file space, whose references the movie atom will hold
    int64_t m_allocatedEnd = 0;  // disk space set aside up to here

    ImageDescriptionHandle m_sampleDescHandle = nullptr;
    TimeScale m_timeScale = 0;
    QTMutableSampleTableRef m_sampleTable = nullptr;
    QTSampleDescriptionID m_sampleTableID = 0;

    std::vector<SampleReference64Record> m_audioSampleRefQueue;
    AudioStreamBasicDescription m_audioStreamDescription{};
    SoundDescriptionHandle m_soundDescHandle = nullptr;
    bool m_bAsAudio = false;
    uint32_t m_audioChannels = 0;

    bool m_bIsSDAnamorphic = false;
    std::atomic<bool> m_droppedFrameDetected{false};
    std::atomic<OSErr> m_writeError{0};

    std::mutex m_mutexVideo;
    std::condition_variable m_condVideo;
    std::deque<ICMEncodedFrameRef> m_videoQueue;
    bool m_videoWriting = false;  // a frame taken from the queue is being written

    Timer m_timer;
    int64_t m_numberOfSamples = 0;
    double m_elapsedTime = 0, m_maxElapsedTime = 0;

    std::thread m_threadVideo, m_threadAudio;
    std::atomic<bool> m_bFinishedThread{false};

    TimeCodeDef m_tcDef{};
    TimeCodeTime m_timecode{};
    bool m_timecodeParametersSet = false;
    TimeCodeDescriptionHandle m_timecodeDescription = nullptr;

    std::atomic<bool> m_stopCompression{false};
    std::atomic<bool> m_compressionStarted{false};
    int64_t m_videoStartTime = 0, m_audioStartTime = 0;

    AudioProcessing m_audioProcessing;
    // The audio ring: 98,304 frames of up to 16 channels of 3 bytes, and its positions in frames.
    std::mutex m_mutexAudioBuffer;
    std::condition_variable m_condAudio;
    std::condition_variable m_condAudioTaken;  // the disk took a chunk of the ring
    std::vector<uint8_t> m_audioBuffer;
    uint32_t m_audioWritePosition = 0, m_audioReadPosition = 0;
};
