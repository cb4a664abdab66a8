// The capture's video channel: the box's digitizer input, and the data callback every frame and audio block goes
// through.
#include "VlnSGVideoChan.h"

#include "CaptureLog.h"
#include "ShowError.h"
#include "VlnCompressor.h"
#include "VlnOpenGLView.h"
#include "VlnSGAudioChan.h"
#include "VlnSequenceGrabber.h"
#include "VolumeControl.h"

#include <CoreAudio/HostTime.h>
#include <Foundation/Foundation.h>

#include <cstring>

namespace {

const char* const kInitialDevice = "Velnor HDTV 1080";
constexpr short kInitialInput = 2;
constexpr unsigned long kMeterBlockFrames = 2048;
constexpr int64_t kNanosPerSecond = 1000000000;

void pascalString(const std::string& text, Str255 out)
{
    size_t length = std::min<size_t>(text.size(), 255);
    out[0] = static_cast<unsigned char>(length);
    memcpy(out + 1, text.data(), length);
}

// The 625-line DV codecs record the frame one line lower, with the 576th line black.
bool is625LineDV(CodecType codec)
{
    return codec == 'dv5p' || codec == 'dvcp' || codec == 'dvpp';
}

// The frame one line lower with its 576th line black, in a copy: the digitizer's ring is not ours to write.
Ptr shiftForDV(Ptr data, OSType format, long rowBytes, std::vector<uint8_t>& copy)
{
    bool tenBits = format == 'v210';
    const uint8_t* from = reinterpret_cast<const uint8_t*>(data) + (tenBits ? 1920 : 1440);
    copy.assign(from, from + 575 * rowBytes);
    copy.resize(size_t(576) * size_t(rowBytes));
    uint8_t* line = copy.data() + 575 * rowBytes;
    static const uint8_t kBlack8[] = {0x80, 0x10, 0x80, 0x10};
    static const uint8_t kBlack10[] = {0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04};
    for (int i = 0; i < (tenBits ? 240 : 360); ++i)
        tenBits ? memcpy(line + i * 8, kBlack10, 8) : memcpy(line + i * 4, kBlack8, 4);
    return reinterpret_cast<Ptr>(copy.data());
}

}  // namespace

std::unique_ptr<VlnSGVideoChan> VlnSGVideoChan::initWithSeqGrab(VlnSequenceGrabber* grabber)
{
    if (!grabber)
        return nullptr;
    std::unique_ptr<VlnSGVideoChan> chan(new VlnSGVideoChan(grabber));
    OSErr error = chan->createChannel();
    if (error) {
        VLN_LOG_ERR(error);
        return nullptr;
    }
    return chan;
}

VlnSGVideoChan::VlnSGVideoChan(VlnSequenceGrabber* grabber)
    : VlnSGChan(grabber), m_frameGrabs([](const std::string& path, const char* cause) {
          // Told on the main thread, where alerts are shown.
          NSObject* main = new NSObject();
          main->performSelectorOnMainThread([path, cause] { showErrorForKey("FrameGrabError", cause, path); }, false);
          main->release();
      })
{
}

VlnSGVideoChan::~VlnSGVideoChan()
{
    if (m_pGWorld)
        DisposeGWorld(m_pGWorld);
}

OSErr VlnSGVideoChan::createChannel()
{
    if (m_isChannelCreated)
        return noErr;
    SeqGrabComponent sg = m_pSG->seqGrabComponent();
    OSErr error = noErr;
    if (!m_oChannel)
        error = static_cast<OSErr>(SGNewChannel(sg, VideoMediaType, &m_oChannel));
    Str255 device;
    pascalString(kInitialDevice, device);
    if (!error)
        error = static_cast<OSErr>(SGSetChannelDevice(m_oChannel, device));
    if (!error)
        error = static_cast<OSErr>(SGSetChannelDeviceInput(m_oChannel, kInitialInput));
    if (!error)
        error = static_cast<OSErr>(SGChangedSource(sg, m_oChannel));
    if (!error) {
        m_pSG->addChannel(this);
        error = setUpChannel();
    }
    if (error) {
        VLN_LOG_ERR(error);
        return error;
    }
    m_isChannelCreated = true;
    return noErr;
}

