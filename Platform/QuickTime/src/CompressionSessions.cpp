// Compression sessions: the ICM between a program's pixel buffers and an 'imco' component. Frames are delivered in
// the order the compressor emits them, decoded when displayed (intra and in-order codecs); a frame without a
// display duration waits until the next frame's time gives it one.
#include "ComponentCall.h"
#include "CompressionSessionRecords.h"
#include "YCbCrConversion.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace QuickTimeLayer;

namespace {

// A number of the attributes, or the first of a list of them (pixel formats, the first preferred); 0 when none.
int32_t numberIn(CFDictionaryRef attributes, CFStringRef key)
{
    // Stays 0 for a missing dictionary or key, an empty list or a value that is not a number.
    // bufferForCompressor takes 0 to mean that the compressor has no demand.
    int32_t value = 0;
    auto entry = attributes ? static_cast<CFTypeRef>(CFDictionaryGetValue(attributes, key)) : nullptr;
    if (entry && CFGetTypeID(entry) == CFArrayGetTypeID())
        entry = CFArrayGetCount(static_cast<CFArrayRef>(entry)) > 0
            ? CFArrayGetValueAtIndex(static_cast<CFArrayRef>(entry), 0)
            : nullptr;
    if (entry && CFGetTypeID(entry) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(entry), kCFNumberSInt32Type, &value);
    return value;
}

// The caller owns the handle, which is null when memory runs out. Narrowing the size to 16 bits
// loses nothing, because ICMCompressionSessionCreate refuses anything above INT16_MAX.
ImageDescriptionHandle newDescription(CodecType cType, int width, int height)
{
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    if (!desc)
        return nullptr;
    ImageDescription& d = **desc;
    d.idSize = sizeof d;
    d.cType = cType;
    d.version = 2;
    d.temporalQuality = 0;
    d.spatialQuality = codecNormalQuality;
    d.width = static_cast<int16_t>(width);
    d.height = static_cast<int16_t>(height);
    // Resolution is 16.16 fixed point, so 72 dpi is stored as 0x00480000.
    d.hRes = d.vRes = 72 << 16;
    d.frameCount = 1;
    d.depth = 24;
    d.clutID = -1;
    return desc;
}

// Uses up one reference to the frame, which the caller must own and must not touch afterwards. A
// program that wants the frame beyond its callback has to retain it there.
void deliver(ICMCompressionSessionRef session, ICMEncodedFrameRef frame, TimeValue64 duration)
{
    // A delivered frame lasts at least one time unit: two frames both stamped 100 would give 0,
    // which becomes 1.
    frame->duration = duration > 0 ? duration : 1;
    frame->validTimeFlags |= kICMValidTime_DecodeTimeStampIsValid | kICMValidTime_DecodeDurationIsValid
        | kICMValidTime_DisplayDurationIsValid | kICMValidTime_DisplayOffsetIsValid;
    // Remembered for guessedDuration, which falls back on it when the options give no frame rate.
    session->lastDuration = frame->duration;
    frame->ownsSession = ICMCompressionSessionRetain(session);  // the program may keep the frame longer
    if (session->output.encodedFrameOutputCallback)
        session->output.encodedFrameOutputCallback(
            session->output.encodedFrameOutputRefCon, session, noErr, frame, nullptr);
    ICMEncodedFrameRelease(frame);
}

// The held frame's duration when no later frame tells it: the frame rate the options expect, else the last one.
TimeValue64 guessedDuration(ICMCompressionSessionRef session)
{
    // The rate is 16.16 fixed point, hence the factor 0x10000. At time scale 600 and 30 frames a
    // second this is 600 * 65536 / 1966080 = 20 units. The product needs 64 bits: time scale 90000
    // already exceeds 32.
    if (session->options && session->options->expectedFrameRate && *session->options->expectedFrameRate > 0)
        return static_cast<TimeValue64>(
            static_cast<int64_t>(session->timeScale) * 0x10000 / *session->options->expectedFrameRate);
    // Still 0 when nothing has been delivered yet; deliver then raises it to 1.
    return session->lastDuration;
}

void releaseHeld(ICMCompressionSessionRef session)
{
    if (session->held) {
        ICMEncodedFrameRef held = session->held;
        // The slot is emptied before the program's callback runs, so a call from there back into
        // the session cannot deliver the same frame twice.
        session->held = nullptr;
        deliver(session, held, guessedDuration(session));
    }
}

// Copies rows into the compressor's buffer: as they are, or converted between '2vuy' and 'v210'.
void copyRows(CVPixelBufferRef source, CVPixelBufferRef out, size_t width, size_t height)
{
    // Both buffers must be locked by the caller, since the base addresses are read here. Width
    // counts pixels, not bytes.
    OSType from = CVPixelBufferGetPixelFormatType(source), to = CVPixelBufferGetPixelFormatType(out);
    auto* in = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(source));
    auto* dest = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(out));
    size_t inRow = CVPixelBufferGetBytesPerRow(source), outRow = CVPixelBufferGetBytesPerRow(out);
    for (size_t row = 0; row < height; ++row) {
        // The two buffers may pad their rows differently, so the shorter row length limits the
        // copy. A 100 pixel wide '2vuy' row takes 200 bytes; copied into rows padded to 256, only
        // 200 are moved.
        if (from == to)
            memcpy(dest + row * outRow, in + row * inRow, std::min(inRow, outRow));
        else if (from == '2vuy')
            twoVuyRowToV210(in + row * inRow, dest + row * outRow, width);
        else
            v210RowTo2vuy(in + row * inRow, dest + row * outRow, width);
    }
}

