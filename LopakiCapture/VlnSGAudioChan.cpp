// The capture's audio channel: the box's input device, N channels of 32-bit integers, the box's clock as master.
#include "VlnSGAudioChan.h"

#include "CaptureLog.h"
#include "ShowError.h"
#include "VlnCompressor.h"
#include "VlnSequenceGrabber.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstring>

namespace {

// Makes and runs the grabber channel that brings in the box's sound. initWithSeqGrab creates the
// channel, finds the box's input by its name, sets a discrete layout and stream format, starts the
// preview and makes the box's clock master of the grabber's time base. Property changes go through
// setPropertyWithClass, which can stop and restart the preview, so a change may also raise the
// flag that channelMapHasChanged reads and clears. During a recording the premix callback hands
// the first buffer's time to the compressor, and the grabber's dropped-frame count tells whether
// sound was lost.
const char* const g_szVelnorAudioInputName = "Velnor";
constexpr uint32_t kMonoLabel = 42;
constexpr int64_t kNanosPerSecond = 1000000000;
// The linear PCM flags makeASBDMovieSafe lets through: float, big-endian, signed integer, packed,
// and the bit that stands for no flags at all. Others, such as high alignment, are masked away.
constexpr uint32_t kFlagsKept = 0x1 | 0x2 | 0x4 | 0x8 | 0x80000000u;

// A null name, or one that does not fit the 256 bytes with its terminator, counts as no match.
// Case matters: "Velnor 1" has the prefix "Velnor", "velnor 1" does not.
bool hasPrefix(CFStringRef name, const char* prefix)
{
    char text[256];
    return name && CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8)
        && strncmp(text, prefix, strlen(prefix)) == 0;
}

// The physical format of the device's first input stream.
bool inputPhysicalFormat(CFStringRef uid, AudioStreamBasicDescription* format)
{
    AudioDeviceID device = HL40AudioDeviceForUID(uid);
    if (device == kAudioObjectUnknown)
        return false;
    AudioStreamID streams[16];
    uint32_t size = sizeof streams;
    AudioObjectPropertyAddress address{
        kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput, kAudioObjectPropertyElementMain};
    // A device without input streams can answer without an error and with a size of 0, so the size
    // is tested before streams[0] is used.
    if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, streams) != noErr || size < sizeof streams[0])
        return false;
    address = {kAudioStreamPropertyPhysicalFormat, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    // The previous call overwrote size with the length of the stream list, so it has to be set
    // again for the format.
    size = sizeof *format;
    return AudioObjectGetPropertyData(streams[0], &address, 0, nullptr, &size, format) == noErr
        && size == sizeof *format;
}

}  // namespace

// The order matters: the device is chosen and its format set before the preview starts, and the
// clock is changed last. Failing to make the channel, to set its reference or to read the time
// base gives null; results of the property calls in between are not checked, so a channel without
// the box's input is still returned.
std::unique_ptr<VlnSGAudioChan> VlnSGAudioChan::initWithSeqGrab(VlnSequenceGrabber* grabber)
{
    if (!grabber)
        return nullptr;
    std::unique_ptr<VlnSGAudioChan> chan(new VlnSGAudioChan(grabber));
    SeqGrabComponent sg = grabber->seqGrabComponent();
    OSErr error = static_cast<OSErr>(SGNewChannel(sg, SGAudioMediaType, &chan->m_oChannel));
    if (!error)
        error = static_cast<OSErr>(SGSetChannelRefCon(chan->m_oChannel, chan->reference()));
    if (error) {
        VLN_LOG_ERR(error);
        return nullptr;
    }
    SGSetChannelUsage(chan->m_oChannel, seqGrabRecord | seqGrabPreview);
    AudioStreamBasicDescription format{};
    if (chan->getPropertyWithClass(kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_StreamFormat,
            sizeof format, &format, nullptr) == noErr) {
        // The identity map sends each device channel to the channel of the same number: four
        // channels give 0, 1, 2, 3.
        std::vector<SInt32> identity(format.mChannelsPerFrame);
        for (size_t i = 0; i < identity.size(); ++i)
            identity[i] = SInt32(i);
        chan->setPropertyWithClass(kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_ChannelMap,
            identity.size() * sizeof(SInt32), identity.data());
    }
    chan->findVelnorAudioInput();
    chan->startPremixCallback();
    Boolean meters = false;
    chan->setPropertyWithClass(
        kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_LevelMetersEnabled, sizeof meters, &meters);
    chan->setPropertyWithClass(kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_LevelMetersEnabled, sizeof meters, &meters);
    grabber->addChannel(chan.get());
    // Sound is delivered in chunks of a thirtieth of a second, which at 48000 Hz is 1600 sample
    // frames.
    Float32 chunk = 1.0f / 30.0f;
    chan->setPropertyWithClass(kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChunkSize, sizeof chunk, &chunk);
    chan->startChannelPreview();
    TimeBase grabberBase = nullptr;
    error = static_cast<OSErr>(SGGetTimeBase(sg, &grabberBase));
    if (error) {
        VLN_LOG_ERR(error);
        return nullptr;
    }
    if (grabberBase)
        chan->setMasterClock();
    // The first call of channelMapHasChanged has to report a change, so that its caller reads the
    // new channel's map.
    chan->m_bChannelMapHasChanged = true;
    return chan;
}

