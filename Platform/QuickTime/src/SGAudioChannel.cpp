// Sound channels' properties: the input devices of the system with their names and UIDs, the device chosen, its
// stream format, channel map and layout, meters, chunk size and gains. What shapes the stream cannot change while
// the channel runs (kQTPropertyAskLaterErr); gains, meters and the pre-mix callback can.
#include "AudioObjects.h"
#include "SequenceGrabberRecords.h"

#include <cstring>

namespace QuickTimeLayer {

namespace {

// Answers property calls on sound channels from a table that gives each property's type, size and
// when it may be set. The three entry points find the sound channel, then the form, check the
// request against it, and read or write plain bytes in channel.properties under class and ID. The
// device UID, the device list and the sound description take paths of their own. openSound stores
// defaults and takes the first input device; takeDevice replaces the UID, format, map and gains
// together, and closeSound stops the sound and releases the UID.
struct PropertyForm {
    QTPropertyClass propClass;
    QTPropertyID id;
    QTPropertyValueType type;
    ByteCount size;  // 0: any size
    bool settable;
    bool whileRunning;
};

// One ID can stand under both classes with different rules: the channel's stream format can be set
// while it is stopped, the record device's can only be read. A pair not listed here is unsupported
// in every call.
const PropertyForm kForms[] = {
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_DeviceListWithAttributes, 'cfar', sizeof(CFArrayRef), false, true},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_DeviceUID, 'cfst', sizeof(CFStringRef), true, false},
    {kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_DeviceUID, 'cfst', sizeof(CFStringRef), true, false},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_StreamFormat, 'asbd', sizeof(AudioStreamBasicDescription), true,
        false},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_SoundDescription, 'snds', sizeof(Handle), false, true},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChannelMap, 'cmap', 0, true, false},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChannelLayout, 'clay', 0, true, false},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_MagicCookie, 'kuki', 0, true, false},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_LevelMetersEnabled, 'bool', sizeof(Boolean), true, true},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_ChunkSize, 'fl32', sizeof(Float32), true, false},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_PerChannelGain, 'fl32', 0, true, true},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_MasterGain, 'fl32', sizeof(Float32), true, true},
    {kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_PreMixCallback, 'cbrc', 0, true, true},
    // The record device: its own format, and the map and layout of its channels.
    {kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_StreamFormat, 'asbd',
        sizeof(AudioStreamBasicDescription), false, true},
    {kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_ChannelMap, 'cmap', 0, true, false},
    {kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_ChannelLayout, 'clay', 0, true, false},
    {kQTPropertyClass_SGAudioRecordDevice, kQTSGAudioPropertyID_LevelMetersEnabled, 'bool', sizeof(Boolean), true,
        true},
};

const PropertyForm* formOf(QTPropertyClass propClass, QTPropertyID id)
{
    for (const PropertyForm& form : kForms)
        if (form.propClass == propClass && form.id == id)
            return &form;
    return nullptr;
}

std::vector<AudioDeviceID> inputDevices()
{
    // Room for 64 devices. The size goes in as the array's bytes and comes back as the bytes
    // filled, which bounds the loop; a device without an input stream is left out.
    AudioDeviceID devices[64];
    AudioObjectPropertyAddress address{
        kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    uint32_t size = sizeof devices;
    std::vector<AudioDeviceID> found;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, devices) == noErr)
        for (uint32_t i = 0; i < size / sizeof(AudioDeviceID); ++i)
            if (firstStream(devices[i], kInputStream))
                found.push_back(devices[i]);
    return found;
}

CFStringRef keyOf(OSType key)
{
    // Spells a four-character code as text, high byte first: 0x61626364 becomes "abcd". The caller
    // releases the string.
    char text[5] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key), 0};
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
}

CFArrayRef deviceList()
{
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFStringRef keys[]
        = {keyOf(kQTSGAudioDeviceAttribute_DeviceUIDKey), keyOf(kQTSGAudioDeviceAttribute_DeviceNameKey)};
    for (AudioDeviceID device : inputDevices()) {
        // Starting from null lets the loop below release just what was fetched: when the UID is
        // read but the name fails, the device is left out and its UID still released.
        CFStringRef values[2] = {nullptr, nullptr};
        if (objectProperty(device, kAudioDevicePropertyDeviceUID, values[0])
            && objectProperty(device, kAudioObjectPropertyName, values[1])) {
            CFDictionaryRef entry = CFDictionaryCreate(nullptr, reinterpret_cast<const void**>(keys),
                reinterpret_cast<const void**>(values), 2, &kCFTypeDictionaryKeyCallBacks,
                &kCFTypeDictionaryValueCallBacks);
            CFArrayAppendValue(list, entry);
            // The array holds its own reference to the entry, as the entry does to its keys and
            // values.
            CFRelease(entry);
        }
        for (CFStringRef value : values)
            if (value)
                CFRelease(value);
    }
    for (CFStringRef key : keys)
        CFRelease(key);
    return list;
}

