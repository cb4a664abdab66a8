// Decompression sequences: the ICM chooses the decompressor for the codec type that accepts the port's pixel
// format, and hands it each frame with the destination and the frame's time.
#include <QuickTime/ImageCodec.h>

#include <map>
#include <memory>
#include <mutex>

namespace {

// One open sequence. Its params hold pointers to its own capabilities and frameTime, so the record
// must stay at one address: it is created through make_shared and never copied.
struct Sequence {
    ComponentInstance codec = nullptr;
    CodecDecompressParams params{};
    CodecCapabilities capabilities{};
    ImageDescriptionHandle description = nullptr;  // our copy
    ICMFrameTimeRecord frameTime{};

    // The codec was given params that refer to the description, so it is closed before the
    // description goes.
    ~Sequence()
    {
        if (codec)
            CloseComponent(codec);
        DisposeHandle(reinterpret_cast<Handle>(description));  // the wanted pixel types stay the codec's
    }
};

// The lock guards the map and the next id only; codec calls run outside it.
struct Sequences {
    std::mutex lock;
    std::map<ImageSequence, std::shared_ptr<Sequence>> open;
    ImageSequence next = 1;
};

Sequences& sequences()
{
    static Sequences all;
    return all;
}

// Returns a shared pointer rather than a reference into the map, so a sequence that CDSequenceEnd
// erases in the meantime lives on until the caller is done with it.
std::shared_ptr<Sequence> find(ImageSequence id)
{
    std::lock_guard<std::mutex> guard(sequences().lock);
    auto it = sequences().open.find(id);
    return it == sequences().open.end() ? nullptr : it->second;
}

// Opens the decompressor and lets it preflight; the instance when it takes this destination.
ComponentInstance tryDecompressor(Component component, Sequence& sequence)
{
    ComponentInstance instance = nullptr;
    if (OpenAComponent(component, &instance) != noErr)
        return nullptr;
    if (ImageCodecPreDecompress(instance, &sequence.params) == noErr)
        return instance;
    CloseComponent(instance);
    return nullptr;
}

OSErr decompressFrame(ImageSequence seqID, Ptr data, long dataSize, const ICMFrameTimeRecord* frameTime)
{
    std::shared_ptr<Sequence> sequence = find(seqID);
    if (!sequence)
        return paramErr;
    // bufferSize is a 32-bit field, so a larger size is refused here rather than cut by the cast
    // below.
    if (!data || dataSize <= 0 || dataSize > INT32_MAX)
        return paramErr;
    CodecDecompressParams& params = sequence->params;
    params.data = data;
    params.bufferSize = static_cast<int32_t>(dataSize);
    // The count starts at 0 from the value-initialised params, so the first frame is handed over
    // as number 1.
    ++params.frameNumber;
    if (frameTime) {
        // The time is copied into the sequence so that the pointer left in params does not refer
        // to the caller's record after this call.
        sequence->frameTime = *frameTime;
        params.frameTime = &sequence->frameTime;
    } else {
        // Clears the pointer a previous timed frame may have left, so an untimed frame is not
        // given an old time.
        params.frameTime = nullptr;
    }
    return static_cast<OSErr>(ImageCodecBandDecompress(sequence->codec, &params));
}

}  // namespace

