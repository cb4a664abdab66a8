// Encoder worker: thread, workspaces, frame set-up, header part, track coding and the final stitch.
#include "CompressionThread.h"

#include "Mpeg2Bitstream.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace com_velnor_kdt_SDK {

namespace {

// Bits the header part of a frame can take at most (three user data records of a 1088-line picture included).
constexpr size_t kMaxHeaderBytes = 4096;

// Forgets any bits the writer still held and points it at an empty range. Coding does this before
// each piece, so a piece must have been flushed before its writer is used again.
void ResetWriter(SHuffWsp* w, uint8_t* start, uint8_t* end)
{
    *w = SHuffWsp{};
    w->pucStart = w->pucWrite = start;
    w->pucEnd = end;
}

// A length is stored low byte first in 20 bits, under a high nibble of F: 70000 (0x11170) becomes
// 70 11 F1. For a proxy the third byte is fixed, which leaves 16 bits of length.
void PutSliceIndexEntry(uint8_t* entry, uint32_t bytes, bool proxy)
{
    entry[0] = static_cast<uint8_t>(bytes);
    entry[1] = static_cast<uint8_t>(bytes >> 8);
    entry[2] = proxy ? 0xF0 : static_cast<uint8_t>(0xF0 | ((bytes >> 16) & 0x0F));
}

void PutAlphaIndexEntry(uint8_t* entry, uint32_t bytes)
{
    entry[0] = static_cast<uint8_t>(bytes);
    entry[1] = static_cast<uint8_t>(bytes >> 8);
}

// Copies one piece into the destination unless it would pass `limitBytes`; false when it did not fit.
bool AppendPiece(SHuffWsp* destination, const SHuffBlock& piece, uint64_t limitBytes)
{
    if (piece.pucStart == nullptr)
        return false; // the worker had no room left for it
    uint64_t position = CHuffmanEncode::BitPosition(destination);
    // Bits needed to reach the next byte boundary, where a slice has to start: 3 at position 13,
    // none at position 16.
    uint64_t padding = HuffBlockKind(piece) == kHuffBlockKindSliceStart ? (8 - position % 8) % 8 : 0;
    // Tested before anything is written, so a piece that does not fit leaves the destination as it
    // was.
    if (position + padding + HuffBlockLength(piece) > limitBytes * 8)
        return false;
    CHuffmanEncode::CopyBits(destination, &piece);
    return true;
}

// Ends a row (or the header part) at a byte boundary and returns its length; a part of exactly 256 bytes gets one
// more zero byte, since no slice index entry may hold 256.
bool CloseRow(SHuffWsp* destination, uint32_t rowStart, uint64_t limitBytes, uint32_t* length)
{
    CHuffmanEncode::AlignBits(destination);
    *length = CHuffmanEncode::BitPosition(destination) / 8 - rowStart;
    if (*length == 256) {
        // Only the added byte needs a test. AppendPiece kept the bits within the limit, and since
        // the limit is a whole number of bytes, aligning cannot pass it.
        if (rowStart + 257ull > limitBytes)
            return false;
        CHuffmanEncode::WriteBits(destination, 0, 8);
        *length = 257;
    }
    return true;
}

// The pieces of part 0 (the headers) or of part r + 1 (row r).
const SHuffBlock* PartPieces(const stCompInfo* frame, uint32_t part, uint32_t* count)
{
    // Entry 0 is the header piece, so rows start at entry 1: with 120 columns, part 3 (row 2)
    // covers entries 241 to 360.
    uint32_t columns = frame->ulSegmentsPerRow * kMacroblocksPerSegment;
    *count = part == 0 ? 1 : columns;
    return part == 0 ? frame->pPictureTable : frame->pPictureTable + 1 + size_t(part - 1) * columns;
}

// Bits after appending pieces behind `bits`, slice starts at byte boundaries.
uint64_t AppendedBits(const SHuffBlock* pieces, uint32_t count, uint64_t bits)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (HuffBlockKind(pieces[i]) == kHuffBlockKindSliceStart)
            bits = (bits + 7) / 8 * 8;
        bits += HuffBlockLength(pieces[i]);
    }
    return bits;
}

// A D10 frame's size, all pieces back to back, for the check whether it must be coded again.
uint64_t D10MeasuredBytes(const stCompInfo* frame)
{
    // The sum is rounded up to bytes and then to 8-byte words, since a stitched frame ends on a
    // whole word: 1001 bits make 126 bytes and count as 128.
    uint32_t pieces = frame->ulRows * frame->ulSegmentsPerRow * kMacroblocksPerSegment + 1;
    return ((AppendedBits(frame->pPictureTable, pieces, 0) + 7) / 8 + 7) / 8 * 8;
}

} // namespace

