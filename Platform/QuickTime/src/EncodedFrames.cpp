// Session options, source frames and encoded frames: reference-counted records and their fields.
#include "CompressionSessionRecords.h"

#include <cstring>
#include <new>

namespace {

// Adds one reference and returns the same pointer. Null passes through, so the exported retain
// calls need no check of their own.
template <typename Record> Record* retain(Record* record)
{
    if (record)
        record->references.fetch_add(1);
    return record;
}

// fetch_sub returns the count before the subtraction: 1 means this was the last reference, 2 means
// another remains. Exactly one caller sees 1, so the record is deleted once even when threads
// release it together.
template <typename Record> bool lastRelease(Record* record) { return record && record->references.fetch_sub(1) == 1; }

// The caller's buffer may be larger than the value, and used then tells how many bytes were
// written. Nothing is written on failure.
template <typename Value>
OSStatus copyOut(const std::optional<Value>& value, ByteCount size, void* address, ByteCount* used)
{
    // The getters below pass a filled optional, with 0 in place of an unset number, so they do not
    // reach this answer.
    if (!value)
        return kQTPropertyAskLaterErr;
    if (size < sizeof(Value) || !address)
        return kQTPropertyBadValueSizeErr;
    memcpy(address, &*value, sizeof(Value));
    if (used)
        *used = sizeof(Value);
    return noErr;
}

// Unlike copyOut, this asks for the exact size, since a longer value would be of another type. A
// refused value leaves the old one in place.
template <typename Value> OSStatus copyIn(std::optional<Value>& value, ByteCount size, const void* address)
{
    if (size != sizeof(Value) || !address)
        return kQTPropertyBadValueSizeErr;
    Value v;
    // Copied bytewise because the caller's address need not be aligned for Value.
    memcpy(&v, address, sizeof v);
    value = v;
    return noErr;
}

}  // namespace