// Bounds, graphics world, usage, no movie of the grabber's own, and the data callback.
OSErr VlnSGVideoChan::setUpChannel()
{
    SeqGrabComponent sg = m_pSG->seqGrabComponent();
    OSErr error = static_cast<OSErr>(SGGetSrcVideoBounds(m_oChannel, &m_oVideoRect));
    if (!error) {
        if (m_pGWorld)
            DisposeGWorld(m_pGWorld);
        m_pGWorld = nullptr;
        error = QTNewGWorld(&m_pGWorld, k32ARGBPixelFormat, &m_oVideoRect, nullptr, nullptr, 0);
    }
    if (!error)
        error = static_cast<OSErr>(SGSetGWorld(m_oChannel, m_pGWorld, GetGWorldDevice(m_pGWorld)));
    if (!error)
        error = static_cast<OSErr>(SGSetChannelBounds(m_oChannel, &m_oVideoRect));
    if (!error)
        error = static_cast<OSErr>(SGSetChannelUsage(m_oChannel, seqGrabRecord));
    if (!error)
        error = static_cast<OSErr>(SGSetDataRef(sg, nullptr, 0, seqGrabDontMakeMovie));
    if (!error)
        error = static_cast<OSErr>(SGSetChannelRefCon(m_oChannel, reference()));
    if (!error)
        error = static_cast<OSErr>(SGSetDataProc(sg, SGVideoDataProc, reference()));
    if (error)
        VLN_LOG_ERR(error);
    return error;
}

OSErr VlnSGVideoChan::releaseChannel()
{
    m_isChannelCreated = false;
    OSErr error = m_oChannel ? static_cast<OSErr>(SGDisposeChannel(m_pSG->seqGrabComponent(), m_oChannel)) : OSErr(noErr);
    m_oChannel = nullptr;
    return error;
}

OSErr VlnSGVideoChan::selectInput(const VlnInput& input)
{
    m_is10Bits = false;
    // The same input chosen again (after a recording) keeps its last picture on show until the next frame.
    if (m_liveWindowPtr && !(m_input && m_input->isSameInput(input)))
        m_liveWindowPtr->clearPicture();
    m_input = input;
    m_pSG->stop();
    createChannel();
    SeqGrabComponent sg = m_pSG->seqGrabComponent();
    Str255 device;
    pascalString(input.getDeviceName(), device);
    OSErr error = m_oChannel ? static_cast<OSErr>(SGSetChannelDevice(m_oChannel, device)) : OSErr(badSGChannel);
    if (!error)
        error = static_cast<OSErr>(SGSetChannelDeviceInput(m_oChannel, short(input.getInputIndex())));
    if (!error)
        error = static_cast<OSErr>(SGChangedSource(sg, m_oChannel));
    if (!error)
        error = setUpChannel();
    if (!error && m_pSG->preview() != noErr) {
        // The digitizer's default format refused: 10-bit then.
        error = static_cast<OSErr>(SGSetVideoCompressorType(m_oChannel, 'v210'));
        if (!error)
            error = m_pSG->preview();
        m_is10Bits = !error;
    }
    Handle description = error ? nullptr : NewHandle(0);
    if (description) {
        error = static_cast<OSErr>(SGGetChannelSampleDescription(m_oChannel, description));
        auto* image = reinterpret_cast<ImageDescriptionHandle>(description);
        if (!error && (**image).height > 0) {
            m_inputFormat = (**image).cType;
            m_rowPitchInBytes = (**image).dataSize / (**image).height;
            m_is10Bits = m_inputFormat == 'v210';  // what the channel delivers, whichever way it came to
        }
        DisposeHandle(description);
    }
    if (!error && m_liveWindowPtr)
        m_liveWindowPtr->setupOpenGL(m_oVideoRect.right, m_oVideoRect.bottom, m_is10Bits);
    TimeScale timeScale = 0;
    if (!error)
        error = static_cast<OSErr>(SGGetChannelTimeScale(m_oChannel, &timeScale));
    if (!error && m_compressorPtr)
        error = m_compressorPtr->setCompressionProperties(
            m_oVideoRect.right, m_oVideoRect.bottom, timeScale, _getResolutionScanMode(input.getInputName()));
    if (error)
        VLN_LOG_ERR(error);
    return error;
}

