// Pixel-buffer visual contexts and audio contexts.
#include "VisualContext.h"

#include "RecordReferences.h"

#include <CoreAudio/HostTime.h>

#include <algorithm>
#include <new>
#include <string>

// Of these three keys, only this one is handled by QTVisualContextSetAttribute and
// QTVisualContextGetAttribute; the others get kQTPropertyNotSupportedErr.
const CFStringRef kQTVisualContextPixelBufferAttributesKey = CFSTR("PixelBufferAttributes");
const CFStringRef kQTVisualContextTargetDimensionsKey = CFSTR("TargetDimensions");
const CFStringRef kQTVisualContextWorkingColorSpaceKey = CFSTR("WorkingColorSpace");

// Starts with one reference, which belongs to whoever created the context.
struct QTAudioContextRecord {
    std::atomic<long> references{1};
    std::string deviceUID;
};

namespace {

// Gives 0 for a key that is absent or whose value is not a number. For width and height that is
// the same 0 that means the frame's own size. The value is borrowed from the dictionary, so
// nothing is released.
int32_t numberFrom(CFDictionaryRef dictionary, CFStringRef key)
{
    int32_t value = 0;
    auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(dictionary, key));
    if (number && CFGetTypeID(number) == CFNumberGetTypeID())
        CFNumberGetValue(number, kCFNumberSInt32Type, &value);
    return value;
}

// Takes the pixel-buffer attributes (format, width, height); paramErr for a format the layer does not make.
OSStatus applyAttributes(QTVisualContextRef context, CFTypeRef value)
{
    if (!value || CFGetTypeID(value) != CFDictionaryGetTypeID())
        return paramErr;
    auto attributes = static_cast<CFDictionaryRef>(value);
    OSType format = static_cast<OSType>(numberFrom(attributes, kCVPixelBufferPixelFormatTypeKey));
    int32_t width = numberFrom(attributes, kCVPixelBufferWidthKey);
    int32_t height = numberFrom(attributes, kCVPixelBufferHeightKey);
    // All checks come before the lock and before any change, so refused attributes leave the
    // context as it was. A side may be 0 to 16384 inclusive.
    if (!QuickTimeLayer::PixelTransfer::supports(format) || width < 0 || height < 0 || width > 16384 || height > 16384)
        return paramErr;
    std::lock_guard<std::mutex> guard(context->lock);
    // The copy keeps later changes to a caller's mutable dictionary out of the context. It is made
    // before the old one is released, so running out of memory leaves the old attributes in place.
    CFDictionaryRef copy = CFDictionaryCreateCopy(nullptr, attributes);
    if (!copy)
        return memFullErr;
    if (context->pixelBufferAttributes)
        CFRelease(context->pixelBufferAttributes);
    context->pixelBufferAttributes = copy;
    context->format = format;
    context->width = width;
    context->height = height;
    return noErr;
}

}  // namespace