// Copies the bytes over any former value, whatever its size. It does not consult the property's
// form, which is how the record device's read-only format gets written.
void store(ChannelRecord& channel, QTPropertyID id, const void* value, size_t size,
    QTPropertyClass propClass = kQTPropertyClass_SGAudio)
{
    auto* bytes = static_cast<const uint8_t*>(value);
    channel.properties[{propClass, id}].assign(bytes, bytes + size);
}

// Takes the device: its UID, its input format, and the defaults that follow from its channel count.
bool takeDevice(ChannelRecord& channel, AudioDeviceID device)
{
    CFStringRef uid = nullptr;
    AudioStreamBasicDescription format{};
    if (!objectProperty(device, kAudioDevicePropertyDeviceUID, uid))
        return false;
    // Both reads come before any change, so a device that fails either one leaves the channel with
    // its former device and settings.
    if (!objectProperty(firstStream(device, kInputStream), kAudioStreamPropertyPhysicalFormat, format)) {
        CFRelease(uid);
        return false;
    }
    if (channel.deviceUID)
        CFRelease(channel.deviceUID);
    // The channel takes over the reference that the property read gave, so it is not retained
    // again.
    channel.deviceUID = uid;
    store(channel, kQTSGAudioPropertyID_StreamFormat, &format, sizeof format);
    // Both classes start with the same format; a later set changes the channel's copy, and this
    // one stays the device's own.
    store(channel, kQTSGAudioPropertyID_StreamFormat, &format, sizeof format, kQTPropertyClass_SGAudioRecordDevice);
    // Each channel maps to itself at full gain: two channels give the map {0, 1} and gains {1.0,
    // 1.0}. A map or gains set earlier are lost here, so choose the device first.
    std::vector<int32_t> map(format.mChannelsPerFrame);
    std::vector<Float32> gains(format.mChannelsPerFrame, 1.0f);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<int32_t>(i);
    store(channel, kQTSGAudioPropertyID_ChannelMap, map.data(), map.size() * sizeof(int32_t));
    store(channel, kQTSGAudioPropertyID_ChannelMap, map.data(), map.size() * sizeof(int32_t),
        kQTPropertyClass_SGAudioRecordDevice);
    store(channel, kQTSGAudioPropertyID_PerChannelGain, gains.data(), gains.size() * sizeof(Float32));
    return true;
}

ChannelRecord* soundChannelOf(ComponentInstance instance)
{
    ChannelRecord* channel = channelOf(instance);
    return channel && channel->mediaType == SGAudioMediaType ? channel : nullptr;
}

OSStatus soundDescription(const ChannelRecord& channel, Handle* out)
{
    // A channel has no format until a device was taken or a format set, and so nothing to
    // describe.
    auto it = channel.properties.find({kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_StreamFormat});
    if (it == channel.properties.end())
        return kQTPropertyAskLaterErr;
    AudioStreamBasicDescription format;
    memcpy(&format, it->second.data(), sizeof format);
    return QTSoundDescriptionCreate(&format, nullptr, 0, nullptr, 0, kQTSoundDescriptionKind_Movie_AnyVersion,
        reinterpret_cast<SoundDescriptionHandle*>(out));
}

ByteCount sizeOf(const ChannelRecord& channel, const PropertyForm& form)
{
    // A fixed size is reported even when no value is stored; a property of any size reports the
    // bytes it holds now, 0 when unset.
    if (form.size)
        return form.size;
    auto it = channel.properties.find({form.propClass, form.id});
    return it == channel.properties.end() ? 0 : it->second.size();
}

}  // namespace

void openSound(ChannelRecord& channel)
{
    Float32 chunk = 0.5f, gain = 1.0f;
    Boolean meters = true;
    store(channel, kQTSGAudioPropertyID_ChunkSize, &chunk, sizeof chunk);
    store(channel, kQTSGAudioPropertyID_MasterGain, &gain, sizeof gain);
    store(channel, kQTSGAudioPropertyID_LevelMetersEnabled, &meters, sizeof meters);
    std::vector<AudioDeviceID> devices = inputDevices();
    // Without an input device the channel still opens, but asking for its UID or stream format
    // answers kQTPropertyAskLaterErr.
    if (!devices.empty())
        takeDevice(channel, devices.front());
}

void closeSound(ChannelRecord& channel)
{
    stopSound(channel);
    if (channel.deviceUID)
        CFRelease(channel.deviceUID);
    // Cleared so that a second close does not release the UID again.
    channel.deviceUID = nullptr;
}

}  // namespace QuickTimeLayer

using namespace QuickTimeLayer;

