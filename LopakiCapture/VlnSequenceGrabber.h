// Owns the capture's sequence grabber and its video and audio channels: finds the box's inputs, idles the grabber
// from a main-thread timer, and runs preview, record, stop and release.
#pragma once

#include "VlnFrameNotification.h"
#include "VlnInput.h"

#include <QuickTime/QuickTime.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSTimer;
class VlnCompressor;
class VlnOpenGLView;
class VlnSGAudioChan;
class VlnSGChan;
class VlnSGVideoChan;
class VolumeControl;

// What the grabber tells the window: a recording it stopped by itself, and an alert to show.
class VlnSequenceGrabberOwner {
public:
    virtual ~VlnSequenceGrabberOwner() = default;
    virtual void setStopButton() = 0;
};

class VlnSequenceGrabber {
public:
    // Nil when the grabber component cannot be opened or initialized.
    static std::unique_ptr<VlnSequenceGrabber> initWithController(VlnSequenceGrabberOwner* controller);
    ~VlnSequenceGrabber();
    VlnSequenceGrabber(const VlnSequenceGrabber&) = delete;
    VlnSequenceGrabber& operator=(const VlnSequenceGrabber&) = delete;

    void setupAVChannels();
    void finalize();
    SeqGrabComponent seqGrabComponent() const { return m_oSequenceGrabber; }
    OSErr addChannel(VlnSGChan* channel);
    void setIdleFrequency(uint32_t idlesPerSecond) { m_ui32IdlesPerSecond = idlesPerSecond; }
    uint32_t idleFrequency() const { return m_ui32IdlesPerSecond; }
    void startTimer();
    void idleTimer(NSTimer* timer);
    // One pass of the grabber: frames and sound to the data callback, and the recording's end on a dropped
    // frame or a failed write. Run by the video input's frame message, and by the timer.
    void idle();

    OSErr preview();
    OSErr record();
    OSErr stop();
    OSErr releaseChannel();
    OSErr pause();
    OSErr resume();
    bool isPaused();
    bool isStopped() const { return !m_bIsPreviewing && !m_bIsRecording; }
    bool isRecording() const { return m_bIsRecording; }
    bool isPreviewing() const { return m_bIsPreviewing; }
    void reportDroppedFrames(bool report) { m_bReportDroppedFrames = report; }
    bool isReportDroppedFramesChecked() const { return m_bReportDroppedFrames; }
    // The length of the last recording, from its first picture to the moment its stop was asked, or to its last
    // picture when it ended on a loss (seconds).
    double recordedSeconds() const { return m_recordedSeconds; }

    OSErr findVelnorInputs();
    const std::vector<VlnInput>& getAllAvailableInputs() const { return m_aInputs; }
    OSErr selectInput(long index);
    void grabFrame(const std::string& path, int32_t format);
    void isSDAnamorphic(bool anamorphic);
    void setNumberOfAudioChannels(int channels);
    Rect* getVideoRect();
    void setCompressor(VlnCompressor* compressor);
    VlnCompressor* compressor() const { return m_compressor; }
    void setCodec();
    OSErr setPath(const std::string& path);
    void recordAudio(bool record);
    void setLiveWindow(VlnOpenGLView* view);
    void setVolumeControl(VolumeControl* control);
    bool m_bIsTeskEdition() const { return m_bIsTesk; }
    int numberOfAudioChannels() const { return m_numberOfAudioChannels; }
    VlnSGVideoChan* videoChannel() const;
    VlnSGAudioChan* audioChannel() const { return m_audio.get(); }

private:
    void showMissingInputs();
    VlnSequenceGrabber() = default;
    void notePicturesFound(uint64_t lookNanos);
    bool isInputLost() const;
    const char* inputLossAlert() const;
    const char* droppedAlert() const;
    bool isRecordedSoundLost() const;
    bool isSoundLossAlone();
    void endRecording(const char* alertKey);
    const char* takeFramesBefore(uint64_t stoppedAt);
    void reportRecordingLength(uint64_t stoppedAt, bool endedOnLoss);

    SeqGrabComponent m_oSequenceGrabber = nullptr;
    std::vector<VlnSGChan*> m_aChannels;  // the video channel first, then the audio channel
    std::unique_ptr<VlnSGVideoChan> m_video;
    std::unique_ptr<VlnSGAudioChan> m_audio;
    std::vector<VlnInput> m_aInputs;
    bool m_bIsPreviewing = false, m_bIsRecording = false, m_bIsStopRequested = false;
    bool m_bReportDroppedFrames = false, m_bIsTesk = false;
    bool m_bIsEndingWithCause = false;  // the recording ends by itself, with the alert of its cause
    uint32_t m_ui32IdlesPerSecond = 0;
    int m_numberOfAudioChannels = 0;
    long m_inputIndex = 0;
    uint64_t m_recordingStart = 0;  // host time, in nanoseconds
    // The arrival of the last picture the idles saw, and since when they have found none after it.
    uint64_t m_lastArrivalSeen = 0;
    std::optional<uint64_t> m_foundNoPictureSince;
    // The last picture's arrival when this recording's sound was first found lost.
    std::optional<uint64_t> m_soundLossFoundAtArrival;
    double m_recordedSeconds = 0;
    NSTimer* m_timer = nullptr;
    std::unique_ptr<VlnFrameNotification> m_frameNotification;
    VlnCompressor* m_compressor = nullptr;
    VlnSequenceGrabberOwner* m_parentPtr = nullptr;
    VolumeControl* m_volumeControlPtr = nullptr;
};