bool convertible(OSType from, OSType to)
{
    // copyRows treats every pair other than equal formats and '2vuy' to 'v210' as 'v210' to
    // '2vuy', so a pair added here needs its own branch there.
    return from == to || (from == '2vuy' && to == 'v210') || (from == 'v210' && to == '2vuy');
}

// The buffer the compressor asked for: the caller's when it fits, else a copy in the compressor's pixel format
// and row alignment.
OSStatus bufferForCompressor(ICMCompressionSessionRef session, CVPixelBufferRef source, CVPixelBufferRef& out)
{
    // On success the result carries one reference for the source frame, whether it is the caller's
    // buffer or a new copy. The size must equal the session's exactly, as nothing here scales or
    // crops.
    OSType have = CVPixelBufferGetPixelFormatType(source);
    OSType format = static_cast<OSType>(numberIn(session->compressorAttributes, kCVPixelBufferPixelFormatTypeKey));
    int32_t alignment = numberIn(session->compressorAttributes, kCVPixelBufferBytesPerRowAlignmentKey);
    // A compressor that names no pixel format gets the frames in the format they arrive in.
    format = format ? format : have;
    if (!convertible(have, format) || CVPixelBufferGetWidth(source) != static_cast<size_t>(session->width)
        || CVPixelBufferGetHeight(source) != static_cast<size_t>(session->height))
        return paramErr;
    // The caller's buffer is passed on without copying when the format agrees and its row length
    // is a multiple of the alignment. With alignment 16, rows of 208 bytes pass, while rows of 200
    // leave a remainder of 8 and force a copy.
    if (have == format
        && (alignment <= 0 || CVPixelBufferGetBytesPerRow(source) % static_cast<size_t>(alignment) == 0)) {
        out = CVPixelBufferRetain(source);
        return noErr;
    }
    if (CVPixelBufferCreate(nullptr, static_cast<size_t>(session->width), static_cast<size_t>(session->height), format,
            session->compressorAttributes, &out)
        != kCVReturnSuccess)
        return memFullErr;
    // Base addresses can be used by the CPU only between lock and unlock, so the whole copy
    // happens inside this pair.
    CVPixelBufferLockBaseAddress(source, 0);
    CVPixelBufferLockBaseAddress(out, 0);
    copyRows(source, out, static_cast<size_t>(session->width), static_cast<size_t>(session->height));
    CVPixelBufferUnlockBaseAddress(out, 0);
    CVPixelBufferUnlockBaseAddress(source, 0);
    return noErr;
}