extern "C" {

ComponentResult QTGetComponentPropertyInfo(ComponentInstance inComponent, QTPropertyClass inPropClass,
    QTPropertyID inPropID, QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags)
{
    ChannelRecord* channel = soundChannelOf(inComponent);
    if (!channel)
        return badComponentInstance;
    const PropertyForm* form = formOf(inPropClass, inPropID);
    if (!form)
        return kQTPropertyNotSupportedErr;
    if (outPropType)
        *outPropType = form->type;
    if (outPropValueSize)
        *outPropValueSize = sizeOf(*channel, *form);
    // While the channel runs, the chunk size reports that it can be set later and the master gain
    // that it can be set now.
    if (outPropertyFlags)
        *outPropertyFlags = kComponentPropertyFlagCanGetNow
            | (!form->settable                                  ? 0u
                    : (channel->running && !form->whileRunning) ? UInt32(kComponentPropertyFlagCanSetLater)
                                                                : UInt32(kComponentPropertyFlagCanSetNow));
    return noErr;
}

ComponentResult QTGetComponentProperty(ComponentInstance inComponent, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, QTPropertyValuePtr outPropValueAddress,
    ByteCount* outPropValueSizeUsed)
{
    ChannelRecord* channel = soundChannelOf(inComponent);
    if (!channel)
        return badComponentInstance;
    const PropertyForm* form = formOf(inPropClass, inPropID);
    if (!form)
        return kQTPropertyNotSupportedErr;
    ByteCount size = sizeOf(*channel, *form);
    // A larger buffer is accepted; the size used tells how much of it was filled.
    if (!outPropValueAddress || inPropValueSize < size)
        return kQTPropertyBadValueSizeErr;
    // Special values are picked by ID alone, as formOf has already refused unlisted pairs. The
    // list is built anew on each call, and the caller owns the reference, as with the UID retained
    // below.
    if (inPropID == kQTSGAudioPropertyID_DeviceListWithAttributes) {
        *static_cast<CFArrayRef*>(outPropValueAddress) = deviceList();
    } else if (inPropID == kQTSGAudioPropertyID_DeviceUID) {
        if (!channel->deviceUID)
            return kQTPropertyAskLaterErr;
        *static_cast<CFStringRef*>(outPropValueAddress) = static_cast<CFStringRef>(CFRetain(channel->deviceUID));
    } else if (inPropID == kQTSGAudioPropertyID_SoundDescription) {
        if (OSStatus error = soundDescription(*channel, static_cast<Handle*>(outPropValueAddress)))
            return error;
    } else {
        auto it = channel->properties.find({inPropClass, inPropID});
        // A fixed-size property without a value has no bytes to copy, so it must stop here. One of
        // any size succeeds with 0 bytes, and the check on size keeps the end iterator from being
        // read.
        if (it == channel->properties.end() && form->size)
            return kQTPropertyAskLaterErr;
        if (size)
            memcpy(outPropValueAddress, it->second.data(), size);
    }
    if (outPropValueSizeUsed)
        *outPropValueSizeUsed = size;
    return noErr;
}

ComponentResult QTSetComponentProperty(ComponentInstance inComponent, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, ConstQTPropertyValuePtr inPropValueAddress)
{
    ChannelRecord* channel = soundChannelOf(inComponent);
    if (!channel)
        return badComponentInstance;
    const PropertyForm* form = formOf(inPropClass, inPropID);
    if (!form)
        return kQTPropertyNotSupportedErr;
    // Checked before the running state, so a read-only property never answers that it could be set
    // later.
    if (!form->settable)
        return kQTPropertyReadOnlyErr;
    if (channel->running && !form->whileRunning)
        return kQTPropertyAskLaterErr;
    if (!form->size && !inPropValueAddress && inPropValueSize == 0) {  // a property of any size cleared
        // Clearing the pre-mix callback this way ends its calls, since the capture finds no bytes
        // of the right size.
        channel->properties.erase({inPropClass, inPropID});
        return noErr;
    }
    if (!inPropValueAddress || (form->size && inPropValueSize != form->size))
        return kQTPropertyBadValueSizeErr;
    if (inPropID == kQTSGAudioPropertyID_DeviceUID) {
        // The string itself is not stored: it only finds the device, and takeDevice keeps the UID
        // the device reports. An unknown UID or a device without input gives paramErr and leaves
        // the former device in place.
        AudioDeviceID device = HL40AudioDeviceForUID(*static_cast<const CFStringRef*>(inPropValueAddress));
        const bool taken =
            device != kAudioObjectUnknown && firstStream(device, kInputStream) && takeDevice(*channel, device);
        return taken ? OSErr(noErr) : OSErr(paramErr);
    }
    if (inPropID == kQTSGAudioPropertyID_StreamFormat) {
        AudioStreamBasicDescription format;
        memcpy(&format, inPropValueAddress, sizeof format);
        // Only the rate and the channel count are checked here. A format with other than 4 bytes
        // per channel in a frame is stored, but the capture hands out no sound for it.
        if (format.mSampleRate <= 0 || format.mChannelsPerFrame == 0)
            return paramErr;
    }
    auto* bytes = static_cast<const uint8_t*>(inPropValueAddress);
    // Setting the format leaves the channel map alone. With 4 channels and a map of 2,
    // handOutSound takes device channels 2 and 3 for the last two, silent if the device has only
    // two.
    channel->properties[{inPropClass, inPropID}].assign(bytes, bytes + inPropValueSize);
    return noErr;
}

}  // extern "C"
