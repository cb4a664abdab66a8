// Sound description properties: the stream format a sound description stands for.
#include <QuickTime/Movies.h>

#include <CoreFoundation/CFString.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The description's stream, or false when the handle holds no sound description.
bool streamOf(SoundDescriptionHandle desc, AudioStreamBasicDescription& asbd)
{
    auto handle = reinterpret_cast<Handle>(desc);
    // The size is checked before any field is read, and again below for the longer version 2
    // record.
    if (!IsHandleValid(handle) || GetHandleSize(handle) < static_cast<Size>(sizeof(SoundDescription)))
        return false;
    const SoundDescription& v0 = **desc;
    asbd = AudioStreamBasicDescription{};
    asbd.mFormatID = v0.dataFormat;
    // Stands for every version but 2, which brings its own count.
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
        asbd.mFormatFlags = v2.formatSpecificFlags;
    } else {
        // The older rate is 16.16 fixed point: 48000 Hz is stored as 0xBB800000, and dividing by
        // 65536 gives 48000.
        asbd.mSampleRate = v0.sampleRate / 65536.0;
        // The stored counts are signed; a negative one becomes 0 here, where a bare cast would
        // make it a huge unsigned number.
        asbd.mChannelsPerFrame = static_cast<uint32_t>(v0.numChannels > 0 ? v0.numChannels : 0);
        asbd.mBitsPerChannel = static_cast<uint32_t>(v0.sampleSize > 0 ? v0.sampleSize : 0);
        // For 16 bits and 2 channels this is 16 / 8 * 2 = 4 bytes for the one-frame packet.
        asbd.mBytesPerPacket = asbd.mBitsPerChannel / 8 * asbd.mChannelsPerFrame;
    }
    // A frame has a byte size of its own only when the packet holds one frame: a 4-byte packet of
    // 1 frame gives 4, a packet of 1024 frames gives 0.
    asbd.mBytesPerFrame = asbd.mFramesPerPacket == 1 ? asbd.mBytesPerPacket : 0;
    return true;
}

// The description's stream, where the property asked for is one a sound description has.
OSStatus streamProperty(SoundDescriptionHandle desc, QTPropertyClass propClass, QTPropertyID propID,
                        AudioStreamBasicDescription& asbd)
{
    // The description is judged before the property, so a bad handle gives paramErr even when the
    // property is unknown too.
    if (!streamOf(desc, asbd))
        return paramErr;
    if (propClass != kQTPropertyClass_SoundDescription
        || (propID != kQTSoundDescriptionPropertyID_AudioStreamBasicDescription
            && propID != kQTSoundDescriptionPropertyID_UserReadableText))
        return kQTPropertyNotSupportedErr;
    return noErr;
}

// Known codes share a readable name; another code is spelled out as its four characters in quotes.
std::string formatName(OSType format)
{
    switch (format) {
    case 'lpcm': case 'sowt': case 'twos': case 'in24': case 'in32': case 'fl32': case 'fl64': case 'raw ':
        return "Linear PCM";
    case 'aac ': case 'mp4a': return "AAC";
    case '.mp3': return "MPEG Layer 3";
    case 'alac': return "Apple Lossless";
    case 'ac-3': return "AC-3";
    default: break;
    }
    std::string code;
    // Goes from the high byte down, the order in which a code is written. Bytes outside printable
    // ASCII turn into question marks, which also keeps the text valid UTF-8: 0x61620063 gives
    // 'ab?c'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((format >> shift) & 0xFF);
        code += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return "'" + code + "'";
}

// What a person reads of the stream: "Linear PCM, 24 bit, 2 channels, 48000 Hz".
CFStringRef readableText(const AudioStreamBasicDescription& asbd)
{
    std::string text = formatName(asbd.mFormatID);
    // A format without a fixed sample size leaves this part out, as in "AAC, 2 channels, 44100
    // Hz".
    if (asbd.mBitsPerChannel > 0)
        text += ", " + std::to_string(asbd.mBitsPerChannel) + " bit";
    text += ", " + std::to_string(asbd.mChannelsPerFrame) + (asbd.mChannelsPerFrame == 1 ? " channel" : " channels");
    char rate[32];
    std::snprintf(rate, sizeof rate, ", %.0f Hz", asbd.mSampleRate);
    text += rate;
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

}  // namespace

extern "C" {

OSStatus QTSoundDescriptionGetPropertyInfo(SoundDescriptionHandle desc, QTPropertyClass inPropClass,
    QTPropertyID inPropID, QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags)
{
    AudioStreamBasicDescription asbd;
    if (OSStatus refused = streamProperty(desc, inPropClass, inPropID, asbd))
        return refused;
    bool text = inPropID == kQTSoundDescriptionPropertyID_UserReadableText;
    if (outPropType)
        *outPropType = text ? 'cfst' : 'asbd';
    // For the text this is the size of the string reference, not of the characters.
    if (outPropValueSize)
        *outPropValueSize = text ? sizeof(CFStringRef) : sizeof asbd;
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
    if (inPropID == kQTSoundDescriptionPropertyID_UserReadableText) {
        // A larger buffer is accepted. The test comes before the string is made, so a refusal
        // leaves nothing to release.
        if (inPropValueSize < sizeof(CFStringRef) || !outPropValueAddress)
            return kQTPropertyBadValueSizeErr;
        // The string is newly created and its reference goes to the caller, who has to release it.
        CFStringRef text = readableText(asbd);
        memcpy(outPropValueAddress, &text, sizeof text);
        if (outPropValueSizeUsed)
            *outPropValueSizeUsed = sizeof text;
        return noErr;
    }
    // The whole structure is handed out or nothing; a shorter buffer gets no partial copy.
    if (inPropValueSize < sizeof asbd || !outPropValueAddress)
        return kQTPropertyBadValueSizeErr;
    memcpy(outPropValueAddress, &asbd, sizeof asbd);
    if (outPropValueSizeUsed)
        *outPropValueSizeUsed = sizeof asbd;
    return noErr;
}

}  // extern "C"