// The compressor's own settings from the options, when they carry some.
OSStatus giveSettings(ICMCompressionSessionRef session)
{
    if (!session->options || session->options->compressorSettings.empty())
        return noErr;
    const std::vector<uint8_t>& bytes = session->options->compressorSettings;
    Handle settings = nullptr;
    // The settings travel as a Handle, so the bytes are copied into a temporary one. It is
    // disposed right after the call, and a compressor must copy whatever it wants to keep.
    if (OSErr error = PtrToHand(bytes.data(), &settings, static_cast<long>(bytes.size())))
        return error;
    OSStatus error = ImageCodecSetSettings(session->compressor, settings);
    DisposeHandle(settings);
    return error;
}

// Frames not completed are dropped with the session.
void destroy(ICMCompressionSessionRef session)
{
    // Runs on the last release and also when creation fails partway, so the compressor and its
    // attributes may still be null. A held frame is let go without reaching the callback; to
    // receive it, a program completes all frames first.
    ICMEncodedFrameRelease(session->held);
    for (ICMCompressorSourceFrameRef frame : session->outstanding)
        ICMCompressorSourceFrameRelease(frame);
    // The compressor is closed before the options and description it was given in the prepare call
    // are released.
    if (session->compressor)
        CloseComponent(session->compressor);
    if (session->compressorAttributes)
        CFRelease(session->compressorAttributes);
    ICMCompressionSessionOptionsRelease(session->options);
    DisposeHandle(reinterpret_cast<Handle>(session->description));
    delete session;
}

}  // namespace