// Takes the handles and workspaces this worker keeps for life and points them at its own m_blocks,
// so that unpacking writes where the transform reads. What depends on the frame is set later by
// SetProfile and InitComp.
CompressionThread::CompressionThread(uint32_t index, stCompInfo* frame, const SCompressionShared& shared)
    : m_index(index), m_frame(frame), m_shared(shared), m_blocks(std::make_unique<MacroblockStorage>()),
      m_trials(new TrialMacroblock[kTrialPositions * kMacroblocksPerSegment])
{
    CDctForward* dct = shared.pDctForward;
    dct->GetTechnoHandle(&m_dctHandle, kKvcTechnoLocalityShared);
    dct->AllocateWSpace(&m_dctWs);
    m_dctWs->pHandle = m_dctHandle;
    m_dctWs->pucLuma = m_blocks->luma;
    m_dctWs->pucChroma = m_blocks->chroma;
    m_dctWs->pucAlpha = m_blocks->alpha;
    m_dctWs->ulBlockCount = 8;

    shared.pEstimator->GetTechnoHandle(&m_estimatorHandle, kKvcTechnoLocalityShared);
    shared.pEstimator->AllocateWSpace(&m_estimatorWs, kMacroblocksPerSegment);
    m_estimatorWs->pHandle = m_estimatorHandle;

    shared.pHuffmanEncode->GetTechnoHandle(&m_vlcHandle, kKvcTechnoLocalityShared);
    // Five coding workspaces, one for each macroblock of a segment, share one handle, so setting
    // its table scale once serves all five.
    for (uint32_t k = 0; k < 5; ++k) {
        shared.pHuffmanEncode->AllocateWSpace(&m_vlcWs[k]);
        m_vlcWs[k]->pHandle = m_vlcHandle;
    }

    shared.pYuv422->GetTechnoHandle(&m_yuvHandle, kKvcYuvLinearInterpolationNone);
    m_unpack.pucLumaBlock = m_blocks->luma;
    m_unpack.pucChromaBlock = m_blocks->chroma;
    m_unpack.pucAlphaBlock = m_blocks->alpha;
    m_unpack.ulBlockWidth = m_unpack.ulBlockHeight = 16;
    m_unpack.pucTechnoHandle = m_yuvHandle;
    shared.pExpand->AllocateWSpace(&m_squeezeWs);

    m_sliceIndex.identifier = kUserDataSliceIndex;
    m_sliceIndex.fill = 1;
    m_alphaIndex.identifier = kUserDataAlphaIndex;
    m_alphaIndex.fill = 1;
    m_captions.identifier = kUserDataCaptions;
    m_captions.payloadLength = kCaptionPayloadBytes;
    m_captions.fill = 1;

    // Created last, because the thread may run at once and uses the members set above.
    m_thread.Create(this, &CompressionThread::_encoderThread);
}

CompressionThread::~CompressionThread()
{
    // The flag is set before the event, so the woken thread finds it and returns without touching
    // a pass. The join comes before the releases because the thread may still be using the
    // workspaces, and each workspace goes before the handle it points to.
    m_stop = true;
    m_start.setEvent();
    m_thread.Join();
    m_shared.pExpand->ReleaseWSpace(m_squeezeWs);
    m_shared.pYuv422->ReleaseTechnoHandle(m_yuvHandle, kKvcYuvLinearInterpolationNone);
    for (SMpeg2HuffEncWsp* vlc : m_vlcWs)
        m_shared.pHuffmanEncode->ReleaseWSpace(vlc);
    m_shared.pHuffmanEncode->ReleaseTechnoHandle(m_vlcHandle);
    m_shared.pEstimator->ReleaseWSpace(m_estimatorWs);
    m_shared.pEstimator->ReleaseTechnoHandle(m_estimatorHandle);
    m_shared.pDctForward->ReleaseWSpace(m_dctWs);
    m_shared.pDctForward->ReleaseTechnoHandle(m_dctHandle);
}

// Mode and pass are stored before the event that lets the worker read them. RunTask reads the mode
// again for each task, so Start must not be called while the worker is still in a pass, and the
// pass has to outlive the worker's Leave.
void CompressionThread::Start(Mode mode, VlnTaskPass* pass)
{
    m_mode = mode;
    m_pass = pass;
    m_start.setEvent();
}

void CompressionThread::_encoderThread()
{
    // A failure is only reported: the worker runs on whatever processor it is given.
    if (!setThreadAffinity(m_index))
        std::fprintf(stderr, "CompressionThread::_encoderThread - Failed to set thread affinity\n");
    for (;;) {
        waitForSingleEvent(&m_start, kVlnInfinite);
        // Reset before the work rather than after it, so that an event set in the meantime is not
        // lost.
        m_start.resetEvent();
        if (m_stop)
            return;
        for (uint32_t task = 0; m_pass->Take(&task);)
            RunTask(task);
        m_pass->Leave();
    }
}

// Outside squeeze mode one numbering covers three stages: with 68 rows, tasks 0 to 67 measure, 68
// to 135 code and 136 to 204 stitch the headers and the rows. Coding and stitching block until the
// stage before is complete, so tasks must be handed out in rising order, or workers could wait for
// work that nobody has taken.
void CompressionThread::RunTask(uint32_t task)
{
    if (m_mode == kModeSqueeze)
        ScaleDown(task);
    else if (task < m_frame->ulRows)
        MeasureTrackTask(task);
    else if (task < 2 * m_frame->ulRows)
        CodeTrackTask(task - m_frame->ulRows);
    else
        StitchPartWhenPlanned(task - 2 * m_frame->ulRows);
}

void CompressionThread::MeasureTrackTask(uint32_t track)
{
    m_track = track;
    if (m_alpha)
        MeasureTrack<true>(false);
    else
        MeasureTrack<false>(false);
    // The worker that measures the last track shares the budget out, so that no worker has to be woken for it.
    if (m_frame->ulTracksMeasured.fetch_add(1, std::memory_order_acq_rel) + 1 == m_frame->ulRows) {
        // The counter's acquire and release order makes the measurements of the other workers
        // visible here before they are summed.
        PlanTrackBudgets(m_frame);
        // Stored after the shares are written, and paired with the acquiring wait in
        // CodeTrackTask, so a worker that sees 1 also sees its track's budget.
        m_frame->ulBudgetsPlanned.store(1, std::memory_order_release);
        m_frame->ulBudgetsPlanned.notify_all();
    }
}

