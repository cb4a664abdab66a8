// The base image decompressor ('imdc' 'base'): the ICM's side of a sub-codec. Per sequence it initializes and
// preflights its target; per frame it calls BeginBand, DrawBand (on a worker when the sub-codec gives a work
// function) and EndBand, into a destination grown by the extend sizes the sub-codec asked for.
#include "ComponentCall.h"
#include "ComponentRegistry.h"

#include <CoreVideo/CoreVideo.h>
#include <Machine/Clock.h>
#include <QuickTime/ImageCodec.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace QuickTimeLayer {

namespace {

// Bridges the codec calls made on a base instance to a target instance that holds the real
// decoding. baseEntry dispatches on the selector: preDecompress has to initialize the target
// before bandDecompress takes a frame, and the capabilities kept from the preflight decide whether
// that frame is drawn into the caller's pixels or into a larger buffer. A sub-codec that asks for
// the base work function gets workFunction with the BaseCodec as its refCon, so a draw started by
// drawBand finds its way back to the sub-codec's own draw proc.
constexpr long kVersion = 0x00010000;
constexpr OSErr codecConditionErr = -8972;

struct BaseCodec {
    ComponentInstance self = nullptr;
    // The instance itself after open, until kComponentTargetSelect names another; the sub-codec
    // calls go here.
    ComponentInstance target = nullptr;
    ImageSubCodecDecompressCapabilities subCodec{};
    // Stays false when initialization fails, so the next preDecompress tries again.
    bool initialized = false;
    // Kept from the last successful preflight; bandDecompress takes the extend sizes from here,
    // not from the frame's params.
    CodecCapabilities capabilities{};
    ImageCodecMPDrawBandUPP drawProc = nullptr;  // what our work function calls (from GetBaseMPWorkFunction)
    void* drawProcRefCon = nullptr;
    std::vector<uint8_t> record;                 // the sub-codec's per-frame record
    std::vector<uint8_t> extended;               // the grown destination while the sub-codec draws
};

ComponentResult workFunction(void* globalRefCon, ImageSubCodecDecompressRecord* drp)
{
    auto* base = static_cast<BaseCodec*>(globalRefCon);
    return base->drawProc ? base->drawProc(base->drawProcRefCon, drp) : ComponentResult(codecErr);
}

// No list, or an invalid handle, accepts any destination. Otherwise the scan ends at a zero entry
// or at the handle's end, whichever comes first, so a list that starts with zero accepts nothing.
bool destinationAccepted(const CodecDecompressParams* params)
{
    OSType** wanted = params->wantedDestinationPixelTypes;
    if (!wanted || !IsHandleValid(reinterpret_cast<Handle>(wanted)))
        return true;
    size_t count = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(wanted))) / sizeof(OSType);
    for (size_t i = 0; i < count && (*wanted)[i]; ++i)
        if ((*wanted)[i] == params->dstPixMap.pixelFormat)
            return true;
    return false;
}

// Initializes the target once per instance but preflights it on each call, since the destination
// can differ from one sequence to the next.
ComponentResult preDecompress(BaseCodec& base, CodecDecompressParams* params)
{
    if (!params || !params->capabilities)
        return paramErr;
    if (!base.initialized) {
        base.subCodec = ImageSubCodecDecompressCapabilities{};
        base.subCodec.recordSize = sizeof base.subCodec;
        if (ComponentResult error = ImageCodecInitialize(base.target, &base.subCodec))
            return error;
        // The size comes from the sub-codec, so it is bounded to 0 through 1048576 bytes before
        // the record is allocated.
        if (base.subCodec.decompressRecordSize < 0 || base.subCodec.decompressRecordSize > (1 << 20))
            return codecErr;
        base.record.assign(static_cast<size_t>(base.subCodec.decompressRecordSize), 0);
        base.initialized = true;
    }
    *params->capabilities = CodecCapabilities{};
    // The capabilities were cleared just above, so an extend size the sub-codec leaves alone
    // counts as zero.
    if (ComponentResult error = ImageCodecPreflight(base.target, params))
        return error;
    // A negative extend size would make the grown buffer smaller than the picture that is copied
    // out of it.
    if (params->capabilities->extendWidth < 0 || params->capabilities->extendHeight < 0)
        return codecErr;
    base.capabilities = *params->capabilities;
    return destinationAccepted(params) ? ComponentResult(noErr) : ComponentResult(codecConditionErr);
}

