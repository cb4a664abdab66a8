// The compression codec object: options, checks of each frame, and the scheduler thread's four phases.
#include "Mpeg2IFrameCodecCompression.h"

#include "Mpeg2Bitstream.h"
#include "SurfaceClass.h"
#include "VlnCpuDetection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

namespace com_velnor_kdt_SDK {

namespace {

constexpr uint32_t kMinimumPitch = 1472; // 2 x 720 rounded up to 64 bytes
// Value of lD10Cut at the start of each frame; EncodeFrame raises it when a D10 frame comes out
// too large.
constexpr uint32_t kD10BudgetCut = 10000;

bool IsCompressedType(uint32_t type)
{
    return type == kKvFormatMpeg2Sd || type == kKvFormatMpeg2Hd || type == kKvFormatMpeg2SdAlpha ||
           type == kKvFormatMpeg2HdAlpha || type == kKvFormatMpeg2Proxy || type == kKvFormatD10;
}

// The coded picture of each destination size, and the source picture that feeds it.
struct ResolutionRow {
    // Width, height and proxy form the key that PlanFrame matches against the destination. The
    // rest describes the coded picture, whose rows can hold more lines than the source supplies:
    // 720x512 has 32 rows of 16 lines but only 486 active ones.
    uint32_t width, height;
    bool proxy;
    EKvcResolution coded, source;
    uint32_t rows, activeLines;
};
// No two rows may share width, height and proxy, because the lookup in PlanFrame doesn't stop at
// the first match. The proxy rows code a smaller picture, such as 320x180 for 1280x720, except at
// 1440x1080, which keeps its size.
const ResolutionRow kResolutions[] = {
    {720, 480, false, kKvcRes720x480, kKvcRes720x480, 30, 480},
    {720, 576, false, kKvcRes720x576, kKvcRes720x576, 36, 576},
    {720, 512, false, kKvcRes720x512, kKvcRes720x486, 32, 486},
    {720, 608, false, kKvcRes720x608, kKvcRes720x576, 38, 576},
    {1280, 720, false, kKvcRes1280x720, kKvcRes1280x720, 45, 720},
    {1280, 720, true, kKvcRes320x180, kKvcRes320x180, 12, 180},
    {1920, 1080, false, kKvcRes1920x1080, kKvcRes1920x1080, 68, 1080},
    {1920, 1080, true, kKvcRes480x270, kKvcRes480x270, 17, 270},
    {1440, 1080, false, kKvcRes1440x1080, kKvcRes1440x1080, 68, 1080},
    {1440, 1080, true, kKvcRes1440x1080, kKvcRes1440x1080, 68, 1080},
};

// Source sizes that have a conversion to each destination size: the same size, 486 lines into 480 (five
// lines skipped) or into the D10 525-line frame, 576 lines into the D10 625-line frame, and 1920 into 1440.
struct SizePair {
    uint32_t sourceWidth, sourceHeight, destinationWidth, destinationHeight;
};
const SizePair kSizePairs[] = {
    {720, 480, 720, 480},     {720, 486, 720, 480},     {720, 576, 720, 576},   {720, 486, 720, 512},
    {720, 576, 720, 608},     {1280, 720, 1280, 720},   {1920, 1080, 1920, 1080}, {1440, 1080, 1440, 1080},
    {1920, 1080, 1440, 1080},
};

bool OneOf(uint32_t value, std::initializer_list<uint32_t> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

// Result of PlanFrame, held apart from m_frame so that a rejected frame leaves the state of the
// last one untouched. compressFrame copies it into m_frame once both surfaces are locked.
struct Mpeg2IFrameCodecCompression::FramePlan {
    const ResolutionRow* resolution;
    bool proxy;
    bool progressive;
    uint32_t bytesPerFrame;
    uint32_t framesPerSecond;
    uint32_t scanIndex, dcPrecisionIndex, roundingFlag;
    uint32_t sourceSkipLines;
};

// The worker count is at least 1 because RunTracks and EncodeFrame use m_workers[0] directly.
Mpeg2IFrameCodecCompression::Mpeg2IFrameCodecCompression()
    : m_workerCount(static_cast<uint32_t>(std::max(1, VlnCpuDetection::GetNbOfCores()))),
      m_huffmanEncode(std::make_unique<CHuffmanEncode>()), m_yuv422(std::make_unique<CYuy2_Yuv422>()),
      m_planar(std::make_unique<CYuv2YuvPlanar>()), m_expand(std::make_unique<CYuvExpandYuyv>()),
      m_shuffle(std::make_unique<CShuffle>()), m_estimator(std::make_unique<CHuffmanEstimator>()),
      m_dctForward(std::make_unique<CDctForward>()), m_scratch(new uint64_t[kScratchBytes / 8]), m_pictureTable(kRecordTableEntries),
      m_alphaTable(kRecordTableEntries), m_partStarts(kMaxRowsPerFrame + 2)
{
    m_options = {sizeof(SKvMpeg2CompressionOptions), 50000000, 5, 2, 2, 1, 1, {0, 0, 0}, 0};
    m_framesPerSecond = aiFrameRateConversion[m_options.frameRateCode];
    m_bytesPerFrame = (m_options.bitRate / m_framesPerSecond) >> 3;
    // These fields point into members of this object and stay the same from frame to frame;
    // compressFrame fills in the fields that vary.
    m_frame.ulMbPerSegment = kMacroblocksPerSegment;
    m_frame.pPictureTable = m_pictureTable.data();
    m_frame.pAlphaTable = m_alphaTable.data();
    m_frame.pulPartStarts = m_partStarts.data();
    m_frame.pTracks = &m_tracks;

    // The scheduler can start before the workers exist, since it touches nothing but m_start until
    // the first compressFrame signals it.
    m_scheduler.Create(this, &Mpeg2IFrameCodecCompression::_schedulerThread);
    auto* scratch = reinterpret_cast<uint8_t*>(m_scratch.get());
    // The workers get raw pointers to helpers and scratch memory that this object owns, which is
    // why the destructor drops the workers first.
    SCompressionShared shared{m_huffmanEncode.get(), m_yuv422.get(), m_planar.get(), m_expand.get(), m_shuffle.get(),
                              m_estimator.get(), m_dctForward.get(), scratch, scratch + kScratchSecondEntry};
    for (uint32_t i = 0; i < m_workerCount; ++i)
        m_workers.push_back(std::make_unique<CompressionThread>(i, &m_frame, shared));
}

// No compressFrame may be running here, as the scheduler would still be using the workers. m_stop
// is set before the event because the thread tests it right after waking; in the other order it
// could go on to encode with null surfaces.
Mpeg2IFrameCodecCompression::~Mpeg2IFrameCodecCompression()
{
    m_workers.clear();
    m_stop = true;
    m_start.setEvent();
    m_scheduler.Join();
}

int32_t Mpeg2IFrameCodecCompression::addRef() { return ++m_refCount; }

int32_t Mpeg2IFrameCodecCompression::release()
{
    // The count is kept in a local variable because the member is gone once the object has deleted
    // itself.
    int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

KvResult Mpeg2IFrameCodecCompression::createSurface(IKvSurface** out, EKvScanMode scanMode)
{
    if (out == nullptr)
        return KV_ERROR_NULL_POINTER;
    // Modes 1 to 5 pass. The early errors leave *out as it was, while a failed allocation sets it
    // to null.
    if (static_cast<int32_t>(scanMode) <= 0 || static_cast<int32_t>(scanMode) >= 6)
        return KV_ERROR_BAD_SCAN_MODE_OR_FACE;
    *out = new (std::nothrow) SurfaceClass(scanMode);
    return *out != nullptr ? KV_NOERROR : KV_ERROR_OUT_OF_MEMORY;
}

// The settings of the codec change only after all checks have passed, so a refused record leaves
// the previous ones in force.
KvResult Mpeg2IFrameCodecCompression::setCompressionOption(SKvMpeg2CompressionOptions* options)
{
    if (options == nullptr)
        return KV_ERROR_NULL_POINTER;
    if (options->size != sizeof(SKvMpeg2CompressionOptions))
        return KV_ERROR_BAD_RECORD_SIZE;
    bool proxy = false;
    switch (options->compressionType) {
    case kKvFormatMpeg2Sd:
    case kKvFormatMpeg2SdAlpha:
    case kKvFormatD10:
        if (options->bitRate < 10000000 || options->bitRate > 50000000)
            return KV_ERROR_BIT_RATE_OUT_OF_RANGE;
        break;
    case kKvFormatMpeg2Hd:
    case kKvFormatMpeg2HdAlpha:
        if (options->bitRate < 50000000 || options->bitRate > 300000000)
            return KV_ERROR_BIT_RATE_OUT_OF_RANGE;
        break;
    case kKvFormatMpeg2Proxy:
        // The proxy rate is fixed and written into the caller's own record, replacing whatever was
        // there, before the remaining fields are checked.
        options->bitRate = 8000000;
        proxy = true;
        break;
    default:
        return KV_ERROR_BAD_COMPRESSION_OPTION;
    }
    // Values outside the tables would be written into a corrupt stream (frame-rate code 0 writes the
    // forbidden frame_rate_code 0).
    if (options->frameRateCode == 0 || options->frameRateCode >= kFrameRateCodeCount || options->scanMode < 1 || options->scanMode > 2 ||
        options->quantScaleMode < 1 || options->quantScaleMode > 2 || options->intraDcPrecision < 1 || options->intraDcPrecision > 4)
        return KV_ERROR_BAD_COMPRESSION_OPTION;
    m_options = *options;
    m_framesPerSecond = aiFrameRateConversion[options->frameRateCode];
    // Options count from 1 and the stored indexes from 0, so an intraDcPrecision of 3 becomes
    // index 2.
    m_scanIndex = options->scanMode - 1;
    m_dcPrecisionIndex = options->intraDcPrecision - 1;
    m_roundingFlag = options->quantScaleMode - 1;
    m_progressive = options->progressive;
    // D10 overrides the scan and DC precision that were asked for. m_options still holds the
    // caller's values, and getCompressionOption returns those.
    if (options->compressionType == kKvFormatD10) {
        m_scanIndex = 0;
        m_dcPrecisionIndex = 2;
    }
    // The divisor can't be 0, since frame-rate code 0 was refused above. For 50000000 bits per
    // second at code 5, 50000000 / 30 = 1666666 bits, and the shift by 3 gives 208333 bytes.
    m_bytesPerFrame = proxy ? 60000 : (options->bitRate / m_framesPerSecond) >> 3;
    return KV_NOERROR;
}

KvResult Mpeg2IFrameCodecCompression::getCompressionOption(SKvMpeg2CompressionOptions* options)
{
    if (options == nullptr)
        return KV_ERROR_NULL_POINTER;
    *options = m_options;
    return KV_NOERROR;
}

// Works on the two descriptions alone, before anything is locked. The order of the checks decides
// which error a caller sees when several apply, and after an error the plan may be half filled and
// must not be used.
KvResult Mpeg2IFrameCodecCompression::PlanFrame(const SKvSurfaceDescription& src, const SKvSurfaceDescription& dst, FramePlan* plan) const
{
    if (src.memoryLocation != kKvMemoryLocationHost)
        return KV_ERROR_BAD_MEMORY_LOCATION;
    if (src.surfaceKind != kKvSurfaceKindDefault)
        return KV_ERROR_BAD_SURFACE_KIND;
    if (src.surfaceType != 1 && src.surfaceType != kKvSurfaceTypeUserBuffer)
        return KV_ERROR_BAD_SURFACE_TYPE;
    if (src.polarity != kKvPolarityInterlacedFrame && src.polarity != kKvPolarityProgressiveFrame)
        return KV_ERROR_BAD_POLARITY;
    if (src.faceCount != kKvFaceCountDefault)
        return KV_ERROR_BAD_FACE_COUNT;
    if (src.userFlag1 != 0)
        return KV_ERROR_USER_FLAG_SET;
    if (src.isAligned != 1)
        return KV_ERROR_SOURCE_NOT_ALIGNED;

    if (dst.surfaceKind != kKvSurfaceKindDefault)
        return KV_ERROR_BAD_SURFACE_KIND;
    if (dst.surfaceType != kKvSurfaceTypeUserBuffer)
        return KV_ERROR_BAD_SURFACE_TYPE;
    if (dst.polarity != kKvPolarityInterlacedFrame && dst.polarity != kKvPolarityProgressiveFrame)
        return KV_ERROR_BAD_POLARITY;
    if (dst.faceCount != kKvFaceCountDefault)
        return KV_ERROR_BAD_FACE_COUNT;

    uint32_t type = dst.surfaceFormat;
    if (!IsCompressedType(type))
        return KV_ERROR_BAD_SURFACE_FORMAT;
    bool hdType = OneOf(type, {kKvFormatMpeg2Hd, kKvFormatMpeg2HdAlpha, kKvFormatMpeg2Proxy});
    // SD types are refused for large pictures and HD types for SD ones. A size above the limit in
    // only one direction, such as 1280x600, passes here and fails in the table lookup below.
    if ((dst.width > 720 && dst.height > 608 && !hdType) || (dst.width <= 720 && dst.height <= 608 && hdType))
        return KV_ERROR_UNSUPPORTED_DESTINATION_SIZE;

    // The type of the destination surface, not the stored options, makes a frame a proxy. A proxy
    // then ignores the options for budget, rate, scan, precision and rounding.
    plan->proxy = type == kKvFormatMpeg2Proxy;
    plan->bytesPerFrame = plan->proxy ? 60000 : m_bytesPerFrame;
    plan->framesPerSecond = plan->proxy ? 30 : m_framesPerSecond;
    plan->scanIndex = plan->proxy ? 1 : m_scanIndex;
    plan->dcPrecisionIndex = plan->proxy ? 0 : m_dcPrecisionIndex;
    plan->roundingFlag = plan->proxy ? 0 : m_roundingFlag;
    plan->progressive = plan->proxy || m_progressive != 0;

    plan->resolution = nullptr;
    for (const ResolutionRow& row : kResolutions) {
        if (row.width == dst.width && row.height == dst.height && row.proxy == plan->proxy)
            plan->resolution = &row;
    }
    if (plan->resolution == nullptr)
        return KV_ERROR_UNSUPPORTED_DESTINATION_SIZE;
    // A progressive surface on either side forces progressive coding, but an interlaced one
    // doesn't switch it off when the options ask for it.
    if (dst.polarity == kKvPolarityProgressiveFrame || src.polarity == kKvPolarityProgressiveFrame)
        plan->progressive = true;
    // A D10 frame is padded to exactly this many bytes, so a smaller destination could not hold
    // it.
    if (dst.dataSize < plan->bytesPerFrame || dst.bufferSize < plan->bytesPerFrame)
        return KV_ERROR_DESTINATION_TOO_SMALL;

    if (src.bitDepth != 8)
        return KV_ERROR_BAD_BIT_DEPTH;
    bool alpha = src.surfaceFormat == kKvFormatYuv422Alpha;
    if (!OneOf(src.surfaceFormat, {kKvFormatYuv422, kKvFormatYuv422Alpha, kKvFormat2vuy}))
        return KV_ERROR_BAD_SURFACE_FORMAT;
    // Alpha goes only into the alpha types: it would break D10's constant size and the proxy's scaling.
    if (alpha && !OneOf(type, {kKvFormatMpeg2SdAlpha, kKvFormatMpeg2HdAlpha}))
        return KV_ERROR_BAD_SURFACE_FORMAT;

    if (!OneOf(src.width, {720, 1280, 1920, 1440}))
        return KV_ERROR_UNSUPPORTED_SOURCE_SIZE;
    if (!OneOf(dst.width, {720, 1280, 1920, 1440}))
        return KV_ERROR_UNSUPPORTED_DESTINATION_SIZE;
    if (!OneOf(src.height, {486, 480, 576, 720, 1080}))
        return KV_ERROR_UNSUPPORTED_SOURCE_SIZE;
    // Sizes that are valid on their own may still have no conversion: 1920x1080 into 1280x720
    // passes the checks above and is refused here.
    bool paired = false;
    for (const SizePair& pair : kSizePairs) {
        paired = paired || (pair.sourceWidth == src.width && pair.sourceHeight == src.height &&
                            pair.destinationWidth == dst.width && pair.destinationHeight == dst.height);
    }
    bool squeeze = src.width == 1920 && dst.width == 1440;
    if (!paired || (squeeze && alpha))
        return KV_ERROR_UNSUPPORTED_SOURCE_SIZE;
    // Of 486 lines, the first five are skipped and the next 480 are coded, which leaves out the
    // last one as well.
    plan->sourceSkipLines = (src.height == 486 && dst.height == 480) ? 5 : 0;

    uint32_t bytesPerPixel = alpha ? 3 : 2;
    // The fixed minimum matters only at width 720 without alpha, where 2 x 720 = 1440 is below
    // 1472. With alpha the same width already needs 3 x 720 = 2160.
    if (src.pitch < kMinimumPitch || src.pitch < src.width * bytesPerPixel)
        return KV_ERROR_BAD_PITCH;
    // The product is formed in 64 bits; in 32 bits a huge pitch could wrap round to a small number
    // and pass.
    if (src.dataSize < uint64_t(src.height) * src.pitch || src.bufferSize < uint64_t(src.height) * src.pitch)
        return KV_ERROR_SOURCE_TOO_SMALL;
    return KV_NOERROR;
}

// Encodes one frame and returns when the scheduler thread has finished it. Calls on one codec must
// not overlap, because the descriptions, locks, m_frame and both events are shared members.
KvResult Mpeg2IFrameCodecCompression::compressFrame(IKvSurface* source, IKvSurface* destination)
{
    if (source == nullptr || destination == nullptr)
        return KV_ERROR_NULL_POINTER;
    m_sourceDescription.size = m_destinationDescription.size = sizeof(SKvSurfaceDescription);
    KvResult result = source->GetSurfaceDescription(&m_sourceDescription);
    if (result == KV_NOERROR)
        result = destination->GetSurfaceDescription(&m_destinationDescription);
    FramePlan plan{};
    if (result == KV_NOERROR)
        result = PlanFrame(m_sourceDescription, m_destinationDescription, &plan);
    if (result != KV_NOERROR)
        return result;

    m_sourceLock.size = m_destinationLock.size = sizeof(SKvLockSurfaceDescription);
    result = source->Lock(0, kKvFaceTypeDefault, &m_sourceLock);
    if (result != KV_NOERROR)
        return result;
    result = destination->Lock(0, kKvFaceTypeDefault, &m_destinationLock);
    if (result != KV_NOERROR) {
        // Until the frame is handed to the scheduler, each error path has to release the locks
        // taken so far.
        source->Unlock(0, kKvFaceTypeDefault);
        return result;
    }
    if (m_sourceLock.buffer == nullptr || m_destinationLock.buffer == nullptr) {
        source->Unlock(0, kKvFaceTypeDefault);
        destination->Unlock(0, kKvFaceTypeDefault);
        return KV_ERROR_NULL_POINTER;
    }

    const ResolutionRow& r = *plan.resolution;
    stCompInfo& f = m_frame;
    // Skipped lines are passed over by moving the start address: 5 lines at a pitch of 1472 move
    // it 7360 bytes.
    f.pucSource = static_cast<const uint8_t*>(m_sourceLock.buffer) + size_t(plan.sourceSkipLines) * m_sourceLock.pitch;
    f.ulSourcePitch = m_sourceLock.pitch;
    f.pucDestination = static_cast<uint8_t*>(m_destinationLock.buffer);
    f.ulDestinationCapacity = m_destinationLock.bufferSize;
    f.ulFrameCoding = 1;
    f.eCoded = r.coded;
    f.eSource = r.source;
    f.ulRows = r.rows;
    f.ulActiveLines = r.activeLines;
    f.ePolarity = static_cast<EKvPolarity>(m_sourceDescription.polarity);
    f.ulScanIndex = plan.scanIndex;
    f.ulDcPrecisionIndex = plan.dcPrecisionIndex;
    f.ulRoundingFlag = plan.roundingFlag;
    f.ulProgressive = plan.progressive ? 1 : 0;
    f.ulFramesPerSecond = plan.framesPerSecond;
    f.ulBytesPerFrame = plan.bytesPerFrame;
    f.ulProxy = f.ulQuarter = plan.proxy ? 1 : 0;
    f.lD10Cut = kD10BudgetCut;
    // The frame works on its own copy of the options, and EncodeFrame carries the proxy's bit rate
    // back from it.
    f.options = m_options;
    f.bStreamBufferFull = false;
    // From here the scheduler thread is responsible for unlocking both surfaces.
    m_source = source;
    m_destination = destination;

    // Everything the scheduler reads must be written before this signal. m_done is reset after the
    // wait so that the next call doesn't return on the signal of this frame.
    m_start.setEvent();
    waitForSingleEvent(&m_done, kVlnInfinite);
    m_done.resetEvent();
    return KV_NOERROR;
}

// Sleeps until compressFrame or the destructor signals m_start, and handles one frame per signal.
// A failure to raise the priority is reported, and the thread carries on.
void Mpeg2IFrameCodecCompression::_schedulerThread()
{
    if (!setThreadPriority(31))
        std::fprintf(stderr, "Mpeg2IFrameCodecCompression::_schedulerThread - Failed to set thread priority\n");
    for (;;) {
        waitForSingleEvent(&m_start, kVlnInfinite);
        m_start.resetEvent();
        if (m_stop)
            return;
        EncodeFrame();
        m_source->Unlock(0, kKvFaceTypeDefault);
        m_destination->Unlock(0, kKvFaceTypeDefault);
        m_source = m_destination = nullptr;
        // Signalled last: compressFrame returns at once, and its caller may already be handing in
        // the next frame, which sets m_source and m_destination again.
        m_done.setEvent();
    }
}

void Mpeg2IFrameCodecCompression::HandOut(uint32_t tasks, CompressionThread::Mode mode)
{
    // Workers take the tasks in turn, so unequal tasks balance themselves; the pass wakes each worker once and
    // the scheduler once, however many tasks there are.
    uint32_t workers = std::min(tasks, m_workerCount);
    // The pass must be set up before the first Start, since a started worker may draw a task from
    // it immediately. With 8 tasks and 16 workers, only the first 8 workers are woken.
    m_pass.Begin(tasks, workers);
    for (uint32_t worker = 0; worker < workers; ++worker)
        m_workers[worker]->Start(mode, &m_pass);
    // Blocking here lets the one m_pass serve every pass, and lets callers change m_frame as soon
    // as HandOut returns.
    m_pass.WaitForEnd();
}

// Shrinks a 1920 source to 1440 in the scratch memory, in chunks of lines with the count rounded
// up so that a short last chunk is included. The source pointer and pitch may be switched only
// after the pass, as the workers read the original picture until then.
void Mpeg2IFrameCodecCompression::RunSqueeze()
{
    constexpr uint32_t chunk = CompressionThread::kSqueezeChunkLines;
    HandOut((m_frame.ulActiveLines + chunk - 1) / chunk, CompressionThread::kModeSqueeze);
    m_frame.pucSource = reinterpret_cast<uint8_t*>(m_scratch.get());
    m_frame.ulSourcePitch = CompressionThread::kSqueezedPitch;
}

// Makes one complete encode of the frame. Profile, quantiser search and headers run on the
// scheduler thread through worker 0, then all workers share the tracks. D10 frames may come
// through here several times, so all state of a pass is set anew.
void Mpeg2IFrameCodecCompression::RunTracks()
{
    CompressionThread& first = *m_workers[0];
    first.SetProfile(m_frame.eCoded, m_frame.eSource, &m_frame, m_frame.ePolarity, kKvAspectRatioDefault);
    for (auto& worker : m_workers)
        worker->InitComp(&m_frame);
    if (m_frame.ulAlpha != 0)
        first.SearchQuantTableAlpha(&m_frame);
    else
        first.SearchQuantTable(&m_frame);
    // Captions are switched on only for frames without alpha, and this must be decided before
    // EncodeHeader runs.
    m_frame.ulCaption = m_frame.ulAlpha != 0 ? 0 : 1;
    first.EncodeHeader(&m_frame);
    m_frame.aulCaption[0] = m_frame.aulCaption[1] = 0xFFFFFFFFu;
    // One pass measures the tracks, codes them and then, where the frame allows, stitches it a part (the headers, a
    // row) per task: the workers that run out of tracks start on the next step rather than leave it to one thread.
    m_tracks.Reserve(m_frame.ulRows, m_frame.ulSegmentsPerRow * kMacroblocksPerSegment, m_frame.ulAlpha != 0 ? 12 : 8);
    // The counters start at zero for each pass; values left from an earlier encode of the same
    // frame would be added to.
    m_frame.ulTracksMeasured = 0;
    m_frame.ulBudgetsPlanned = 0;
    m_frame.ulEstimatedAcBits = 0;
    m_frame.ulCodedAcBits = 0;
    m_frame.ulTracksDone = 0;
    m_frame.ulStitch = kStitchUnplanned;
    // Three tasks per row (measure, code, stitch) and one for the headers: 68 rows make 3 x 68 + 1
    // = 205 tasks.
    HandOut(3 * m_frame.ulRows + 1, CompressionThread::kModeEncode);
    // The pass itself settles whether the stream is stitched in parts. If it was not, the whole
    // stream is merged here on one thread.
    if (m_frame.ulStitch == kStitchInParts)
        first.FinishParts(&m_frame);
    else
        first.MergeStream(&m_frame, false);
}

// Runs on the scheduler thread while both surfaces are locked: an optional squeeze, the encode,
// the size correction for D10, and finally the report of the size to the destination.
void Mpeg2IFrameCodecCompression::EncodeFrame()
{
    m_frame.ulAlpha = m_sourceDescription.surfaceFormat == kKvFormatYuv422Alpha ? 1 : 0;
    // A source that is already 1440 wide is read directly.
    if (m_frame.eCoded == kKvcRes1440x1080 && m_sourceDescription.width == 1920)
        RunSqueeze();
    RunTracks();
    if (m_frame.ulProxy != 0)
        m_options.bitRate = m_frame.options.bitRate; // the rate the proxy declared in its headers

    uint32_t size = m_frame.ulProduced;
    if (m_frame.options.compressionType == kKvFormatD10) {
        // Re-encode with a growing budget cut until the frame fits its constant size; a bounded number of times.
        int64_t remaining = int64_t(m_frame.ulBytesPerFrame) - int64_t(m_frame.ulProduced);
        for (uint32_t attempt = 0; remaining < 0 && attempt < kMaxD10Reencodes; ++attempt) {
            // The first three attempts add the overshoot to the cut, later ones double it. With a
            // budget of 250000 and 251000 bytes produced, remaining is -1000 and the cut goes from
            // 10000 to 11000.
            m_frame.lD10Cut = attempt < 3 ? m_frame.lD10Cut - remaining : 2 * m_frame.lD10Cut;
            RunTracks();
            remaining = int64_t(m_frame.ulBytesPerFrame) - int64_t(m_frame.ulProduced);
        }
        if (remaining < 0) {
            std::fprintf(stderr, "Mpeg2IFrameCodecCompression::_schedulerThread - D10 frame cut to its constant size\n");
            // When the attempts run out, the tracks already coded are merged once more with the
            // flag that cuts the frame to size.
            m_workers[0]->MergeStream(&m_frame, true);
        }
        // The length is an unsigned difference, so ulProduced must not be above the budget at this
        // point. The zero bytes fill the frame up to its constant size.
        std::memset(m_frame.pucDestination + m_frame.ulProduced, 0, m_frame.ulBytesPerFrame - m_frame.ulProduced);
        size = m_frame.ulBytesPerFrame;
    }
    // D10 reports its full budget, padding included, and other types the bytes produced.
    KvResult result = m_destination->ChangeUserBufferDataSize(size);
    if (result != KV_NOERROR)
        std::fprintf(stderr, "D10 ChangeUserBufferDataSize failed.  Error = 0x%x", result);
}

} // namespace com_velnor_kdt_SDK

// Only a failed allocation becomes null; any other exception passes on to the caller.
IKvCodecCompressionInterface* createCompressionCodec()
{
    try {
        return new com_velnor_kdt_SDK::Mpeg2IFrameCodecCompression();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