// Picks the track's codes, writes its macroblocks into this worker's stream buffer and books how
// far the result missed the budget and the estimate, for the tracks that follow.
void CompressionThread::CodeTrackTask(uint32_t track)
{
    m_frame->ulBudgetsPlanned.wait(0, std::memory_order_acquire);
    m_track = track;
    STrackMeasure& measure = m_frame->pTracks->Measure(track);
    uint32_t estimated = ChooseTrackCodes(&measure);
    uint32_t bits = m_alpha ? CodeTrackMacroblocks<true>(measure) : CodeTrackMacroblocks<false>(measure);
    // A track with a share of 50000 that took 52000 bits adds 2000, which this worker's next track
    // has to save. A track that stayed below its share leaves a credit.
    m_bitDebt += int64_t(bits) - measure.ulBudget;
    m_frame->ulEstimatedAcBits.fetch_add(estimated, std::memory_order_relaxed);
    // Fixed bits are left out, since the estimate holds AC bits alone. The test keeps the unsigned
    // difference from wrapping when a track came out smaller than its fixed bits, as it can when
    // macroblocks were dropped.
    m_frame->ulCodedAcBits.fetch_add(bits > measure.ulFixed ? bits - measure.ulFixed : 0, std::memory_order_relaxed);
    // The worker that codes the last track plans the stitch, so that no worker has to be woken for it.
    if (m_frame->ulTracksDone.fetch_add(1, std::memory_order_acq_rel) + 1 == m_frame->ulRows) {
        // PlanParts fills pulPartStarts before this store, and the release makes the table visible
        // to the workers waiting to stitch.
        m_frame->ulStitch.store(PlanParts(m_frame) ? kStitchInParts : kStitchWhole, std::memory_order_release);
        m_frame->ulStitch.notify_all();
    }
}

void CompressionThread::StitchPartWhenPlanned(uint32_t part)
{
    m_frame->ulStitch.wait(kStitchUnplanned, std::memory_order_acquire);
    // When the plan is kStitchWhole the part tasks end here with nothing done, and the frame is
    // left to MergeStream.
    if (m_frame->ulStitch.load(std::memory_order_acquire) == kStitchInParts)
        StitchPart(part);
}

// Each task scales its own band of lines into the scratch picture that the workers share. The
// chunk must begin inside the active lines, or the unsigned count of the last, shorter band would
// wrap.
KvResult CompressionThread::ScaleDown(uint32_t chunk)
{
    SYuvSdHdWSpace* band = m_squeezeWs;
    band->pucSrc0 = m_frame->pucSource;
    band->pucSrc1 = nullptr;
    band->pucDst0 = m_shared.pucScratch1;
    band->pucDst1 = nullptr;
    band->ulSrcWidth = 1920;
    band->ulSrcLines = m_frame->ulActiveLines;
    band->ulStart = chunk * kSqueezeChunkLines;
    band->ulCount = std::min(kSqueezeChunkLines, m_frame->ulActiveLines - band->ulStart);
    band->ulSrcPitch = m_frame->ulSourcePitch;
    band->ulDstPitch = kSqueezedPitch;
    band->ul2vuyOrder = 1;
    return m_shared.pExpand->YuvExpand_1920_x_1080i_To_1440_x_1080i_16_9_yuyv(band);
}

// Example for 1920 x 1080: the first pass makes 960 x 540 at a pitch of 1920 bytes, the second 480
// x 270 at a pitch of 960.
void CompressionThread::ProxyScale(stCompInfo* frame, uint32_t width, uint32_t height)
{
    // Two 2 x 2 averages, each field on its own: full size into the first scratch entry at half size,
    // then into the second at quarter size.
    struct Pass {
        const uint8_t* source;
        uint32_t sourcePitch;
        uint8_t* destination;
        uint32_t destinationPitch;
        uint32_t width;
        uint32_t lines;
    };
    const Pass passes[2] = {
        {frame->pucSource, frame->ulSourcePitch, m_shared.pucScratch1, width, width, height},
        {m_shared.pucScratch1, width, m_shared.pucScratch2, width / 2, width / 2, height / 2},
    };
    for (const Pass& pass : passes) {
        for (uint32_t field = 0; field < 2; ++field) {
            stYuyvScale scale{};
            // A field starts on its own line and then steps over two, so lines of different fields
            // are not averaged together.
            scale.pucSrc = pass.source + size_t(field) * pass.sourcePitch;
            scale.pucDst = pass.destination + size_t(field) * pass.destinationPitch;
            scale.ulSrcPitch = 2 * pass.sourcePitch;
            scale.ulDstPitch = 2 * pass.destinationPitch;
            scale.ulGroupSkip = 2 * pass.sourcePitch;
            scale.ulChunks = pass.width / 16;
            scale.ulRemaining = pass.lines / 2;
            scale.ulGroupLines = 1;
            scale.ulGroupDecrement = 1;
            scale.ul2vuyOrder = 1;
            m_shared.pPlanar->YuyvScaleAvg2x2(&scale);
        }
    }
    // From here on the frame describes the small picture, so the code that follows needs no case
    // for proxies. Anyone who sets up the same frame again must first restore the full source, or
    // the small picture would be scaled once more.
    frame->pucSource = m_shared.pucScratch2;
    frame->ulSourcePitch = width / 2;
    frame->ulActiveLines = height / 4;
}