void VlnSGVideoChan::setLiveWindow(VlnOpenGLView* view)
{
    m_liveWindowPtr = view;
    if (view)
        view->setupOpenGL(m_oVideoRect.right, m_oVideoRect.bottom, false);
}

void VlnSGVideoChan::getInputFormat(OSType* format, long* rowPitch) const
{
    *format = m_inputFormat;
    *rowPitch = m_rowPitchInBytes;
}

void VlnSGVideoChan::setSDAnamorphic(bool anamorphic)
{
    if (m_liveWindowPtr)
        m_liveWindowPtr->setSDAnamorphic(anamorphic);
}

int32_t VlnSGVideoChan::_getResolutionScanMode(const std::string& inputName)
{
    if (inputName.find("NTSC") != std::string::npos)
        return 1;
    if (inputName.find("p ") != std::string::npos)
        return 2;
    if (inputName.find("PsF") != std::string::npos)
        return 3;
    return 0;
}

OSErr VlnSGVideoChan::SGVideoDataProc(
    SGChannel, Ptr data, long length, long* offset, long chRefCon, TimeValue time, short writeType, long refCon)
{
    VlnSGChan* chan = VlnSGChan::fromReference(chRefCon);
    auto* video = reinterpret_cast<VlnSGVideoChan*>(refCon);
    if (!chan || !video)
        return noErr;
    if (chan->isVideoChannel())
        return video->videoFrame(data, time);
    if (chan->isAudioChannel() && video->m_recordAudio)
        return video->audioBlock(chan, data, length, offset, time, writeType);
    return noErr;
}

OSErr VlnSGVideoChan::videoFrame(Ptr data, TimeValue time)
{
    bool recording = m_pSG->isRecording();
    m_lastFrameArrival = AudioConvertHostTimeToNanos(AudioGetCurrentHostTime());
    if (m_liveWindowPtr)
        m_liveWindowPtr->setData(data);
    // A frame the input never had ends the recording whatever the setting; frames lost end it only when they are
    // reported, otherwise the recording goes on with this frame.
    const bool withoutSignal = recording && isWithoutSignal();
    const bool lost = recording && m_pSG->isReportDroppedFramesChecked() && hasDroppedFrames();
    if (withoutSignal || lost) {
        m_signalLost = m_signalLost || withoutSignal;
        return codecDroppedFrameErr;
    }
    // Frames taken as the recording stops may include some that began after the stop was asked.
    if (recording && beganAfterTheStop(time))
        return noErr;
    m_lastFrameTimestamp = time;
    int width = 0, height = 0;
    if (m_compressorPtr)
        m_compressorPtr->getWidth(&width, &height);
    if (!width || !height) {
        width = m_oVideoRect.right;
        height = m_oVideoRect.bottom;
    }
    if (m_compressorPtr && is625LineDV(m_compressorPtr->getCodec()))
        data = shiftForDV(data, m_inputFormat, m_rowPitchInBytes, m_dvFrame);
    if (m_frameGrabs.getNumberOfFramesToGrab() > 0)
        m_frameGrabs.saveImage(reinterpret_cast<const uint8_t*>(data), width, height, size_t(m_rowPitchInBytes),
            m_inputFormat);
    if (!m_compressorPtr || !recording)
        return noErr;
    CVPixelBufferRef buffer = nullptr;
    OSErr error = static_cast<OSErr>(CVPixelBufferCreateWithBytes(nullptr, size_t(width), size_t(height),
        m_inputFormat, data, size_t(m_rowPitchInBytes), nullptr, nullptr, nullptr, &buffer));
    if (error) {
        VLN_LOG_ERR(error);
        return error;
    }
    TimeCodeDef definition{};
    TimeCodeTime timecode{};
    TimeRecord at{};
    at.value.lo = uint32_t(time);
    if (VDGetTimeCode(SGGetVideoDigitizerComponent(m_oChannel), &at, &definition, &timecode) == noErr)
        m_compressorPtr->getMovieWriter()->setTimecodeParameters(definition, timecode);
    notePictureStart(time);
    error = m_compressorPtr->compressFrame(buffer, time);
    CVPixelBufferRelease(buffer);
    if (error)
        VLN_LOG_ERR(error);
    return error;
}

