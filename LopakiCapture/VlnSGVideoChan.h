// The sequence grabber's video channel on the box's digitizer, and the grabber's data callback, which previews,
// grabs, compresses and writes each frame and gains, meters and writes each audio block.
#pragma once

#include "FrameGrabWriter.h"
#include "VlnInput.h"
#include "VlnSGChan.h"

#include <memory>
#include <optional>
#include <vector>

class VlnOpenGLView;
class VolumeControl;

class VlnSGVideoChan : public VlnSGChan {
public:
    // Nil when the grabber channel cannot be made.
    static std::unique_ptr<VlnSGVideoChan> initWithSeqGrab(VlnSequenceGrabber* grabber);
    ~VlnSGVideoChan() override;

    bool isVideoChannel() const override { return true; }
    OSErr createChannel();
    OSErr releaseChannel();
    OSErr selectInput(const VlnInput& input);
    Rect* getVideoRect() { return &m_oVideoRect; }
    void setLiveWindow(VlnOpenGLView* view);
    VlnOpenGLView* getLiveWindow() const { return m_liveWindowPtr; }
    void setVolumeControl(VolumeControl* control) { m_volumeControl = control; }
    void getInputFormat(OSType* format, long* rowPitch) const;
    void grabFrame(const std::string& path, int32_t format) { m_frameGrabs.grabFrame(path, format); }
    int getNumberOfFramesToGrab() { return m_frameGrabs.getNumberOfFramesToGrab(); }
    FrameGrabWriter& frameGrabWriter() { return m_frameGrabs; }
    // A recording starts: no last frame time, its first frame gives the picture's start time, and frames lost
    // from here on count.
    void resetTimestamp();
    // Host times, in nanoseconds: when the last frame came (0: none yet), and when the recording's first picture
    // began (0: none yet).
    uint64_t lastFrameArrival() const { return m_lastFrameArrival; }
    int64_t pictureStart() const { return m_pictureStart; }
    // Host time, in nanoseconds, at which the recording's last picture ended (its first picture's start and the
    // frame times after it); 0 before its first picture.
    int64_t picturesEnd() const;
    // The recording's stop was asked at this host time: a frame that began after it is not the recording's.
    void endRecordingAt(int64_t stoppedAt) { m_recordingEnd = stoppedAt; }
    // A frame of the recording came without a signal on the input (the driver lost it for want of one).
    bool isSignalLost() const { return m_signalLost; }
    // Frames of the recording were lost before they reached the channel.
    bool hasDroppedFrames() const { return droppedFrames() > m_droppedAtStart; }
    void setSDAnamorphic(bool anamorphic);
    bool recordAudio() const { return m_recordAudio; }
    void setRecordAudio(bool record) { m_recordAudio = record; }
    bool is10Bits() const { return m_is10Bits; }

    // Scan mode from the input's name: "NTSC" 1, "p " 2, "PsF" 3, else 0 (first match wins).
    static int32_t _getResolutionScanMode(const std::string& inputName);

    static OSErr SGVideoDataProc(
        SGChannel c, Ptr data, long length, long* offset, long chRefCon, TimeValue time, short writeType, long refCon);

private:
    // Host nanoseconds at a frame time of the recording (its first picture's start known, the time scale set).
    int64_t hostTimeAt(int64_t time) const;
    bool beganAfterTheStop(TimeValue time) const;
    explicit VlnSGVideoChan(VlnSequenceGrabber* grabber);
    OSErr setUpChannel();
    OSErr videoFrame(Ptr data, TimeValue time);
    void notePictureStart(TimeValue time);
    bool isWithoutSignal() const;
    long droppedFrames() const;
    OSErr audioBlock(VlnSGChan* chan, Ptr data, long length, long* offset, TimeValue time, short writeType);

    GWorldPtr m_pGWorld = nullptr;
    Rect m_oVideoRect{0, 0, 1080, 1920};
    OSType m_inputFormat = '2vuy';
    long m_rowPitchInBytes = 0;
    VlnOpenGLView* m_liveWindowPtr = nullptr;
    FrameGrabWriter m_frameGrabs;
    bool m_isChannelCreated = false;
    std::optional<VlnInput> m_input;
    VolumeControl* m_volumeControl = nullptr;
    std::optional<TimeValue> m_lastFrameTimestamp;
    bool m_recordAudio = true;
    bool m_is10Bits = false;
    bool m_videoStartTimeSet = false;
    uint64_t m_lastFrameArrival = 0;
    int64_t m_pictureStart = 0;
    std::optional<int64_t> m_recordingEnd;  // host nanoseconds
    TimeScale m_timeScale = 0;        // of the frame times
    long m_droppedAtStart = 0;        // the grabber's count of lost frames when the recording started
    bool m_signalLockTold = false;    // the digitizer tells whether its input has a signal
    bool m_signalLost = false;
    std::vector<uint8_t> m_dvFrame;  // a 625-line DV frame, shifted
};