// Derives the frame's geometry, DC constants, headers and segment budget. It comes before
// InitComp, which reads the budget and source set here. The header records belong to this object,
// so EncodeHeader and the final stitch must be called on the same worker.
KvResult CompressionThread::SetProfile(EKvcResolution coded, EKvcResolution source, stCompInfo* frame, EKvPolarity polarity,
                                       EKvAspectRatio aspect)
{
    const SMpeg2ResolutionLayout* layout = Mpeg2ResolutionLayout(coded);
    uint32_t bitRate = frame->options.bitRate;
    frame->ulBytesPerPixel = frame->ulAlpha != 0 ? 3 : 2;
    frame->ePolarity = polarity;
    if (source == kKvcRes480x270)
        ProxyScale(frame, 1920, 1080);
    else if (source == kKvcRes320x180)
        ProxyScale(frame, 1280, 720);

    uint32_t precision = frame->ulDcPrecisionIndex;
    // A precision index of 0 gives a multiplier of 64 and a shift of 7; an index of 2 gives 16 and
    // 5.
    frame->ulDcMultiplier = 8u << (3 - precision);
    frame->ulDcShift = 7 - precision;
    frame->ulSegmentsPerRow = layout->segments;
    frame->ulRows = layout->rows;

    // A lambda because a proxy needs the headers a second time, once its bit rate is known.
    auto setHeaders = [&](uint32_t rate) {
        uint32_t alphaLength = 0;
        m_seqHeader.frameRateCode = frame->options.frameRateCode;
        m_seqHeader.bitRate = m_seqExt.bitRate = rate;
        m_picCodExt.alternateScan = frame->ulScanIndex;
        m_picCodExt.intraDcPrecision = precision;
        CHuffmanEncode::Mpeg2SetProfile(&m_seqHeader, &m_seqExt, &m_dispExt, &m_gop, &m_picHeader, &m_picCodExt, &m_sliceIndex,
                                        coded, polarity, aspect, &alphaLength);
        m_alphaIndex.payloadLength = alphaLength;
    };
    setHeaders(bitRate);

    uint64_t rows = frame->ulRows, segments = frame->ulSegmentsPerRow, fps = frame->ulFramesPerSecond;
    // Bits a second that are not available to macroblocks. With 68 rows, 24 segments, 25 frames
    // and 50000000 bits a second, the overhead is 286 * 8 * 25 = 57200 and a segment gets 49942800
    // / 40800 = 1224 bits.
    uint64_t overhead = (rows * 2 + 150) * 8 * fps;
    if (frame->options.compressionType == kKvFormatD10)
        overhead += (rows * 44 + static_cast<uint64_t>(frame->lD10Cut)) * 8 * fps;
    // A budget cut beyond the bit rate leaves no bits rather than wrapping round to a huge budget.
    frame->ulSegmentBudget = bitRate > overhead ? static_cast<uint32_t>((bitRate - overhead) / (segments * rows * fps)) : 0;
    // A proxy works the other way round: the segment budget is fixed and the declared rate follows
    // from it. With 17 rows of 6 segments at 25 frames a second, 36800 bits of overhead and
    // 6630000 for segments give 6666800.
    if (frame->ulProxy != 0) {
        frame->ulSegmentBudget = 2600;
        uint32_t declared = static_cast<uint32_t>(overhead + segments * rows * 2600 * fps);
        frame->options.bitRate = declared;
        setHeaders(declared);
    }

    // After the scaling above, since the shuffle is given the source pointer and pitch as they now
    // stand. A macroblock is 32 bytes wide in the source, or 48 with alpha.
    m_shared.pShuffle->SetBuffer(coded, source, frame->ulFrameCoding, frame->pucSource, nullptr, 16 * frame->ulBytesPerPixel,
                                 frame->ulSourcePitch);
    m_shared.pDctForward->SetZigZagScan(frame->ulScanIndex);
    return KV_NOERROR;
}

// Grows the buffer but does not shrink it. Growing drops the old contents, and the pieces in the
// frame's tables point into this buffer, so it must not happen between coding and stitching.
void CompressionThread::EnsureStreamBuffer(size_t bytes)
{
    size_t words = (bytes + 7) / 8;
    if (m_streamWords < words) {
        m_streamBuffer.reset(new uint64_t[words]);
        m_streamWords = words;
    }
}

// Prepares this worker for one frame, before its first task of that frame. The source pointer and
// the budget must be final by then.
KvResult CompressionThread::InitComp(stCompInfo* frame)
{
    m_d10 = frame->options.compressionType == kKvFormatD10;
    m_alpha = frame->ulAlpha != 0;

    // Room for the whole frame twice over in one worker, and for a track of worst-case macroblocks.
    uint64_t segments = uint64_t(frame->ulSegmentsPerRow) * frame->ulRows;
    uint64_t frameBytes = std::max<uint64_t>(frame->ulBytesPerFrame, segments * frame->ulSegmentBudget / 8);
    EnsureStreamBuffer(2 * frameBytes + 5 * frame->ulSegmentsPerRow * size_t(CHuffmanEncode::kMaxMacroblockBytes) + kMaxHeaderBytes);
    // Reuses the buffer from its start, so the previous frame's pieces must have been stitched by
    // now.
    m_writePosition = reinterpret_cast<uint8_t*>(m_streamBuffer.get());

    m_unpack.pucSrcField0 = frame->pucSource;
    m_unpack.pucSrcField1 = nullptr;
    m_unpack.ulSrcPitch = frame->ulSourcePitch;
    m_unpack.ul2vuyOrder = 1;

    uint32_t precision = frame->ulDcPrecisionIndex;
    for (SMpeg2HuffEncWsp* vlc : m_vlcWs) {
        // Half of what the shift divides by, so DC values are rounded: a precision index of 0 adds
        // 64 before a shift by 7.
        vlc->ulDcRound = 1u << (6 - precision);
        vlc->ulDcShift = 7 - precision;
        vlc->ulFrameDct = frame->ePolarity == kKvPolarityProgressiveFrame ? 1 : 0;
    }
    SHuffEstMpeg2Wsp* est = m_estimatorWs;
    est->ulBudget = frame->ulSegmentBudget;
    CHuffmanEstimator::ClearEntropy(est);
    est->ulGroups = m_alpha ? 3 : 2;
    est->ulDcRound = 1u << (6 - precision);
    est->ulDcShift = 7 - precision;
    est->ulLastBits = 0;
    est->ulDirect = 0;
    // Debts are settled within a frame; what the last one overspent does not burden this one.
    m_bitDebt = 0;
    // Four luma and four chroma blocks, plus four of alpha.
    m_dctWs->ulBlockCount = m_alpha ? 12 : 8;
    return KV_NOERROR;
}