namespace QuickTimeLayer {

// The caller owns the reference returned and must pass it to publishImage or release it; null
// means no buffer could be made. Each side falls back on its own: with a context width of 640 and
// height of 0, a 720 by 480 frame gets a 640 by 480 buffer.
CVPixelBufferRef takeBuffer(QTVisualContextRef context, int frameWidth, int frameHeight)
{
    std::lock_guard<std::mutex> guard(context->lock);
    int width = context->width ? context->width : frameWidth;
    int height = context->height ? context->height : frameHeight;
    // The newest image is written over when nobody took it (or all who did let it go): no new buffer then.
    CVPixelBufferRef newest = context->newest;
    // A retain count of 1 means the context alone holds the image. QTVisualContextCopyImageForTime
    // retains under the same lock, so no client can take it between this test and its removal.
    // Size and format are compared because the attributes may have changed since it was made.
    if (newest && CVPixelBufferGetRetainCount(newest) == 1 && CVPixelBufferGetWidth(newest) == size_t(width)
        && CVPixelBufferGetHeight(newest) == size_t(height) && CVPixelBufferGetPixelFormatType(newest) == context->format) {
        // The context's reference moves to the caller. Were the pointer left here, publishImage
        // would release the very buffer it is about to store.
        context->newest = nullptr;
        return newest;
    }
    CVPixelBufferRef buffer = nullptr;
    // The buffer stays null if creation fails. The clamp keeps a negative size from turning into a
    // huge unsigned one.
    CVPixelBufferCreate(nullptr, static_cast<size_t>(std::max(width, 0)), static_cast<size_t>(std::max(height, 0)),
        context->format, context->pixelBufferAttributes, &buffer);
    return buffer;
}

void publishImage(QTVisualContextRef context, CVPixelBufferRef buffer, int64_t time, TimeScale scale)
{
    CVTimeStamp stamp{};
    stamp.videoTimeScale = scale;
    // Counted in units of the scale: time 1200 at scale 600 is 2 seconds.
    stamp.videoTime = time;
    stamp.hostTime = AudioGetCurrentHostTime();
    stamp.rateScalar = 1.0;
    stamp.flags = kCVTimeStampVideoTimeValid | kCVTimeStampHostTimeValid;
    QTVisualContextImageAvailableCallback callback = nullptr;
    void* refCon = nullptr;
    {
        std::lock_guard<std::mutex> guard(context->lock);
        // This gives up only the context's reference; a client that copied the old image still
        // holds its own.
        CVPixelBufferRelease(context->newest);
        context->newest = buffer;
        context->isNew = true;
        context->newestTime = stamp;
        callback = context->callback;
        refCon = context->refCon;
    }
    // Called after the lock is let go, from copies taken under it. A callback may well fetch the
    // image at once, and QTVisualContextCopyImageForTime takes the same non-recursive mutex, so
    // calling inside the lock would deadlock.
    if (callback)
        callback(context, &stamp, refCon);
}

OSErr deliverFrame(QTVisualContextRef context, const AVFrame* frame, int64_t time, TimeScale scale)
{
    CVPixelBufferRef buffer = takeBuffer(context, frame->width, frame->height);
    if (!buffer)
        return memFullErr;
    // The base address may be used only between this lock and the unlock. The row bytes are asked
    // of the buffer because its rows can be padded beyond the width.
    CVPixelBufferLockBaseAddress(buffer, 0);
    OSErr error = context->transfer.transfer(frame, CVPixelBufferGetPixelFormatType(buffer),
        static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer)), CVPixelBufferGetBytesPerRow(buffer),
        static_cast<int>(CVPixelBufferGetWidth(buffer)), static_cast<int>(CVPixelBufferGetHeight(buffer)));
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    // The buffer is still this function's on a failed conversion, so it is released and no
    // callback runs. On success publishImage takes the reference over.
    if (error) {
        CVPixelBufferRelease(buffer);
        return error;
    }
    publishImage(context, buffer, time, scale);
    return noErr;
}

}  // namespace QuickTimeLayer