VlnSGAudioChan::~VlnSGAudioChan() = default;

// The box's clock drives the grabber's time base, so that video and audio are timed by the box.
void VlnSGAudioChan::setMasterClock()
{
    TimeBase base = nullptr;
    if (SGGetTimeBase(m_pSG->seqGrabComponent(), &base) != noErr || !base)
        return;
    // Flags and mask of zero leave the component's flags out of the match, so type, subtype and
    // manufacturer decide. If no such clock is registered, the time base keeps the clock it has.
    ComponentDescription wanted{clockComponentType, 'HL40', 'VLNV', 0, 0};
    if (Component clock = FindNextComponent(nullptr, &wanted))
        SetTimeBaseMasterClock(base, clock, nullptr);
}

// Some properties come back as objects the caller owns: findVelnorAudioInput releases its device
// list and UID, and getSoundFormat disposes of its description handle.
OSErr VlnSGAudioChan::getPropertyWithClass(
    QTPropertyClass propClass, QTPropertyID id, ByteCount size, void* address, ByteCount* sizeUsed)
{
    return static_cast<OSErr>(QTGetComponentProperty(m_oChannel, propClass, id, size, address, sizeUsed));
}

OSErr VlnSGAudioChan::getPropertyInfoWithClass(
    QTPropertyClass propClass, QTPropertyID id, QTPropertyValueType* type, ByteCount* size, UInt32* flags)
{
    return static_cast<OSErr>(QTGetComponentPropertyInfo(m_oChannel, propClass, id, type, size, flags));
}

// A property the running channel refuses is set with the channel's preview stopped around it.
OSErr VlnSGAudioChan::setPropertyWithClass(QTPropertyClass propClass, QTPropertyID id, ByteCount size, const void* address)
{
    OSErr error = static_cast<OSErr>(QTSetComponentProperty(m_oChannel, propClass, id, size, address));
    // Only this error leads to a second try; other errors go straight back. The preview is started
    // again even if the second try fails, so a refused value does not leave the channel stopped.
    if (error == kQTPropertyAskLaterErr) {
        stopChannelPreview();
        error = static_cast<OSErr>(QTSetComponentProperty(m_oChannel, propClass, id, size, address));
        startChannelPreview();
    }
    return error;
}