// Writes the header piece at the start of the stream buffer. It must follow InitComp, which sets
// the write position back, and the matrix search, whose result goes into the sequence header, and
// it must precede this worker's first coded track, which would otherwise be overwritten.
KvResult CompressionThread::EncodeHeader(stCompInfo* frame)
{
    SHuffWsp w;
    uint8_t* start = reinterpret_cast<uint8_t*>(m_streamBuffer.get());
    ResetWriter(&w, start, start + m_streamWords * 8);
    m_seqHeader.tableScale = frame->ulTableScale;
    m_seqHeader.loadIntraMatrix = 1;
    m_seqHeader.intraMatrix = frame->pucMatrix;
    CHuffmanEncode::Mpeg2SeqHeader(&m_seqHeader, &w);
    CHuffmanEncode::Mpeg2SeqExtension(&m_seqExt, &w);
    // The row lengths are not known yet: the record takes up its space here, and the stitch fills
    // in the entries at payloadOffset.
    CHuffmanEncode::Mpeg2UserData(&m_sliceIndex, &w);
    if (frame->ulAlpha != 0)
        CHuffmanEncode::Mpeg2UserData(&m_alphaIndex, &w);
    if (frame->ulCaption != 0)
        CHuffmanEncode::Mpeg2UserData(&m_captions, &w);
    CHuffmanEncode::Mpeg2SeqDispExtension(&m_dispExt, &w);
    CHuffmanEncode::Mpeg2GopHeader(&m_gop, &w);
    CHuffmanEncode::Mpeg2PicHeader(&m_picHeader, &w);
    CHuffmanEncode::Mpeg2PicCodExtension(&m_picCodExt, &w);
    CHuffmanEncode::FlushAndMoveto64Align(&w, &frame->pPictureTable[0]);
    // The worker's macroblocks follow the headers in the same buffer.
    m_writePosition = w.pucWrite;
    return KV_NOERROR;
}

// Unpacks macroblock k of the current segment into m_blocks and settles its DCT type, which
// TransformLoaded then relies on. The ten-bit choice has no effect when there is alpha.
template <bool kAlpha>
void CompressionThread::LoadMacroblock(uint32_t k, bool tenBit)
{
    const SMBlockWsp& e = m_entries[k];
    m_unpack.lSrcOffset0 = e.lOffset0;
    m_unpack.lSrcOffset1 = e.lOffset1;
    m_unpack.ulSrcLimit0 = e.ulFieldSize0;
    m_unpack.ulSrcLimit1 = e.ulFieldSize1;
    if (kAlpha)
        m_shared.pYuv422->ConvertYuvAlphaLinearToYuv(&m_unpack);
    else if (tenBit)
        m_shared.pYuv422->ConvertD10YuvLinearToYuv(&m_unpack);
    else
        m_shared.pYuv422->ConvertYuvLinearToYuv(&m_unpack);
    // The next macroblock's lines are fetched while this one is transformed, and this position's lines two
    // segments on (the cache line after the one just read) while the segment goes on: half of those lines at an
    // even segment and the other half at the odd one, which shares their cache lines, so that no macroblock asks
    // for sixteen lines from memory at once and waits for the fill buffers.
    const uint32_t parity = (e.ulSegment + (k == 4 ? 1 : 0)) & 1;
    // After macroblock 4 the next one belongs to the following segment, hence the shifted parity:
    // in segment 6, macroblocks 0 to 3 fetch the even lines ahead and macroblock 4 the odd ones.
    for (uint32_t j = 0; j < 16; ++j) {
        const char* line = reinterpret_cast<const char*>(e.apucNextLines[j]);
        _mm_prefetch(line, _MM_HINT_T0);
        if ((j & 1) == parity)
            _mm_prefetch(line + 64, _MM_HINT_T0);
    }
    SFDctMpeg2WSpace* dct = m_dctWs;
    if (m_frame->ulProgressive == 0) {
        dct->pucSrc = m_blocks->luma;
        dct->ulStride = 16;
        m_shared.pDctForward->FDctMode(dct);
    } else {
        // Progressive frames skip the comparison of field and frame DCT and take type 0.
        dct->ulDctType = 0;
    }
}

// Transforms what m_blocks holds into the caller's arrays and fills the estimator's record for
// position k. The record keeps a pointer to the coefficients, so they must stay in place until the
// estimator has run over the segment.
template <bool kAlpha>
void CompressionThread::TransformLoaded(uint32_t k, int16_t* coefficients, uint8_t* signs, bool sliceStart)
{
    SFDctMpeg2WSpace* dct = m_dctWs;
    dct->psCoef = dct->psScan = coefficients;
    dct->pucSign = signs;
    if (kAlpha)
        m_shared.pDctForward->FDctMacroBlockAlpha(dct);
    else
        m_shared.pDctForward->FDctMacroBlock(dct);

    SHuffMpeg2Ent* record = m_estimatorWs->ppRecords[k];
    std::memcpy(record->asBlockMax, dct->asBlockMax, sizeof(record->asBlockMax));
    record->psScan = coefficients;
    record->ulMinLumaMax = dct->ulMinLumaMax;
    // Inside a slice the address rises by one, so 0 is recorded. A macroblock that opens a slice
    // at column 24 records 24.
    record->ulAddrIncMinusOne = sliceStart ? m_entries[k].ulColumn : 0;
}

