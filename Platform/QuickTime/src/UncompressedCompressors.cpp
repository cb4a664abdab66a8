// The built-in compressors of the uncompressed Y'CbCr types '2vuy' and 'v210': each frame is the pixel buffer's
// rows without their padding, a key frame emitted at once.
#include "ComponentCall.h"
#include "ComponentRegistry.h"

#include <QuickTime/Movies.h>

#include <cstring>

namespace QuickTimeLayer {

namespace {

// Serves two image compressor components that copy pixels instead of compressing them. Both entry
// points pass their format to one dispatcher, which switches on the call's selector and keeps its
// state in a Compressor made at open and deleted at close. The prepare call must come before any
// encode call, because it stores the session that encode creates and emits frames with. It also
// returns the pixel buffer attributes that ask for frames in the component's own format.
constexpr OSType kManufacturer = 'hl40';

// Returns a dictionary the caller owns. The standard value callbacks retain the numbers, so the
// references made here are released once the dictionary has been created.
CFDictionaryRef attributesFor(OSType format, int width, int height)
{
    int32_t values[] = {static_cast<int32_t>(format), width, height};
    CFStringRef keys[] = {kCVPixelBufferPixelFormatTypeKey, kCVPixelBufferWidthKey, kCVPixelBufferHeightKey};
    CFNumberRef numbers[3];
    for (int i = 0; i < 3; ++i)
        numbers[i] = CFNumberCreate(nullptr, kCFNumberSInt32Type, &values[i]);
    CFDictionaryRef attributes = CFDictionaryCreate(nullptr, reinterpret_cast<const void**>(keys),
        reinterpret_cast<const void**>(numbers), 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (CFNumberRef number : numbers)
        CFRelease(number);
    return attributes;
}

struct Compressor {
    OSType format = 0;
    ICMCompressorSessionRef session = nullptr;
};

// The component's storage is a plain C++ pointer cast to Handle, not a Memory Manager handle, so
// it must be cast back and never passed to the handle calls.
Compressor* compressorOf(Handle storage) { return reinterpret_cast<Compressor*>(storage); }

OSStatus encode(Compressor& compressor, ICMCompressorSourceFrameRef source)
{
    CVPixelBufferRef buffer = ICMCompressorSourceFrameGetPixelBuffer(source);
    size_t width = CVPixelBufferGetWidth(buffer), height = CVPixelBufferGetHeight(buffer);
    size_t packed = HL40PixelFormatBytesPerRow(compressor.format, width);
    // The buffer must already be in the component's format, since nothing here converts. A packed
    // row longer than the buffer's own row would make the copy read beyond that row.
    if (CVPixelBufferGetPixelFormatType(buffer) != compressor.format || packed == 0
        || packed > CVPixelBufferGetBytesPerRow(buffer))
        return codecErr;
    ICMMutableEncodedFrameRef frame = nullptr;
    if (OSStatus error = ICMEncodedFrameCreateMutable(compressor.session, source, packed * height, &frame))
        return error;
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* from = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    // Source and destination advance by different strides. With packed rows of 3840 bytes in a
    // buffer whose rows are 4096 apart, row 1 is read at 4096 and written at 3840.
    for (size_t row = 0; row < height; ++row)
        memcpy(
            ICMEncodedFrameGetDataPtr(frame) + row * packed, from + row * CVPixelBufferGetBytesPerRow(buffer), packed);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    ICMEncodedFrameSetDataSize(frame, packed * height);
    ICMEncodedFrameSetMediaSampleFlags(frame, mediaSampleDoesNotDependOnOthers);
    ICMEncodedFrameSetFrameType(frame, kICMFrameType_I);
    OSStatus error = ICMCompressorSessionEmitEncodedFrame(compressor.session, frame, 1, &source);
    // Drops the reference from the create call whether or not the emit succeeded.
    ICMEncodedFrameRelease(frame);
    return error;
}

// Arguments are fetched by position, so each index and type has to match the parameter list of the
// call behind the selector. An unlisted selector gets badComponentSelector.
ComponentResult uncompressedCompressor(ComponentParameters* params, Handle storage, OSType format)
{
    switch (params->what) {
    case kComponentOpenSelect: {
        auto* compressor = new Compressor{format, nullptr};
        SetComponentInstanceStorage(argumentOf<ComponentInstance>(params, 0), reinterpret_cast<Handle>(compressor));
        return noErr;
    }
    case kComponentCloseSelect: delete compressorOf(storage); return noErr;
    case kComponentVersionSelect: return 0x00010000;
    case kComponentCanDoSelect: {
        auto selector = argumentOf<SInt16>(params, 0);
        return selector >= kImageCodecPrepareToCompressFramesSelect && selector <= kImageCodecCompleteFrameSelect;
    }
    case kImageCodecPrepareToCompressFramesSelect: {
        auto desc = argumentOf<ImageDescriptionHandle>(params, 2);
        auto attributes = argumentOf<CFDictionaryRef*>(params, 4);
        if (!desc || !attributes)
            return paramErr;
        // The session is only borrowed: it is neither retained here nor released at close.
        compressorOf(storage)->session = argumentOf<ICMCompressorSessionRef>(params, 0);
        (**desc).depth = 24;
        (**desc).spatialQuality = codecLosslessQuality;
        *attributes = attributesFor(format, (**desc).width, (**desc).height);
        return *attributes ? noErr : memFullErr;
    }
    case kImageCodecEncodeFrameSelect:
        return encode(*compressorOf(storage), argumentOf<ICMCompressorSourceFrameRef>(params, 0));
    case kImageCodecCompleteFrameSelect: return noErr;  // every frame leaves at once
    default: return badComponentSelector;
    }
}

// A component call carries no pixel format, so each format needs its own entry point to supply it.
ComponentResult twoVuyCompressor(ComponentParameters* params, Handle storage)
{
    return uncompressedCompressor(params, storage, '2vuy');
}
ComponentResult v210Compressor(ComponentParameters* params, Handle storage)
{
    return uncompressedCompressor(params, storage, 'v210');
}

}  // namespace

// Each subtype registered here must equal the format its entry point passes on, because encode
// rejects buffers of any other format.
void registerUncompressedCompressors(ComponentRegistry& registry)
{
    registry.add(ComponentDescription{kImageCompressorType, '2vuy', kManufacturer, cmpThreadSafe, 0}, twoVuyCompressor,
        "Component Y'CbCr 8-bit 4:2:2", "", {});
    registry.add(ComponentDescription{kImageCompressorType, 'v210', kManufacturer, cmpThreadSafe, 0}, v210Compressor,
        "Component Y'CbCr 10-bit 4:2:2", "", {});
}

}  // namespace QuickTimeLayer