void VlnSGAudioChan::findVelnorAudioInput()
{
    CFArrayRef devices = nullptr;
    CFStringRef current = nullptr;
    OSErr error = getPropertyWithClass(kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_DeviceListWithAttributes,
        sizeof devices, &devices, nullptr);
    // The current device's UID is not used; asking for it only tests that the record device
    // answers, and the string is released at once.
    if (!error)
        error = getPropertyWithClass(kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_DeviceUID,
            sizeof current, &current, nullptr);
    if (current)
        CFRelease(current);
    if (error) {
        VLN_LOG_ERR(error);
        showErrorForKey("AudioInitializationError");
        if (devices)
            CFRelease(devices);
        return;
    }
    CFStringRef uid = nullptr;
    // The search ends at the first device whose name has the prefix and that has a UID.
    for (CFIndex i = 0; i < CFArrayGetCount(devices) && !uid; ++i) {
        auto device = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(devices, i));
        CFStringRef nameKey = CFStringCreateWithCString(nullptr, "name", kCFStringEncodingUTF8);
        CFStringRef uidKey = CFStringCreateWithCString(nullptr, "uid ", kCFStringEncodingUTF8);
        auto name = static_cast<CFStringRef>(CFDictionaryGetValue(device, nameKey));
        // The UID is borrowed from the dictionary, which belongs to the device list. That is why
        // the list is released only at the end, after the UID's last use.
        if (hasPrefix(name, g_szVelnorAudioInputName))
            uid = static_cast<CFStringRef>(CFDictionaryGetValue(device, uidKey));
        CFRelease(nameKey);
        CFRelease(uidKey);
    }
    AudioStreamBasicDescription physical{};
    if (uid) {
        // The physical format is read before the device is set on the channel, so a device whose
        // format cannot be read is never selected. Its channel count then decides the layout.
        error = inputPhysicalFormat(uid, &physical) ? OSErr(noErr) : OSErr(paramErr);
        if (!error)
            error = setPropertyWithClass(
                kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_DeviceUID, sizeof uid, &uid);
        if (error) {
            VLN_LOG_ERR(error);
            showErrorForKey("AudioInitializationError");
        } else {
            setChannelLayout(int(physical.mChannelsPerFrame));
        }
    }
    CFRelease(devices);
}

std::vector<uint8_t> VlnSGAudioChan::makeChannelLayout(int channels)
{
    uint32_t descriptions = channels > 0 ? uint32_t(channels) : 0;
    // An AudioChannelLayout is a 12-byte header followed by 20 bytes for each description. Two
    // channels take 52 bytes, the second description starting at byte 32; zero channels leave the
    // header alone.
    std::vector<uint8_t> bytes(12 + 20 * descriptions, 0);
    auto* layout = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    // The low 16 bits of a discrete-in-order tag hold the channel count, so the count is merged
    // into the tag.
    layout->mChannelLayoutTag = kAudioChannelLayoutTag_DiscreteInOrder | uint32_t(channels);
    layout->mChannelBitmap = 0;
    layout->mNumberChannelDescriptions = descriptions;
    for (uint32_t i = 0; i < descriptions; ++i) {
        AudioChannelDescription description{};
        description.mChannelLabel = kMonoLabel;
        memcpy(bytes.data() + 12 + 20 * i, &description, sizeof description);
    }
    return bytes;
}

void VlnSGAudioChan::setChannelLayout(int channels)
{
    // The old layouts are cleared on both the device side and the channel's output side before the
    // new format goes in. If either refuses, the method stops here and m_numberOfAudioChannels
    // keeps its old value.
    OSErr error = setPropertyWithClass(kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_ChannelLayout, 0, nullptr);
    if (!error)
        error = setPropertyWithClass(kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChannelLayout, 0, nullptr);
    if (error) {
        VLN_LOG_ERR(error);
        return;
    }
    setPropertyWithClass(kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_MagicCookie, 0, nullptr);
    m_numberOfAudioChannels = channels;
    std::vector<uint8_t> layout = makeChannelLayout(channels);
    setPropertyWithClass(
        kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_ChannelLayout, layout.size(), layout.data());
    AudioStreamBasicDescription format{};
    if (getPropertyWithClass(kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_StreamFormat, sizeof format,
            &format, nullptr))
        return;
    format.mChannelsPerFrame = uint32_t(channels);
    format.mBitsPerChannel = 32;
    format.mBytesPerFrame = format.mBytesPerPacket = 4 * uint32_t(channels);
    makeASBDMovieSafe(&format);
    setPropertyWithClass(kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_StreamFormat, sizeof format, &format);
    QTPropertyValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    if (getPropertyInfoWithClass(kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_ChannelLayout, &type,
            &size, &flags)
        || size == 0)
        return;
    // The layout varies in length, so its size is asked for first. What the device side reports is
    // then copied to the output side, which keeps the two descriptions alike.
    std::vector<uint8_t> deviceLayout(size);
    if (getPropertyWithClass(kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_ChannelLayout, size,
            deviceLayout.data(), nullptr) == noErr)
        setPropertyWithClass(
            kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChannelLayout, deviceLayout.size(), deviceLayout.data());
}

