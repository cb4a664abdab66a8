// Sound description properties: the stream format a sound description stands for.
#include <QuickTime/Movies.h>

#include <cstring>

namespace {

// The description's stream, or false when the handle holds no sound description.
bool streamOf(SoundDescriptionHandle desc, AudioStreamBasicDescription& asbd)
{
    auto handle = reinterpret_cast<Handle>(desc);
    if (!IsHandleValid(handle) || GetHandleSize(handle) < static_cast<Size>(sizeof(SoundDescription)))
        return false;
    const SoundDescription& v0 = **desc;
    asbd = AudioStreamBasicDescription{};
    asbd.mFormatID = v0.dataFormat;
    asbd.mFramesPerPacket = 1;
    if (v0.version == 2) {
        if (GetHandleSize(handle) < static_cast<Size>(sizeof(SoundDescriptionV2)))
            return false;
        const auto& v2 = *reinterpret_cast<const SoundDescriptionV2*>(*handle);
        asbd.mSampleRate = v2.audioSampleRate;
        asbd.mChannelsPerFrame = v2.numAudioChannels;
        asbd.mBitsPerChannel = v2.constBitsPerChannel;
        asbd.mFramesPerPacket = v2.constLPCMFramesPerAudioPacket;
        asbd.mBytesPerPacket = v2.constBytesPerAudioPacket;
    } else {
        asbd.mSampleRate = v0.sampleRate / 65536.0;
        asbd.mChannelsPerFrame = static_cast<uint32_t>(v0.numChannels > 0 ? v0.numChannels : 0);
        asbd.mBitsPerChannel = static_cast<uint32_t>(v0.sampleSize > 0 ? v0.sampleSize : 0);
        asbd.mBytesPerPacket = asbd.mBitsPerChannel / 8 * asbd.mChannelsPerFrame;
    }
    asbd.mBytesPerFrame = asbd.mFramesPerPacket == 1 ? asbd.mBytesPerPacket : 0;
    return true;
}

// The description's stream, where the property asked for is the one a sound description has.
OSStatus streamProperty(SoundDescriptionHandle desc, QTPropertyClass propClass, QTPropertyID propID,
                        AudioStreamBasicDescription& asbd)
{
    if (!streamOf(desc, asbd))
        return paramErr;
    if (propClass != kQTPropertyClass_SoundDescription
        || propID != kQTSoundDescriptionPropertyID_AudioStreamBasicDescription)
        return kQTPropertyNotSupportedErr;
    return noErr;
}

}  // namespace

extern "C" {

OSStatus QTSoundDescriptionGetPropertyInfo(SoundDescriptionHandle desc, QTPropertyClass inPropClass,
    QTPropertyID inPropID, QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags)
{
    AudioStreamBasicDescription asbd;
    if (OSStatus refused = streamProperty(desc, inPropClass, inPropID, asbd))
        return refused;
    if (outPropType)
        *outPropType = 'asbd';
    if (outPropValueSize)
        *outPropValueSize = sizeof asbd;
    if (outPropertyFlags)
        *outPropertyFlags = 1;
    return noErr;
}

OSStatus QTSoundDescriptionGetProperty(SoundDescriptionHandle desc, QTPropertyClass inPropClass, QTPropertyID inPropID,
    ByteCount inPropValueSize, QTPropertyValuePtr outPropValueAddress, ByteCount* outPropValueSizeUsed)
{
    AudioStreamBasicDescription asbd;
    if (OSStatus refused = streamProperty(desc, inPropClass, inPropID, asbd))
        return refused;
    if (inPropValueSize < sizeof asbd || !outPropValueAddress)
        return kQTPropertyBadValueSizeErr;
    memcpy(outPropValueAddress, &asbd, sizeof asbd);
    if (outPropValueSizeUsed)
        *outPropValueSizeUsed = sizeof asbd;
    return noErr;
}

}  // extern "C"