extern "C" {

OSErr DecompressSequenceBeginS(ImageSequence* seqID, ImageDescriptionHandle desc, Ptr data, long dataSize,
    CGrafPtr port, GDHandle gdh, const Rect* srcRect, MatrixRecord* matrix, short mode, RgnHandle mask,
    CodecFlags flags, CodecQ accuracy, Component decompressor)
{
    if (!seqID || !port)
        return paramErr;
    *seqID = 0;
    auto sequence = std::make_shared<Sequence>();
    sequence->description = desc;
    // HandToHand replaces the handle in place with a copy. Until it succeeds the field still holds
    // the caller's handle, so it is nulled on failure; otherwise the destructor would dispose of
    // the caller's description.
    if (!IsHandleValid(reinterpret_cast<Handle>(desc)) || GetHandleSize(reinterpret_cast<Handle>(desc)) < long(sizeof(ImageDescription))
        || HandToHand(reinterpret_cast<Handle*>(&sequence->description)) != noErr) {
        sequence->description = nullptr;
        return badImageDescription;
    }
    PixMapHandle pixMap = GetGWorldPixMap(port);
    CodecDecompressParams& params = sequence->params;
    params.imageDescription = sequence->description;
    params.capabilities = &sequence->capabilities;
    params.port = port;
    params.dstPixMap = **pixMap;
    params.dstRowBytes = QTGetPixMapHandleRowBytes(pixMap);
    const ImageDescription& d = **sequence->description;
    // A Rect runs top, left, bottom, right, so a 640 by 480 image without a given source rectangle
    // gets {0, 0, 480, 640}.
    params.srcRect = srcRect ? *srcRect : Rect{0, 0, d.height, d.width};
    params.matrix = matrix;
    params.accuracy = accuracy;
    params.transferMode = mode;
    params.callerFlags = flags;
    params.dstRect = params.dstPixMap.bounds;
    params.wantedDestinationPixelTypes = nullptr;
    // Chosen: the one named, else the first decompressor of the codec type that takes this destination.
    if (decompressor) {
        sequence->codec = tryDecompressor(decompressor, *sequence);
    } else {
        ComponentDescription looking{'imdc', d.cType, 0, 0, 0};
        // Zero fields in the description match any component, so only the type and the codec type
        // narrow the search. A candidate that refuses the destination is closed by
        // tryDecompressor, and the loop stops once one is accepted.
        for (Component c = FindNextComponent(nullptr, &looking); c && !sequence->codec; c = FindNextComponent(c, &looking))
            sequence->codec = tryDecompressor(c, *sequence);
    }
    // Returning here drops the only reference to the sequence, which disposes of the description
    // copy.
    if (!sequence->codec)
        return noCodecErr;
    // The sequence is published only when it is complete, and opening and preflight have run
    // without the lock. Ids start at 1, so the 0 stored earlier never names an open sequence.
    std::lock_guard<std::mutex> guard(sequences().lock);
    *seqID = sequences().next++;
    sequences().open.emplace(*seqID, std::move(sequence));
    return noErr;
}

OSErr DecompressSequenceFrameS(ImageSequence seqID, Ptr data, long dataSize, CodecFlags inFlags, CodecFlags* outFlags,
    ICMCompletionProcRecord* asyncCompletionProc)
{
    if (outFlags)
        *outFlags = 0;
    return decompressFrame(seqID, data, dataSize, nullptr);
}

OSErr DecompressSequenceFrameWhen(ImageSequence seqID, Ptr data, long dataSize, CodecFlags inFlags,
    CodecFlags* outFlags, ICMCompletionProcRecord* asyncCompletionProc, const ICMFrameTimeRecord* frameTime)
{
    if (outFlags)
        *outFlags = 0;
    return decompressFrame(seqID, data, dataSize, frameTime);
}

OSErr CDSequenceFlush(ImageSequence seqID)
{
    std::shared_ptr<Sequence> sequence = find(seqID);
    return sequence ? static_cast<OSErr>(ImageCodecFlush(sequence->codec)) : OSErr(paramErr);
}

OSErr CDSequenceEnd(ImageSequence seqID)
{
    // Declared outside the locked block so that the codec is closed after the lock is released. If
    // another thread is still inside a frame call, its reference delays the close until that call
    // returns.
    std::shared_ptr<Sequence> ended;
    {
        std::lock_guard<std::mutex> guard(sequences().lock);
        auto it = sequences().open.find(seqID);
        if (it == sequences().open.end())
            return paramErr;
        ended = std::move(it->second);
        sequences().open.erase(it);
    }
    return noErr;
}

}  // extern "C"