extern "C" {

ComponentResult ImageCodecPrepareToCompressFrames(ComponentInstance ci, ICMCompressorSessionRef session,
    ICMCompressionSessionOptionsRef compressionSessionOptions, ImageDescriptionHandle imageDescription, void* reserved,
    CFDictionaryRef* compressorPixelBufferAttributesOut)
{
    // Like the wrappers below, this only packs its arguments under a selector for the component to
    // dispatch on; the result is the component's own.
    return callComponent(ci, kImageCodecPrepareToCompressFramesSelect, session, compressionSessionOptions,
        imageDescription, reserved, compressorPixelBufferAttributesOut);
}

ComponentResult ImageCodecRequestSettings(ComponentInstance ci, Handle settings, Rect* rp, ModalFilterUPP filterProc)
{
    return callComponent(ci, kImageCodecRequestSettingsSelect, settings, rp, filterProc);
}

ComponentResult ImageCodecGetSettings(ComponentInstance ci, Handle settings)
{
    return callComponent(ci, kImageCodecGetSettingsSelect, settings);
}

ComponentResult ImageCodecSetSettings(ComponentInstance ci, Handle settings)
{
    return callComponent(ci, kImageCodecSetSettingsSelect, settings);
}

ComponentResult ImageCodecEncodeFrame(ComponentInstance ci, ICMCompressorSourceFrameRef sourceFrame, UInt32 flags)
{
    return callComponent(ci, kImageCodecEncodeFrameSelect, sourceFrame, flags);
}

ComponentResult ImageCodecCompleteFrame(ComponentInstance ci, ICMCompressorSourceFrameRef sourceFrame, UInt32 flags)
{
    return callComponent(ci, kImageCodecCompleteFrameSelect, sourceFrame, flags);
}

OSStatus ICMCompressionSessionCreate(CFAllocatorRef, int width, int height, CodecType cType, TimeScale timescale,
    ICMCompressionSessionOptionsRef compressionOptions, CFDictionaryRef,
    ICMEncodedFrameOutputRecord* encodedFrameOutputRecord, ICMCompressionSessionRef* compressionSessionOut)
{
    // The upper limit comes from the image description, which stores width and height as signed
    // 16-bit numbers.
    if (!compressionSessionOut || width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX
        || timescale <= 0)
        return paramErr;
    *compressionSessionOut = nullptr;
    // Only type and codec are fixed. The zero manufacturer, flags and mask accept any compressor
    // for that codec, and the first in search order is used.
    ComponentDescription looking{kImageCompressorType, cType, 0, 0, 0};
    Component component = FindNextComponent(nullptr, &looking);
    if (!component)
        return noCodecErr;
    auto* session = new (std::nothrow) ICMCompressionSessionRecord;
    if (!session)
        return memFullErr;
    session->width = width;
    session->height = height;
    session->timeScale = timescale;
    // The session holds its own reference to the options, so the caller may release them after
    // this call; destroy gives it back.
    session->options = ICMCompressionSessionOptionsRetain(compressionOptions);
    if (encodedFrameOutputRecord)
        session->output = *encodedFrameOutputRecord;
    session->description = newDescription(cType, width, height);
    // From here each step runs only if the previous one succeeded, and a failure at any of them
    // ends in a single destroy that undoes what was set up.
    OSStatus error = session->description ? OpenAComponent(component, &session->compressor) : OSStatus(memFullErr);
    // Settings go in before the prepare call, so the compressor already has them when it prepares
    // and reports its pixel buffer attributes.
    if (!error)
        error = giveSettings(session);
    // The attributes returned here decide for every later frame whether bufferForCompressor
    // converts, realigns or passes the buffer through. The session owns them and releases them in
    // destroy.
    if (!error)
        error = ImageCodecPrepareToCompressFrames(session->compressor, session, session->options, session->description,
            nullptr, &session->compressorAttributes);
    if (error) {
        destroy(session);
        return error;
    }
    (**session->description).cType = (**session->description).cType ? (**session->description).cType : cType;
    *compressionSessionOut = session;
    return noErr;
}

ICMCompressionSessionRef ICMCompressionSessionRetain(ICMCompressionSessionRef session)
{
    if (session)
        session->references.fetch_add(1);
    return session;
}

void ICMCompressionSessionRelease(ICMCompressionSessionRef session)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Delivered frames hold references too, so the session can outlive the program's own release.
    if (session && session->references.fetch_sub(1) == 1)
        destroy(session);
}

OSStatus ICMCompressionSessionEncodeFrame(ICMCompressionSessionRef session, CVPixelBufferRef pixelBuffer,
    TimeValue64 displayTimeStamp, TimeValue64 displayDuration, ICMValidTimeFlags validTimeFlags,
    ICMCompressionFrameOptionsRef, ICMSourceTrackingCallbackRecord*, void*)
{
    // A display time is required because the duration of a held frame is worked out from the time
    // of the frame after it.
    if (!session || !pixelBuffer || !(validTimeFlags & kICMValidTime_DisplayTimeStampIsValid))
        return paramErr;
    auto* source = new (std::nothrow) ICMCompressorSourceFrameRecord;
    if (!source)
        return memFullErr;
    if (OSStatus error = bufferForCompressor(session, pixelBuffer, source->buffer)) {
        delete source;
        return error;
    }
    // Numbers start at 1 and are taken only once the buffer is accepted, so a rejected frame
    // leaves no gap.
    source->displayNumber = session->nextDisplayNumber++;
    source->displayTime = displayTimeStamp;
    source->displayDuration = displayDuration;
    // Only the two display flags are passed on; other bits from the caller are dropped, as the
    // record carries no values for them.
    source->validTimeFlags
        = validTimeFlags & (kICMValidTime_DisplayTimeStampIsValid | kICMValidTime_DisplayDurationIsValid);
    source->timeScale = session->timeScale;
    // The frame has to be listed before the compressor sees it: a compressor may emit from inside
    // the encode call, and the emit function refuses source frames it cannot find here.
    session->outstanding.push_back(source);
    return ImageCodecEncodeFrame(session->compressor, source, 0);
}