// The matrix search in CompressionRateControl.cpp uses these templates, whose bodies are visible
// only here; without the instantiations it would not link.
template void CompressionThread::LoadMacroblock<false>(uint32_t, bool);
template void CompressionThread::LoadMacroblock<true>(uint32_t, bool);
template void CompressionThread::TransformLoaded<false>(uint32_t, int16_t*, uint8_t*, bool);
template void CompressionThread::TransformLoaded<true>(uint32_t, int16_t*, uint8_t*, bool);

// In the track's table the codes of one macroblock lie side by side and macroblocks are 32 entries
// apart. The result points into the measure, which has to outlive it.
SEstCodeChoice CompressionThread::TrackChoice(const STrackMeasure& measure) const
{
    return {&measure.ausBitTable[0][0], 1, 32, measure.aulMinLumaMax, 5 * m_frame->ulSegmentsPerRow,
            m_frame->ulTableScale};
}

uint32_t CompressionThread::ChooseTrackCodes(STrackMeasure* measure) const
{
    const uint32_t count = 5 * m_frame->ulSegmentsPerRow;
    // The track's share, less what this worker's earlier tracks of the frame took beyond theirs, in the estimator's
    // bits: scaled by how far the frame's tracks coded so far came from their estimates.
    int64_t allowance = int64_t(measure->ulBudget) - m_bitDebt - measure->ulFixed;
    // Other workers may add to these counters between the two loads. That is tolerable, as the
    // ratio only steers the allowance. Example: a share of 50000 less a debt of 2000 and 18000
    // fixed bits leaves 30000, and with 400000 bits estimated and 500000 coded it becomes 24000.
    uint64_t estimated = m_frame->ulEstimatedAcBits.load(std::memory_order_relaxed);
    uint64_t coded = m_frame->ulCodedAcBits.load(std::memory_order_relaxed);
    if (allowance > 0 && estimated != 0 && coded != 0)
        allowance = static_cast<int64_t>(static_cast<double>(allowance) * static_cast<double>(estimated)
                                         / static_cast<double>(coded));
    // Nothing is left for AC bits, so each macroblock gets the highest code, the cheapest. Column
    // c - 1 of the bit table belongs to code c.
    if (allowance <= 0) {
        const uint32_t highest = CHuffmanEstimator::HighestCode(m_frame->ulTableScale);
        uint32_t bits = 0;
        for (uint32_t mb = 0; mb < count; ++mb) {
            measure->aulCodes[mb] = highest;
            bits += measure->ausBitTable[mb][highest - 1];
        }
        return bits;
    }
    const auto bits = static_cast<uint32_t>(std::min<int64_t>(allowance, UINT32_MAX));
    return CHuffmanEstimator::ChooseCodes(TrackChoice(*measure), measure->aulAcBits, bits, measure->aulCodes);
}

// Transforms the macroblocks of m_track into the track store and tabulates the bits each would
// take at each code. Slots are numbered in the order of the shuffle's walk, which
// CodeTrackMacroblocks must repeat exactly to find the same macroblocks.
template <bool kAlpha>
void CompressionThread::MeasureTrack(bool tenBit)
{
    CompressionTrackStore* store = m_frame->pTracks;
    STrackMeasure& measure = store->Measure(m_track);
    SHuffEstMpeg2Wsp* est = m_estimatorWs;
    uint32_t fixed = 0;
    m_shared.pShuffle->SetTrack(m_track, 0, m_entries);
    for (uint32_t segment = 0; segment < m_frame->ulSegmentsPerRow; ++segment) {
        bool sliceStart = segment == 0 || m_d10; // outside D10 only the first segment of a track starts the slices
        for (uint32_t k = 0; k < 5; ++k) {
            const uint32_t slot = 5 * segment + k;
            LoadMacroblock<kAlpha>(k, tenBit);
            TransformLoaded<kAlpha>(k, store->Coefficients(m_track, slot), store->Signs(m_track, slot), sliceStart);
            measure.aulDctTypes[slot] = m_dctWs->ulDctType;
        }
        est->ulSliceStart = sliceStart ? 1 : 0;
        // Run once the five records of the segment are filled, since it measures them together.
        m_shared.pEstimator->MeasureSegment(est);
        fixed += est->ulFixedTotal;
        for (uint32_t k = 0; k < 5; ++k) {
            measure.aulMinLumaMax[5 * segment + k] = est->ppRecords[k]->ulMinLumaMax;
            // Turns the estimator's table round, from code by macroblock to macroblock by code,
            // the layout TrackChoice describes.
            for (uint32_t code = 0; code < 31; ++code)
                measure.ausBitTable[5 * segment + k][code] = est->ausBitTable[code][k];
        }
        m_shared.pShuffle->NextVidSegment(m_entries);
    }
    measure.ulFixed = fixed;
    // Needs the complete table; the sums it leaves are what PlanTrackBudgets adds up over the
    // tracks.
    CHuffmanEstimator::CommonCodeBits(TrackChoice(measure), measure.aulAcBits);
}

