// The capture engine's frames: each one the driver has ready handed out from the ring with its time and timecode,
// lost frames replaced by black, 720p cadences removed, frames shaped for DV.
#include "VlnCaptureEngin.h"

#include "VlnBlackBuffer.h"
#include "VlnTimecode.h"

#include <VideoInputDriver/VideoInputUserClientTypes.h>

#include <cstring>

namespace {

constexpr int kDvNtscSkippedLines = 4;
constexpr int kDvNtscRemovedLines = 6;
// The preview draws every frame at first, then thins out while frames back up.
constexpr unsigned kPreviewEveryFrameCalls = 45;
constexpr unsigned kPreviewBackedUpStep = 4;

// Counts compressDone calls that reach the preview, for every instance: one is open at a time.
unsigned s_previewCalls = 0;

void advance(TimeRecord& time, int64_t units)
{
    time.value = VlnWide(VlnWideValue(time.value) + units);
}

}  // namespace

OSErr VlnCaptureEngin::compressDone(
    UInt8* queuedFrameCount, Ptr* data, long* dataSize, UInt8* similarity, TimeRecord* atTime)
{
    if (!queuedFrameCount || !data || !dataSize || !similarity || !atTime)
        return paramErr;
    *queuedFrameCount = 0;
    *data = nullptr;
    *dataSize = 0;
    *similarity = 0;
    m_framePointerOffset = 0;
    if (!m_compressionOn)
        return badCallOrderErr;
    const TimeScale scale = g_videoTimeScaleTable[m_frameRate];
    CapturedFrame frame;
    // A preview shows nothing of the frames: each one goes back at once, so the ring never fills.
    if (m_captureFlags & vdFlagCaptureIsForPreview) {
        const OSErr error = m_device->isFrameAvailable(&frame);
        if (!error && frame.address)
            m_device->releaseFrameBuffer(frame.address);
        if (m_timeBase)
            GetTimeBaseTime(m_timeBase, scale, atTime);
        return error;
    }
    // Frames wait in the ring until the clock runs.
    if (!m_timeBase || GetTimeBaseRate(m_timeBase) == 0 || m_frameDuration == 0)
        return noErr;
    if (OSErr error = m_device->isFrameAvailable(&frame))
        return error;
    if (frame.address || frame.repeat == kDroppedFrameMarker)
        m_signalLost = !frame.address;
    const bool fromRing = frame.address != nullptr;
    if (!frame.address) {
        if (frame.repeat != kDroppedFrameMarker)
            return noErr;
        frame.queued = 1;
        frame.repeat = 1;
        frame.address = VlnBlackBuffer();
        frame.size = static_cast<UInt32>(frameDataSize());
    } else if (frame.repeat == 0) {
        frame.repeat = 1;
    }
    shapeForDv(frame);
    preview(frame);
    const bool dropped = m_pulldownRemovalActive && dropByCadence(frame);
    if (dropped)
        releaseCompressBuffer(frame.address);
    // A frame of the ring whose stamp does not follow the last one's is a slot handed out again, or an older
    // picture: it keeps the last frame's time, which the grabber counts as a frame lost.
    const bool repeated = fromRing && !dropped && !followsLastFrame(frame.stamp);
    if (!m_timingStarted)
        startTiming();
    else if (!dropped && !repeated)
        advanceTiming(frame.repeat);
    *atTime = m_frameTime;
    if (dropped)
        return noErr;
    setFrameTimecode(frame);
    *queuedFrameCount = frame.queued;
    *data = frame.address;
    *dataSize = static_cast<long>(frame.size);
    return noErr;
}

long VlnCaptureEngin::lineBytes() const
{
    return m_input10Bit ? 1920 : 1440;
}

// DV NTSC takes 480 of the 486 lines; DV PAL takes the frame one line lower, which swaps its field order.
void VlnCaptureEngin::shapeForDv(CapturedFrame& frame)
{
    const long line = lineBytes();
    if (m_dvNtscCrop && frame.size >= kDvNtscRemovedLines * line) {
        m_framePointerOffset = kDvNtscSkippedLines * line;
        frame.address += m_framePointerOffset;
        frame.size -= static_cast<UInt32>(kDvNtscRemovedLines * line);
    } else if (m_dvPalShift && frame.size >= line && frame.size <= kDvPalFrameSize) {
        const size_t shifted = frame.size - static_cast<size_t>(line);
        memcpy(VlnDvPalFrame(), frame.address + line, shifted);
        VlnPaintBlack(VlnDvPalFrame() + shifted, static_cast<size_t>(line), m_input10Bit);
        releaseCompressBuffer(frame.address);
        frame.address = VlnDvPalFrame();
    }
}

void VlnCaptureEngin::preview(const CapturedFrame& frame)
{
    const unsigned call = s_previewCalls++;
    const unsigned step = frame.queued >= 1 && frame.queued <= 3 ? 1 : kPreviewBackedUpStep;
    if (m_playThruOn && !m_input10Bit && frame.address && (call < kPreviewEveryFrameCalls || call % step == 0))
        drawVideoFrame(frame.address);
}

bool VlnCaptureEngin::dropByCadence(const CapturedFrame& frame)
{
    const int position = m_cadencePosition++;
    const bool dropped
        = (m_cadence[position] && !m_firstFrameAfterCaptureOn && !m_varicamFlagValid) || frame.drop;
    m_firstFrameAfterCaptureOn = false;
    if (m_cadencePosition >= kCadenceLength)
        m_cadencePosition = 0;
    return dropped;
}

// The first frame of a capture opens its time line at 0, in the input's time scale.
void VlnCaptureEngin::startTiming()
{
    const TimeScale scale = g_videoTimeScaleTable[m_frameRate];
    GetTimeBaseTime(m_timeBase, scale, &m_frameTime);
    m_frameTime.value = VlnWide(0);
    m_timecodeTime = m_frameTime;
    m_timingStarted = true;
    m_timecodeDefinition = TimeCodeDef{};
    m_timecodeDefinition.flags = tc24HourMax | (m_dropFrameKind ? tcDropFrame : 0);
    m_timecodeDefinition.fTimeScale = scale;
    m_timecodeDefinition.frameDuration = m_frameDuration;
    m_timecodeDefinition.numFrames = static_cast<UInt8>((scale + 50) / m_frameDuration);
}

bool VlnCaptureEngin::followsLastFrame(UInt32 stamp)
{
    if (m_lastStampValid && int32_t(stamp - m_lastStamp) <= 0)
        return false;
    m_lastStamp = stamp;
    m_lastStampValid = true;
    return true;
}

void VlnCaptureEngin::advanceTiming(UInt32 repeat)
{
    const int64_t units = int64_t(m_frameDuration) * repeat;
    advance(m_frameTime, units);
    advance(m_timecodeTime, units);
}

void VlnCaptureEngin::setFrameTimecode(const CapturedFrame& frame)
{
    if (frame.timecode.isTimecode1Valid)
        m_lastTimecode
            = VlnDecodeTimecode(static_cast<uint32_t>(frame.timecode.timecode1), m_timecodeDefinition.numFrames);
    else
        m_lastTimecode = VlnTimeToTimeCode(m_timecodeTime, m_timecodeDefinition, m_dropFrameKind);
}