// When the recording's first picture began, as this frame tells it: the frame came in whole, so the first picture
// began its time (and its own length: frames last 100 units) before now. A frame taken late (the program kept from
// looking, frames waiting in the ring) tells a later start than one taken as it came: the earliest told stands, so a
// first picture taken late does not make the recording shorter than its movie.
void VlnSGVideoChan::notePictureStart(TimeValue time)
{
    if (!m_videoStartTimeSet) {
        m_timeScale = 0;
        SGGetChannelTimeScale(m_oChannel, &m_timeScale);
    }
    const int64_t since = m_timeScale > 0 ? (int64_t(time) + 100) * kNanosPerSecond / m_timeScale : 0;
    const int64_t start = int64_t(m_lastFrameArrival) - since;
    if (m_videoStartTimeSet && start >= m_pictureStart)
        return;
    m_videoStartTimeSet = true;
    m_pictureStart = start;
    m_compressorPtr->setVideoStartTime(m_pictureStart);
}

void VlnSGVideoChan::resetTimestamp()
{
    m_lastFrameTimestamp.reset();
    m_recordingEnd.reset();
    m_videoStartTimeSet = false;
    m_pictureStart = 0;
    m_signalLost = false;
    m_droppedAtStart = droppedFrames();
    DigitizerInfo info{};
    m_signalLockTold = m_oChannel && VDGetDigitizerInfo(SGGetVideoDigitizerComponent(m_oChannel), &info) == noErr &&
                       (info.inputCapabilityFlags & digiInSignalLock);
}

int64_t VlnSGVideoChan::hostTimeAt(int64_t time) const
{
    return m_pictureStart + time * kNanosPerSecond / m_timeScale;
}

bool VlnSGVideoChan::beganAfterTheStop(TimeValue time) const
{
    return m_recordingEnd && m_videoStartTimeSet && m_timeScale > 0 && hostTimeAt(time) >= *m_recordingEnd;
}

int64_t VlnSGVideoChan::picturesEnd() const
{
    if (!m_videoStartTimeSet || !m_lastFrameTimestamp || m_timeScale <= 0)
        return 0;
    return hostTimeAt(int64_t(*m_lastFrameTimestamp) + 100);
}

// Asked of the digitizer with each frame: it keeps the answer, so the call costs nothing of the box.
bool VlnSGVideoChan::isWithoutSignal() const
{
    long input = 0, output = 0;
    return m_signalLockTold && VDGetCurrentFlags(SGGetVideoDigitizerComponent(m_oChannel), &input, &output) == noErr &&
           !(input & digiInSignalLock);
}

long VlnSGVideoChan::droppedFrames() const
{
    long dropped = 0;
    return m_oChannel && HL40SGGetDroppedFrameCount(m_oChannel, &dropped) == noErr ? dropped : 0;
}

OSErr VlnSGVideoChan::audioBlock(VlnSGChan* chan, Ptr data, long length, long* offset, TimeValue time, short writeType)
{
    if (m_volumeControl)
        m_volumeControl->setData(data, kMeterBlockFrames, static_cast<unsigned long>(length));
    if (!m_pSG->isRecording() || !m_compressorPtr || writeType == seqGrabWriteReserve)
        return noErr;
    auto* audio = static_cast<VlnSGAudioChan*>(chan);
    // Sound lost on its way here is silence in the block, which keeps the sound after it in step with the picture:
    // the block is written, and the grabber ends the recording on the loss when losses are reported. Once the
    // writer had no room for a block, nothing after it could keep its place: reported, the recording ends there.
    if (m_pSG->isReportDroppedFramesChecked() && audio->isSoundRefused())
        return codecDroppedFrameErr;
    const OSErr error =
        m_compressorPtr->getMovieWriter()->writeAudioToMovie(data, length, offset, time, audio, chan->reference());
    if (error == codecDroppedFrameErr)
        audio->noteSoundRefused();
    return error;
}