// Codes the stored coefficients with the chosen codes and returns the bits really used, alpha
// included. Pieces are written in shuffle order but entered in the tables by raster index, so the
// stitch can read them row by row.
template <bool kAlpha>
uint32_t CompressionThread::CodeTrackMacroblocks(const STrackMeasure& measure)
{
    stCompInfo* frame = m_frame;
    CompressionTrackStore* store = frame->pTracks;
    uint8_t* bufferEnd = reinterpret_cast<uint8_t*>(m_streamBuffer.get()) + m_streamWords * 8;
    uint32_t bits = 0;
    m_shared.pShuffle->SetTrack(m_track, 0, m_entries);
    for (uint32_t segment = 0; segment < frame->ulSegmentsPerRow; ++segment) {
        bool sliceStart = segment == 0 || m_d10;
        for (uint32_t k = 0; k < 5; ++k) {
            const SMBlockWsp& e = m_entries[k];
            const uint32_t slot = 5 * segment + k;
            // The track was measured long enough ago for its macroblocks to have left this processor's caches.
            if (slot + 1 < 5 * frame->ulSegmentsPerRow)
                store->Prefetch(m_track, slot + 1);
            SHuffBlock& picture = frame->pPictureTable[e.ulRasterIndex + 1];
            SHuffBlock& alpha = frame->pAlphaTable[e.ulRasterIndex + 1];
            SMpeg2HuffEncWsp* vlc = m_vlcWs[k];
            vlc->pusCoef = reinterpret_cast<uint16_t*>(store->Coefficients(m_track, slot));
            vlc->pucSign = store->Signs(m_track, slot);
            vlc->ulDctType = measure.aulDctTypes[slot];
            vlc->ulQuantCode = measure.aulCodes[slot];
            vlc->ulSliceStartCode = e.ulSliceStartCode;
            vlc->ulColumn = e.ulColumn;
            vlc->ulSliceStart = sliceStart ? 1 : 0;
            if (static_cast<size_t>(bufferEnd - m_writePosition) < CHuffmanEncode::kMaxMacroblockBytes) {
                // The null start marks the piece as missing, and AppendPiece ends the stitch
                // there. The loop goes on so that the remaining entries are marked too and do not
                // keep pointers from an earlier frame.
                frame->bStreamBufferFull = true;
                picture.pucStart = alpha.pucStart = nullptr;
                continue;
            }
            ResetWriter(&vlc->writer, m_writePosition, bufferEnd);
            m_shared.pHuffmanEncode->Mpeg2HuffEncoding(vlc);
            CHuffmanEncode::FlushAndMoveto8Align(&vlc->writer, &picture);
            bits += HuffBlockLength(picture);
            // The next piece begins behind this one, which stays in the buffer until the stitch
            // has copied it.
            m_writePosition = vlc->writer.pucWrite;
            if (kAlpha) {
                ResetWriter(&vlc->writer, m_writePosition, bufferEnd);
                m_shared.pHuffmanEncode->Mpeg2AlphaHuffEncoding(vlc);
                CHuffmanEncode::FlushAndMoveto8Align(&vlc->writer, &alpha);
                bits += HuffBlockLength(alpha);
                m_writePosition = vlc->writer.pucWrite;
            }
        }
        m_shared.pShuffle->NextVidSegment(m_entries);
    }
    return bits;
}

// Copies the pieces to the destination in raster order and fills in the index records. It also
// handles what the parts cannot: alpha, and frames that have to be cut.
KvResult CompressionThread::MergeStream(stCompInfo* frame, bool cutToFit)
{
    uint32_t rows = frame->ulRows;
    uint32_t columns = frame->ulSegmentsPerRow * kMacroblocksPerSegment;
    bool d10 = frame->options.compressionType == kKvFormatD10;
    const SHuffBlock* table = frame->pPictureTable;

    if (d10 && !cutToFit) {
        uint64_t bytes = D10MeasuredBytes(frame);
        // Nothing is written: a size above ulBytesPerFrame in ulProduced tells the caller that the
        // frame did not fit. With cutToFit set, the frame is written up to the limit instead.
        if (bytes > frame->ulBytesPerFrame) {
            frame->ulProduced = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
            return KV_NOERROR;
        }
    }

    uint8_t* destination = frame->pucDestination;
    uint64_t limit = d10 ? frame->ulBytesPerFrame : frame->ulDestinationCapacity;
    SHuffWsp out;
    ResetWriter(&out, destination, destination + limit);
    uint32_t headerBytes = 0;
    bool complete = AppendPiece(&out, table[0], limit) && CloseRow(&out, 0, limit, &headerBytes);
    bool proxy = frame->ulProxy != 0;
    // The header piece is copied to the very start of the destination, so offsets within it hold
    // there as well.
    uint8_t* sliceIndex = destination + m_sliceIndex.payloadOffset;
    if (complete)
        PutSliceIndexEntry(sliceIndex, headerBytes, proxy);

    for (uint32_t row = 0; row < rows && complete; ++row) {
        uint32_t rowStart = CHuffmanEncode::BitPosition(&out) / 8;
        for (uint32_t column = 0; column < columns && complete; ++column)
            complete = AppendPiece(&out, table[1 + row * columns + column], limit);
        uint32_t length = 0;
        complete = complete && CloseRow(&out, rowStart, limit, &length);
        // Entry 0 is the headers', so row r has entry r + 1, three bytes each. A row that was cut
        // gets no entry.
        if (complete)
            PutSliceIndexEntry(sliceIndex + 3 * (row + 1), length, proxy);
    }

    if (frame->ulAlpha != 0 && complete) {
        // Alpha has to leave the last 128 bytes of the destination free; a destination no larger
        // than that gets none. Alpha that does not fit is left out from that piece on, while the
        // picture before it stays whole.
        uint64_t alphaLimit = std::min<uint64_t>(limit, frame->ulDestinationCapacity > 128 ? frame->ulDestinationCapacity - 128 : 0);
        uint8_t* alphaIndex = destination + m_alphaIndex.payloadOffset;
        bool fits = true;
        for (uint32_t row = 0; row < rows && fits; ++row) {
            uint32_t rowStart = CHuffmanEncode::BitPosition(&out) / 8;
            for (uint32_t column = 0; column < columns && fits; ++column)
                fits = AppendPiece(&out, frame->pAlphaTable[1 + row * columns + column], alphaLimit);
            uint32_t length = 0;
            fits = fits && CloseRow(&out, rowStart, alphaLimit, &length);
            if (fits)
                PutAlphaIndexEntry(alphaIndex + 2 * row, length);
        }
    } else if (frame->ulCaption != 0 && headerBytes > 0) {
        // Written into the space EncodeHeader reserved, which exists in the destination only once
        // the header part was copied.
        WriteCaptions(frame);
    }

    SHuffBlock end{};
    CHuffmanEncode::FlushAndMoveto8Align(&out, &end);
    frame->ulProduced = static_cast<uint32_t>(std::min<uint64_t>(out.pucWrite - destination, limit));
    return KV_NOERROR;
}