// Runs the work function on a worker of the machine and waits for it on the machine clock: a sub-codec that waits
// for the hardware (a frame's DMA) lets machine time pass, and the worker counts as running until it is done.
ComponentResult runOnWorker(ComponentMPWorkFunctionUPP work, void* refCon, ImageSubCodecDecompressRecord* drp)
{
    std::mutex lock;
    Machine::WaitQueue finished;
    bool done = false;
    ComponentResult result = noErr;
    // The ticket is made on the calling thread while the lambda is built, so it exists before the
    // worker runs. The lambda is mutable because the ticket is moved out of its capture.
    std::thread worker([&, ticket = Machine::Clock::ThreadTicket()]() mutable {
        Machine::Clock::ThreadScope scope(std::move(ticket));
        // Drawing happens outside the mutex; only the handing over of the result needs it.
        ComponentResult drawn = work(refCon, drp);
        std::lock_guard<std::mutex> guard(lock);
        result = drawn;
        done = true;
        finished.wakeAll();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // The test of done covers a worker that finishes before the wait begins, and a wake
        // without a result.
        while (!done)
            finished.wait(guard);
    }
    // The worker uses these locals by reference, so it must have ended before they go out of
    // scope.
    worker.join();
    return result;
}

// DrawBand through the sub-codec's work function on a worker of our own, or by its selector on this thread.
ComponentResult drawBand(BaseCodec& base, ImageSubCodecDecompressRecord* drp)
{
    ComponentMPWorkFunctionUPP work = nullptr;
    void* refCon = nullptr;
    // An error or a null work function both mean that the target draws by its selector.
    if (CallComponentGetMPWorkFunction(base.target, &work, &refCon) == noErr && work)
        return runOnWorker(work, refCon, drp);
    return ImageCodecDrawBand(base.target, drp);
}

ComponentResult bandDecompress(BaseCodec& base, CodecDecompressParams* params)
{
    if (!params || !base.initialized)
        return paramErr;
    const PixMap& destination = params->dstPixMap;
    // An explicit dstRowBytes wins. Otherwise the two top bits of the PixMap's field, which are
    // flags, are masked off: 0x8500 gives 0x0500, or 1280 bytes.
    long rowBytes = params->dstRowBytes ? params->dstRowBytes : (destination.rowBytes & 0x3FFF);
    int width = destination.bounds.right - destination.bounds.left;
    int height = destination.bounds.bottom - destination.bounds.top;
    ImageSubCodecDecompressRecord drp{};
    drp.baseAddr = destination.baseAddr;
    drp.rowBytes = static_cast<int32_t>(rowBytes);
    drp.codecData = params->data;
    drp.progressProcRecord = params->progressProcRecord;
    drp.dataProcRecord = params->dataProcRecord;
    // Cleared for each frame so that nothing from the previous one shows through; the allocation
    // itself is reused.
    std::fill(base.record.begin(), base.record.end(), 0);
    drp.userDecompressRecord = base.record.empty() ? nullptr : base.record.data();
    bool grown = base.capabilities.extendWidth > 0 || base.capabilities.extendHeight > 0;
    if (grown && destination.baseAddr) {
        // The sub-codec draws whole blocks past the picture's edges: into a larger buffer, copied back after.
        size_t grownRow = HL40PixelFormatBytesPerRow(destination.pixelFormat,
            static_cast<size_t>(width + base.capabilities.extendWidth));
        // Rounds the row up to a multiple of 16, so 3848 bytes become 3856. It is also at least
        // rowBytes long, because the copy back reads that many bytes from each row.
        grownRow = std::max<size_t>((grownRow + 15) & ~size_t(15), static_cast<size_t>(rowBytes));
        // For a height of 1080 and an extendHeight of 8 this holds 1088 rows, zeroed for each
        // frame.
        base.extended.assign(grownRow * static_cast<size_t>(height + base.capabilities.extendHeight), 0);
        // Only drp points at the larger buffer; params still describes the caller's destination.
        drp.baseAddr = reinterpret_cast<Ptr>(base.extended.data());
        drp.rowBytes = static_cast<int32_t>(grownRow);
    }
    ComponentResult result = ImageCodecBeginBand(base.target, params, &drp, 0);
    if (result == noErr)
        result = drawBand(base, &drp);
    // EndBand is called even when BeginBand or the drawing failed, and is told the result.
    ImageCodecEndBand(base.target, &drp, static_cast<OSErr>(result), 0);
    // After an error nothing is copied, so the caller's pixels stay as they were. The extra rows
    // and columns are left behind in the buffer.
    if (result == noErr && grown && destination.baseAddr) {
        for (int row = 0; row < height; ++row)
            memcpy(destination.baseAddr + row * rowBytes, base.extended.data() + static_cast<size_t>(row) * drp.rowBytes,
                static_cast<size_t>(rowBytes));
    }
    return result;
}

ComponentResult baseEntry(ComponentParameters* params, Handle storage)
{
    auto* base = reinterpret_cast<BaseCodec*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        auto self = argumentOf<ComponentInstance>(params, 0);
        auto* created = new (std::nothrow) BaseCodec;
        if (!created)
            return memFullErr;
        created->self = created->target = self;
        SetComponentInstanceStorage(self, reinterpret_cast<Handle>(created));
        return noErr;
    }
    case kComponentCloseSelect: delete base; return noErr;
    case kComponentVersionSelect: return kVersion;
    case kComponentCanDoSelect: {
        auto selector = argumentOf<SInt16>(params, 0);
        return selector == kImageCodecPreDecompressSelect || selector == kImageCodecBandDecompressSelect
            || selector == kImageCodecGetBaseMPWorkFunctionSelect || selector == kImageCodecFlushSelect
            || (selector >= kComponentTargetSelect && selector <= kComponentOpenSelect);
    }
    case kComponentTargetSelect: base->target = argumentOf<ComponentInstance>(params, 0); return noErr;
    case kImageCodecPreDecompressSelect: return preDecompress(*base, argumentOf<CodecDecompressParams*>(params, 0));
    case kImageCodecBandDecompressSelect: return bandDecompress(*base, argumentOf<CodecDecompressParams*>(params, 0));
    case kImageCodecFlushSelect: return noErr;
    case kImageCodecQueueStartingSelect: return ImageCodecQueueStarting(base->target);
    case kImageCodecQueueStoppingSelect: return ImageCodecQueueStopping(base->target);
    case kImageCodecGetBaseMPWorkFunctionSelect: {
        auto work = argumentOf<ComponentMPWorkFunctionUPP*>(params, 0);
        auto refCon = argumentOf<void**>(params, 1);
        if (!work || !refCon)
            return paramErr;
        // The proc and its refCon are kept here, one pair per instance, and a later call replaces
        // them. The refCon handed out is the BaseCodec itself, so it is valid only until this
        // instance closes.
        base->drawProc = argumentOf<ImageCodecMPDrawBandUPP>(params, 2);
        base->drawProcRefCon = argumentOf<void*>(params, 3);
        *work = workFunction;
        *refCon = base;
        return noErr;
    }
    default: return badComponentSelector;
    }
}

}  // namespace

void registerBaseImageDecompressor(ComponentRegistry& registry)
{
    ComponentDescription description{'imdc', 'base', 'hl40', cmpThreadSafe, 0};
    registry.add(description, baseEntry, "Base image decompressor", "", {});
}

}  // namespace QuickTimeLayer
