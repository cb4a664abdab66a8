// Sound descriptions made from a stream format: version 2, which holds every format.
#include <QuickTime/Movies.h>

#include <cstring>

namespace {

// Turns a stream format into a version 2 sound description held in a new handle, which passes to
// the caller. QTSoundDescriptionCreate refuses what it cannot express before anything is
// allocated, and version2 then copies the format field by field.
constexpr uint32_t kLinearPCM = 'lpcm';
Handle version2(const AudioStreamBasicDescription& asbd)
{
    // Cleared memory leaves the fields not set below at zero.
    Handle handle = NewHandleClear(sizeof(SoundDescriptionV2));
    if (!handle)
        return nullptr;
    // This refers straight into the handle's block, so nothing may resize or move the handle while
    // d is in use.
    auto& d = *reinterpret_cast<SoundDescriptionV2*>(*handle);
    d.descSize = sizeof d;
    d.dataFormat = asbd.mFormatID;
    d.version = 2;
    d.always3 = 3;
    d.always16 = 16;
    d.alwaysMinus2 = -2;
    d.always65536 = 65536;
    d.sizeOfStructOnly = sizeof d;
    d.audioSampleRate = asbd.mSampleRate;
    d.numAudioChannels = asbd.mChannelsPerFrame;
    d.always7F000000 = 0x7F000000;
    d.constBitsPerChannel = asbd.mBitsPerChannel;
    d.formatSpecificFlags = asbd.mFormatFlags;
    d.constBytesPerAudioPacket = asbd.mBytesPerPacket;
    d.constLPCMFramesPerAudioPacket = asbd.mFramesPerPacket;
    return handle;
}

}  // namespace

extern "C" {

OSStatus QTSoundDescriptionCreate(const AudioStreamBasicDescription* inASBD, const AudioChannelLayout* inLayout,
    ByteCount inLayoutSize, const void* inMagicCookie, ByteCount inMagicCookieSize, OSType inRequestedKind,
    SoundDescriptionHandle* outSoundDesc)
{
    if (!outSoundDesc || !inASBD)
        return paramErr;
    *outSoundDesc = nullptr;
    const AudioStreamBasicDescription& asbd = *inASBD;
    // A layout or cookie counts only when both its pointer and its size are given; a pointer with
    // size 0 is accepted and ignored.
    if (inRequestedKind != kQTSoundDescriptionKind_Movie_AnyVersion || (inLayout && inLayoutSize)
        || (inMagicCookie && inMagicCookieSize))
        return kQTPropertyNotSupportedErr;  // layouts and cookies are not kept
    // Only linear PCM must state its bits and packet bytes; a compressed format may leave both at
    // zero.
    if (asbd.mSampleRate <= 0 || asbd.mChannelsPerFrame == 0 || !asbd.mFormatID
        || (asbd.mFormatID == kLinearPCM && (asbd.mBitsPerChannel == 0 || asbd.mBytesPerPacket == 0)))
        return paramErr;
    Handle handle = version2(asbd);
    if (!handle)
        return memFullErr;
    *outSoundDesc = reinterpret_cast<SoundDescriptionHandle>(handle);
    return noErr;
}

}  // extern "C"