extern "C" {

// The attributes must hold a dictionary under the pixel buffer key, since applyAttributes refuses
// null. Every context handed out therefore has pixelBufferAttributes set, which
// QTVisualContextGetAttribute relies on when it retains them.
OSStatus QTPixelBufferContextCreate(CFAllocatorRef allocator, CFDictionaryRef attributes, QTVisualContextRef* newContext)
{
    if (!newContext || !attributes)
        return paramErr;
    *newContext = nullptr;
    auto* context = new (std::nothrow) QTVisualContextRecord;
    if (!context)
        return memFullErr;
    OSStatus status = applyAttributes(context, CFDictionaryGetValue(attributes, kQTVisualContextPixelBufferAttributesKey));
    if (status) {
        // The record was born with one reference, so this release frees it.
        QTVisualContextRelease(context);
        return status;
    }
    *newContext = context;
    return noErr;
}

QTVisualContextRef QTVisualContextRetain(QTVisualContextRef visualContext)
{
    return QuickTimeLayer::retainRecord(visualContext);
}

void QTVisualContextRelease(QTVisualContextRef visualContext)
{
    if (!QuickTimeLayer::releaseRecord(visualContext))
        return;
    // Null when creation failed on its attributes, and CFRelease does not accept null;
    // CVPixelBufferRelease does.
    if (visualContext->pixelBufferAttributes)
        CFRelease(visualContext->pixelBufferAttributes);
    CVPixelBufferRelease(visualContext->newest);
    delete visualContext;
}

OSStatus QTVisualContextSetAttribute(QTVisualContextRef visualContext, CFStringRef attributeKey, CFTypeRef attributeValue)
{
    if (!visualContext || !attributeKey)
        return paramErr;
    if (CFEqual(attributeKey, kQTVisualContextPixelBufferAttributesKey))
        return applyAttributes(visualContext, attributeValue);
    return kQTPropertyNotSupportedErr;
}

OSStatus QTVisualContextGetAttribute(QTVisualContextRef visualContext, CFStringRef attributeKey, void* attributeValue)
{
    if (!visualContext || !attributeKey || !attributeValue)
        return paramErr;
    if (!CFEqual(attributeKey, kQTVisualContextPixelBufferAttributesKey))
        return kQTPropertyNotSupportedErr;
    // Retaining under the lock keeps applyAttributes on another thread from releasing the
    // dictionary first. The caller owns the reference it gets.
    std::lock_guard<std::mutex> guard(visualContext->lock);
    *static_cast<CFTypeRef*>(attributeValue) = CFRetain(visualContext->pixelBufferAttributes);
    return noErr;
}

OSStatus QTVisualContextSetImageAvailableCallback(QTVisualContextRef visualContext,
    QTVisualContextImageAvailableCallback imageAvailableCallback, void* refCon)
{
    if (!visualContext)
        return paramErr;
    // Both are set under one lock, so publishImage cannot pair a new callback with the old refCon.
    // A null callback turns the notice off.
    std::lock_guard<std::mutex> guard(visualContext->lock);
    visualContext->callback = imageAvailableCallback;
    visualContext->refCon = refCon;
    return noErr;
}

// True from publishImage until the image is copied; the time stamp is not looked at.
Boolean QTVisualContextIsNewImageAvailable(QTVisualContextRef visualContext, const CVTimeStamp* timeStamp)
{
    if (!visualContext)
        return false;
    std::lock_guard<std::mutex> guard(visualContext->lock);
    return visualContext->isNew;
}

// Hands each published image out once: a second call before the next publishImage gives null with
// noErr. The time stamp plays no part, and the caller must release the image.
OSStatus QTVisualContextCopyImageForTime(QTVisualContextRef visualContext, CFAllocatorRef allocator,
    const CVTimeStamp* timeStamp, CVImageBufferRef* newImage)
{
    if (!visualContext || !newImage)
        return paramErr;
    std::lock_guard<std::mutex> guard(visualContext->lock);
    *newImage = visualContext->isNew ? CVPixelBufferRetain(visualContext->newest) : nullptr;
    visualContext->isNew = false;
    return noErr;
}

void QTVisualContextTask(QTVisualContextRef visualContext)
{
    // Images are made inside the movie's task call; between them the context holds only the newest, so there is
    // nothing to age out here.
}

OSStatus QTAudioContextCreateForAudioDevice(CFAllocatorRef allocator, CFStringRef deviceUID, CFDictionaryRef options,
    QTAudioContextRef* newAudioContext)
{
    if (!newAudioContext)
        return paramErr;
    auto* context = new (std::nothrow) QTAudioContextRecord;
    if (!context)
        return memFullErr;
    // A null device UID is accepted and leaves the record's string empty. The allocator and
    // options are not read.
    if (deviceUID) {
        char text[1024] = {};
        CFStringGetCString(deviceUID, text, sizeof text, kCFStringEncodingUTF8);
        context->deviceUID = text;
    }
    *newAudioContext = context;
    return noErr;
}

QTAudioContextRef QTAudioContextRetain(QTAudioContextRef audioContext)
{
    return QuickTimeLayer::retainRecord(audioContext);
}

void QTAudioContextRelease(QTAudioContextRef audioContext)
{
    if (QuickTimeLayer::releaseRecord(audioContext))
        delete audioContext;
}

}  // extern "C"