extern "C" {

// The nothrow allocation turns a lack of memory into memFullErr instead of an exception leaving a
// C function.
OSStatus ICMCompressionSessionOptionsCreate(CFAllocatorRef, ICMCompressionSessionOptionsRef* options)
{
    if (!options)
        return paramErr;
    *options = new (std::nothrow) ICMCompressionSessionOptionsRecord;
    return *options ? noErr : memFullErr;
}

OSStatus ICMCompressionSessionOptionsCreateCopy(
    CFAllocatorRef, ICMCompressionSessionOptionsRef original, ICMCompressionSessionOptionsRef* copy)
{
    // The fields are copied one by one because the reference count must not be: the copy has its
    // own. A new option in the record has to be added to this list as well.
    if (!copy || !original)
        return paramErr;
    *copy = new (std::nothrow) ICMCompressionSessionOptionsRecord;
    if (!*copy)
        return memFullErr;
    (*copy)->expectedFrameRate = original->expectedFrameRate;
    (*copy)->averageDataRate = original->averageDataRate;
    (*copy)->compressorSettings = original->compressorSettings;
    return noErr;
}

ICMCompressionSessionOptionsRef ICMCompressionSessionOptionsRetain(ICMCompressionSessionOptionsRef options)
{
    return retain(options);
}

void ICMCompressionSessionOptionsRelease(ICMCompressionSessionOptionsRef options)
{
    if (lastRelease(options))
        delete options;
}

OSStatus ICMCompressionSessionOptionsSetProperty(ICMCompressionSessionOptionsRef options, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, ConstQTPropertyValuePtr inPropValueAddress)
{
    if (!options)
        return paramErr;
    if (inPropClass != kQTPropertyClass_ICMCompressionSessionOptions)
        return kQTPropertyNotSupportedErr;
    switch (inPropID) {
    case kICMCompressionSessionOptionsPropertyID_ExpectedFrameRate:
        return copyIn(options->expectedFrameRate, inPropValueSize, inPropValueAddress);
    case kICMCompressionSessionOptionsPropertyID_AverageDataRate:
        return copyIn(options->averageDataRate, inPropValueSize, inPropValueAddress);
    case kICMCompressionSessionOptionsPropertyID_CompressorSettings: {
        // The property's value is the handle itself, so the size is compared with that of a Handle
        // and not with the length of the settings.
        if (inPropValueSize != sizeof(Handle) || !inPropValueAddress)
            return kQTPropertyBadValueSizeErr;
        Handle settings = *static_cast<const Handle*>(inPropValueAddress);
        if (!IsHandleValid(settings))
            return paramErr;
        // The bytes are copied and replace any earlier settings, so the caller keeps its handle
        // and may change or dispose of it afterwards.
        options->compressorSettings.assign(*settings, *settings + GetHandleSize(settings));
        return noErr;
    }
    default: return kQTPropertyNotSupportedErr;
    }
}

// A property never set reads as 0 (no expectation).
OSStatus ICMCompressionSessionOptionsGetProperty(ICMCompressionSessionOptionsRef options, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, QTPropertyValuePtr outPropValueAddress,
    ByteCount* outPropValueSizeUsed)
{
    if (!options)
        return paramErr;
    if (inPropClass != kQTPropertyClass_ICMCompressionSessionOptions)
        return kQTPropertyNotSupportedErr;
    switch (inPropID) {
    case kICMCompressionSessionOptionsPropertyID_ExpectedFrameRate:
        return copyOut(std::optional<Fixed>(options->expectedFrameRate.value_or(0)), inPropValueSize,
            outPropValueAddress, outPropValueSizeUsed);
    case kICMCompressionSessionOptionsPropertyID_AverageDataRate:
        return copyOut(std::optional<int32_t>(options->averageDataRate.value_or(0)), inPropValueSize,
            outPropValueAddress, outPropValueSizeUsed);
    case kICMCompressionSessionOptionsPropertyID_CompressorSettings: {  // a new handle the caller disposes of
        Handle settings = nullptr;
        // Works on a fresh copy, so what the caller does to the handle cannot alter the stored
        // settings.
        if (OSErr error = PtrToHand(
                options->compressorSettings.data(), &settings, static_cast<long>(options->compressorSettings.size())))
            return error;
        OSStatus status
            = copyOut(std::optional<Handle>(settings), inPropValueSize, outPropValueAddress, outPropValueSizeUsed);
        // When copyOut refuses, the caller never received the handle, so it is disposed of here.
        if (status)
            DisposeHandle(settings);
        return status;
    }
    default: return kQTPropertyNotSupportedErr;
    }
}

ICMCompressorSourceFrameRef ICMCompressorSourceFrameRetain(ICMCompressorSourceFrameRef sourceFrame)
{
    return retain(sourceFrame);
}

void ICMCompressorSourceFrameRelease(ICMCompressorSourceFrameRef sourceFrame)
{
    if (!lastRelease(sourceFrame))
        return;
    // The record's reference to the pixel buffer is given up with the last reference to the frame,
    // and before the delete because the pointer is read from the record.
    CVPixelBufferRelease(sourceFrame->buffer);
    delete sourceFrame;
}

CVPixelBufferRef ICMCompressorSourceFrameGetPixelBuffer(ICMCompressorSourceFrameRef sourceFrame)
{
    // No reference is added for the caller, who must retain the buffer to use it after the source
    // frame is released.
    return sourceFrame ? sourceFrame->buffer : nullptr;
}

long ICMCompressorSourceFrameGetDisplayNumber(ICMCompressorSourceFrameRef sourceFrame)
{
    return sourceFrame ? sourceFrame->displayNumber : 0;
}

OSStatus ICMCompressorSourceFrameGetDisplayTimeStampAndDuration(ICMCompressorSourceFrameRef sourceFrame,
    TimeValue64* displayTimeStampOut, TimeValue64* displayDurationOut, TimeScale* timeScaleOut,
    ICMValidTimeFlags* validTimeFlagsOut)
{
    if (!sourceFrame)
        return paramErr;
    // Each output may be null when the caller does not want it.
    if (displayTimeStampOut)
        *displayTimeStampOut = sourceFrame->displayTime;
    if (displayDurationOut)
        *displayDurationOut = sourceFrame->displayDuration;
    if (timeScaleOut)
        *timeScaleOut = sourceFrame->timeScale;
    if (validTimeFlagsOut)
        *validTimeFlagsOut = sourceFrame->validTimeFlags;
    return noErr;
}

// Makes an empty frame for a compressor to fill. The times are copied, so the encoded frame does
// not need the source frame afterwards. The session pointer is stored without a retain.
OSStatus ICMEncodedFrameCreateMutable(ICMCompressorSessionRef session, ICMCompressorSourceFrameRef sourceFrame,
    ByteCount bufferSize, ICMMutableEncodedFrameRef* frameOut)
{
    if (!session || !sourceFrame || !frameOut)
        return paramErr;
    *frameOut = nullptr;
    auto* frame = new (std::nothrow) ICMEncodedFrameRecord;
    if (!frame)
        return memFullErr;
    frame->pool = session->framePool;
    frame->buffer = frame->pool->take(bufferSize);
    // A null buffer counts as a lack of memory only when bytes were asked for. The frame is
    // deleted directly, since no caller has a reference to it yet.
    if (!frame->buffer && bufferSize) {
        delete frame;
        return memFullErr;
    }
    frame->bufferSize = bufferSize;
    frame->session = session;
    frame->displayTime = sourceFrame->displayTime;
    frame->duration = sourceFrame->displayDuration;
    frame->validTimeFlags = sourceFrame->validTimeFlags;
    *frameOut = frame;
    return noErr;
}

ICMEncodedFrameRef ICMEncodedFrameRetain(ICMEncodedFrameRef frame) { return retain(frame); }

void ICMEncodedFrameRelease(ICMEncodedFrameRef frame)
{
    if (!lastRelease(frame))
        return;
    // Read before the frame is deleted. The session is released last, because this may be its
    // final reference and the buffer should be back in the pool by then.
    ICMCompressionSessionRef session = frame->ownsSession;
    // Passes the allocated size and not dataSize, because the pool matches buffers by what they
    // can hold.
    frame->pool->giveBack(std::move(frame->buffer), frame->bufferSize);
    delete frame;
    ICMCompressionSessionRelease(session);
}

UInt8* ICMEncodedFrameGetDataPtr(ICMEncodedFrameRef frame) { return frame ? frame->buffer.get() : nullptr; }
ByteCount ICMEncodedFrameGetBufferSize(ICMEncodedFrameRef frame) { return frame ? frame->bufferSize : 0; }
ByteCount ICMEncodedFrameGetDataSize(ICMEncodedFrameRef frame) { return frame ? frame->dataSize : 0; }

OSStatus ICMEncodedFrameSetDataSize(ICMMutableEncodedFrameRef frame, ByteCount dataSize)
{
    // A frame's fields are fixed once it is emitted. The data must fit the buffer: with 1000 bytes
    // allocated, 1000 is accepted and 1001 is refused.
    if (!frame || frame->emitted || dataSize > frame->bufferSize)
        return paramErr;
    frame->dataSize = dataSize;
    return noErr;
}

// Frames decode when they are displayed: the display offset is always 0.
TimeValue64 ICMEncodedFrameGetDecodeTimeStamp(ICMEncodedFrameRef frame) { return frame ? frame->displayTime : 0; }
// Decode and display durations come from the same field, as the two time stamps do.
TimeValue64 ICMEncodedFrameGetDecodeDuration(ICMEncodedFrameRef frame) { return frame ? frame->duration : 0; }
TimeValue64 ICMEncodedFrameGetDisplayTimeStamp(ICMEncodedFrameRef frame) { return frame ? frame->displayTime : 0; }
TimeValue64 ICMEncodedFrameGetDisplayDuration(ICMEncodedFrameRef frame) { return frame ? frame->duration : 0; }
TimeValue64 ICMEncodedFrameGetDisplayOffset(ICMEncodedFrameRef) { return 0; }
ICMValidTimeFlags ICMEncodedFrameGetValidTimeFlags(ICMEncodedFrameRef frame)
{
    return frame ? frame->validTimeFlags : 0;
}
// The scale belongs to the session and is read through the frame's pointer, so the session must
// still exist when this is called.
TimeScale ICMEncodedFrameGetTimeScale(ICMEncodedFrameRef frame) { return frame ? frame->session->timeScale : 0; }
MediaSampleFlags ICMEncodedFrameGetMediaSampleFlags(ICMEncodedFrameRef frame) { return frame ? frame->sampleFlags : 0; }

OSStatus ICMEncodedFrameSetMediaSampleFlags(ICMMutableEncodedFrameRef frame, MediaSampleFlags mediaSampleFlags)
{
    // As with the data size, the flags can change only until the frame is emitted.
    if (!frame || frame->emitted)
        return paramErr;
    frame->sampleFlags = mediaSampleFlags;
    return noErr;
}

ICMFrameType ICMEncodedFrameGetFrameType(ICMEncodedFrameRef frame) { return frame ? frame->frameType : 0; }

OSStatus ICMEncodedFrameSetFrameType(ICMMutableEncodedFrameRef frame, ICMFrameType frameType)
{
    if (!frame || frame->emitted)
        return paramErr;
    frame->frameType = frameType;
    return noErr;
}

// Hands out the session's own handle and not a copy, so the caller must not dispose of it, and
// frames of one session share it.
OSStatus ICMEncodedFrameGetImageDescription(ICMEncodedFrameRef frame, ImageDescriptionHandle* imageDescOut)
{
    if (!frame || !imageDescOut)
        return paramErr;
    *imageDescOut = frame->session->description;
    return noErr;
}

// No reference is added: a caller that keeps the session beyond the frame has to retain it.
ICMCompressionSessionRef ICMEncodedFrameGetCompressionSession(ICMEncodedFrameRef frame)
{
    return frame ? frame->session : nullptr;
}

}  // extern "C"