OSStatus ICMCompressionSessionCompleteFrames(
    ICMCompressionSessionRef session, Boolean completeAllFrames, TimeValue64 completeUntilDisplayTimeStamp, TimeValue64)
{
    if (!session)
        return paramErr;
    // The newest frame to complete: the compressor emits every older one before it.
    ICMCompressorSourceFrameRef until = nullptr;
    // The list is in submission order, so the last match wins. With frames at 0, 20 and 40 and a
    // limit of 25, the frame at 20 is chosen.
    for (ICMCompressorSourceFrameRef frame : session->outstanding)
        if (completeAllFrames || frame->displayTime <= completeUntilDisplayTimeStamp)
            until = frame;
    OSStatus error = noErr;
    if (until) {
        // Emitting the frame releases the session's reference, so a second one keeps it alive
        // until the compressor returns from the call.
        ICMCompressorSourceFrameRetain(until);
        error = ImageCodecCompleteFrame(session->compressor, until, 0);
        ICMCompressorSourceFrameRelease(until);
    }
    // Only a request for all frames flushes the held one, with a guessed duration and even if the
    // compressor reported an error. With a time limit it keeps waiting for the next frame.
    if (completeAllFrames)
        releaseHeld(session);
    return error;
}

OSStatus ICMCompressionSessionGetImageDescription(
    ICMCompressionSessionRef session, ImageDescriptionHandle* imageDescOut)
{
    if (!session || !imageDescOut)
        return paramErr;
    // HandToHand replaces the handle with a new one holding the same bytes, so the caller owns its
    // copy and the session's description stays untouched.
    Handle copy = reinterpret_cast<Handle>(session->description);
    OSErr error = HandToHand(&copy);
    *imageDescOut = error ? nullptr : reinterpret_cast<ImageDescriptionHandle>(copy);
    return error;
}

TimeScale ICMCompressionSessionGetTimeScale(ICMCompressionSessionRef session)
{
    return session ? session->timeScale : 0;
}

OSStatus ICMCompressorSessionEmitEncodedFrame(ICMCompressorSessionRef session, ICMMutableEncodedFrameRef frame,
    long numberOfSourceFrames, ICMCompressorSourceFrameRef sourceFrames[])
{
    // A frame must belong to this session, can be emitted once, and has to name at least one
    // source frame.
    if (!session || !frame || frame->session != session || frame->emitted || numberOfSourceFrames < 1 || !sourceFrames)
        return paramErr;
    for (long i = 0; i < numberOfSourceFrames; ++i) {
        auto it = std::find(session->outstanding.begin(), session->outstanding.end(), sourceFrames[i]);
        if (it == session->outstanding.end())
            return paramErr;
        // Gives back the reference the session has held since the encode call; the source frame
        // may be freed here.
        ICMCompressorSourceFrameRelease(*it);
        session->outstanding.erase(it);
    }
    frame->emitted = true;
    // This reference is for the session, used up by deliver now or later from the held slot. The
    // compressor's own reference remains its to release.
    ICMEncodedFrameRetain(frame);
    // The held frame goes out first, which keeps delivery in emission order. Its duration is the
    // distance to the new frame: held at 100 and followed by 120, it lasts 20.
    if (ICMEncodedFrameRef held = session->held) {
        session->held = nullptr;
        deliver(session, held, frame->displayTime - held->displayTime);
    }
    // A frame that knows its duration is delivered at once; otherwise it waits in the slot for the
    // next emit or for a request to complete all frames.
    if (frame->validTimeFlags & kICMValidTime_DisplayDurationIsValid)
        deliver(session, frame, frame->duration);
    else
        session->held = frame;
    return noErr;
}

}  // extern "C"