// Rewrites a linear PCM format as interleaved and packed, one frame to a packet; a null pointer or
// another format ID is left untouched. The steps build on each other, as the byte counts depend on
// the channel count and on the sample size chosen before them.
void VlnSGAudioChan::makeASBDMovieSafe(AudioStreamBasicDescription* format)
{
    if (!format || format->mFormatID != kAudioFormatLinearPCM)
        return;
    format->mFramesPerPacket = 1;
    uint32_t channels = format->mChannelsPerFrame;
    if (format->mFormatFlags & kAudioFormatFlagIsNonInterleaved) {
        format->mFormatFlags &= ~uint32_t(kAudioFormatFlagIsNonInterleaved);
        // In a non-interleaved format the byte counts cover a single channel, so they are
        // multiplied up: stereo with 4 bytes per sample becomes 8 bytes per frame.
        format->mBytesPerFrame = format->mBytesPerPacket = channels * format->mBytesPerPacket;
    }
    if (format->mFormatFlags & kAudioFormatFlagIsFloat) {
        if (format->mBitsPerChannel != 32) {
            // Float samples are either 32 or 64 bits wide: 16 becomes 32, and anything above 32
            // becomes 64.
            format->mBitsPerChannel = format->mBitsPerChannel < 32 ? 32 : 64;
            format->mFormatFlags |= kAudioFormatFlagIsPacked;
            format->mBytesPerFrame = format->mBytesPerPacket = channels * (format->mBitsPerChannel / 8);
        }
        format->mFormatFlags &= ~uint32_t(kAudioFormatFlagIsSignedInteger);
    } else if (format->mBitsPerChannel != 8) {
        format->mFormatFlags |= kAudioFormatFlagIsSignedInteger;
    }
    if (!(format->mFormatFlags & kAudioFormatFlagIsPacked)) {
        // Unpacked samples are rounded up to whole bytes: 20 bits become 24, which for two
        // channels makes 6 bytes per frame.
        format->mBitsPerChannel = (format->mBitsPerChannel + 7) / 8 * 8;
        format->mBytesPerFrame = format->mBytesPerPacket = channels * ((format->mBitsPerChannel + 7) / 8);
        format->mFormatFlags |= kAudioFormatFlagIsPacked;
    }
    format->mFormatFlags &= kFlagsKept;
}

void VlnSGAudioChan::startChannelPreview()
{
    SGPrepare(m_oChannel, true, false);
    SGStartPreview(m_oChannel);
}

void VlnSGAudioChan::stopChannelPreview()
{
    // The map may be different once the channel runs again, so the next channelMapHasChanged
    // reports true.
    m_bChannelMapHasChanged = true;
    SGStop(m_oChannel);
    SGRelease(m_oChannel);
}

void VlnSGAudioChan::startPremixCallback()
{
    // The callback receives this object's address, so the object must outlive the installed
    // callback. premixCallback removes itself after one recording, so this has to be called again
    // before the next can be timed.
    setPremixCallback({&VlnSGAudioChan::premixCallback, this});
}

void VlnSGAudioChan::startCountingLostSound()
{
    // The grabber's count is taken as a baseline: if it stands at 480 now, only a value above 480
    // later means loss in this recording.
    m_lostAtStart = lostFrames();
    m_soundLost = false;
    m_soundRefused = false;
}