// Three fixed bytes, then three for each field: a marker and the caption word, low byte first. A
// word of 0x8094 in the second field gives FD 94 80; a field without captions gets the marker F8
// or F9 and two bytes of FF.
void CompressionThread::WriteCaptions(const stCompInfo* frame) const
{
    uint8_t* captions = frame->pucDestination + m_captions.payloadOffset;
    captions[0] = 0x03;
    captions[1] = 0xE2;
    captions[2] = 0xFF;
    for (int field = 0; field < 2; ++field) {
        uint32_t word = frame->aulCaption[field];
        bool none = word == 0xFFFFFFFFu;
        captions[3 + 3 * field] = static_cast<uint8_t>((none ? 0xF8 : 0xFC) + field);
        captions[4 + 3 * field] = static_cast<uint8_t>(word);
        captions[5 + 3 * field] = static_cast<uint8_t>(word >> 8);
    }
}

// Works out where each part will begin, so that workers can stitch side by side without
// overlapping. It returns false when the frame has alpha, lacks pieces or would pass the limit,
// which leaves the frame to MergeStream.
bool CompressionThread::PlanParts(stCompInfo* frame) const
{
    bool d10 = frame->options.compressionType == kKvFormatD10;
    uint64_t limit = d10 ? frame->ulBytesPerFrame : frame->ulDestinationCapacity;
    uint32_t parts = frame->ulRows + 1;
    if (frame->ulAlpha != 0 || frame->bStreamBufferFull || parts > kMaxRowsPerFrame + 1 ||
        (d10 && D10MeasuredBytes(frame) > limit))
        return false;
    uint64_t start = 0;
    for (uint32_t part = 0; part < parts; ++part) {
        frame->pulPartStarts[part] = static_cast<uint32_t>(start);
        uint32_t count = 0;
        const SHuffBlock* pieces = PartPieces(frame, part, &count);
        // Counted from bit 0, because each part begins at a byte boundary whatever comes before
        // it.
        uint64_t bytes = (AppendedBits(pieces, count, 0) + 7) / 8;
        // Parts of 300, 256 and 1000 bytes start at 0, 300 and 557, and the frame ends at 1557.
        start += bytes == 256 ? 257 : bytes; // as CloseRow pads it
        if (start > limit)
            return false;
    }
    // The end is stored as one more start, so that the last part's length is a difference like the
    // others'.
    frame->pulPartStarts[parts] = static_cast<uint32_t>(start);
    return true;
}

// Runs at the same time as other parts, each within its own range of the destination. The fit was
// settled by PlanParts, so the pieces are copied without a test.
void CompressionThread::StitchPart(uint32_t part)
{
    // The part's writer ends where the next part begins, so that its last word stops there.
    uint8_t* start = m_frame->pucDestination + m_frame->pulPartStarts[part];
    uint32_t bytes = m_frame->pulPartStarts[part + 1] - m_frame->pulPartStarts[part];
    SHuffWsp out;
    ResetWriter(&out, start, start + bytes);
    uint32_t count = 0;
    const SHuffBlock* pieces = PartPieces(m_frame, part, &count);
    for (uint32_t i = 0; i < count; ++i)
        CHuffmanEncode::CopyBits(&out, &pieces[i]);
    uint32_t length = 0;
    // The result needs no check: a row of 256 bytes was planned as 257, so its extra byte fits
    // exactly. FinishParts takes the length from the starts.
    CloseRow(&out, 0, bytes, &length);
    CHuffmanEncode::FlushBits(&out);
}

// Must wait until all parts are stitched, because the index and the captions lie inside the header
// part, and the worker copying that part would overwrite them.
void CompressionThread::FinishParts(stCompInfo* frame) const
{
    uint8_t* destination = frame->pucDestination;
    const uint32_t* starts = frame->pulPartStarts;
    uint32_t parts = frame->ulRows + 1;
    bool proxy = frame->ulProxy != 0;
    for (uint32_t part = 0; part < parts; ++part)
        PutSliceIndexEntry(destination + m_sliceIndex.payloadOffset + 3 * part, starts[part + 1] - starts[part], proxy);
    if (frame->ulCaption != 0)
        WriteCaptions(frame);
    // The last word of the stitch is closed with zeros and the frame ends at a whole word, as MergeStream ends it.
    bool d10 = frame->options.compressionType == kKvFormatD10;
    uint64_t limit = d10 ? frame->ulBytesPerFrame : frame->ulDestinationCapacity;
    uint64_t end = starts[parts];
    // An end of 1001 clears 7 bytes and produces 1008. An end already at 1008 clears the next 8
    // bytes as far as the limit allows, but still produces 1008. PlanParts made sure that the end
    // is within the limit, so the length cannot wrap.
    std::memset(destination + end, 0, std::min(end / 8 * 8 + 8, limit) - end);
    frame->ulProduced = static_cast<uint32_t>(std::min((end + 7) / 8 * 8, limit));
}

} // namespace com_velnor_kdt_SDK