bool VlnSGAudioChan::isSoundLost()
{
    // A loss once seen stays seen until the next startCountingLostSound. Without that, a later
    // failed read, which lostFrames turns into 0, would hide it.
    m_soundLost = m_soundLost || m_soundRefused || lostFrames() > m_lostAtStart;
    return m_soundLost;
}

long VlnSGAudioChan::lostFrames() const
{
    long lost = 0;
    return m_oChannel && HL40SGGetDroppedFrameCount(m_oChannel, &lost) == noErr ? lost : 0;
}

void VlnSGAudioChan::setPremixCallback(SGAudioCallbackStruct callback)
{
    setPropertyWithClass(kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_PreMixCallback, sizeof callback, &callback);
}

// The recording's first buffer: when the device heard it is when the sound starts, which the writer lines up with
// the picture's start. The device takes a while to start, so the time of the record call says nothing of it.
OSStatus VlnSGAudioChan::premixCallback(
    SGChannel, void* refCon, const AudioTimeStamp* stamp, UInt32, const AudioBufferList*)
{
    auto* self = static_cast<VlnSGAudioChan*>(refCon);
    // Preview buffers, and buffers without a valid host time, are passed over with the callback
    // still installed, so it waits for the first usable buffer of a recording.
    if (!self->m_pSG->isRecording() || !self->m_compressorPtr || !(stamp->mFlags & kAudioTimeStampHostTimeValid))
        return noErr;
    self->m_compressorPtr->setAudioStartTime(int64_t(AudioConvertHostTimeToNanos(stamp->mHostTime)));
    self->setPremixCallback({nullptr, nullptr});
    return noErr;
}

bool VlnSGAudioChan::isHardwareGainControlSupported()
{
    UInt32 flags = 0;
    return getPropertyInfoWithClass(
               kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_MasterGain, nullptr, nullptr, &flags)
        == noErr
        && (flags & kComponentPropertyFlagCanGetNow);
}

// The array is not copied: getChannelGains returns this same pointer, so the caller must keep it
// alive, with at least as many bytes as the property's size. When the gain cannot be set at the
// moment, the pointer is still remembered and noErr returned.
OSErr VlnSGAudioChan::setChannelGain(const float* gains)
{
    QTPropertyClass propClass
        = isHardwareGainControlSupported() ? kQTPropertyClass_SGAudioRecordDevice : kQTPropertyClass_SGAudio;
    ByteCount size = 0;
    UInt32 flags = 0;
    OSErr error = noErr;
    if (getPropertyInfoWithClass(propClass, kQTSGAudioPropertyID_PerChannelGain, nullptr, &size, &flags) == noErr
        && size && (flags & kComponentPropertyFlagCanSetNow))
        error = setSGAudioPropertyWithClass(propClass, kQTSGAudioPropertyID_PerChannelGain, size, gains);
    m_GainValuesPtr = gains;
    return error;
}

bool VlnSGAudioChan::channelMapHasChanged()
{
    // Reading clears the flag, so one change is reported to one caller only.
    bool changed = m_bChannelMapHasChanged;
    m_bChannelMapHasChanged = false;
    return changed;
}

// The channel's sound description read as a stream format, and the channel's time scale.
OSErr VlnSGAudioChan::getSoundFormat(TimeScale* timeScale, AudioStreamBasicDescription* format)
{
    OSErr error = static_cast<OSErr>(SGGetChannelTimeScale(m_oChannel, timeScale));
    if (error)
        return error;
    SoundDescriptionHandle description = nullptr;
    error = getPropertyWithClass(
        kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_SoundDescription, sizeof description, &description, nullptr);
    if (error)
        return error;
    error = static_cast<OSErr>(QTSoundDescriptionGetProperty(description, kQTPropertyClass_SoundDescription,
        kQTSoundDescriptionPropertyID_AudioStreamBasicDescription, sizeof *format, format, nullptr));
    // The handle is the caller's to dispose of, whether or not the format could be read from it.
    // timeScale is already filled in by then, even if an error is returned.
    DisposeHandle(reinterpret_cast<Handle>(description));
    return error;
}
