// The decompression codec: checks the surfaces, parses a frame's headers and hands its rows to the workers.
#include "Mpeg2IFrameCodecDecompression.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "Inline_asm.h"
#include "Mpeg2Bitstream.h"
#include "SurfaceClass.h"
#include "VlnCpuDetection.h"

namespace com_velnor_kdt_SDK {

namespace {

// ParseHeaders gives ScanStartCode room for this many start codes; a frame whose first slice is
// not among them is refused as damaged.
constexpr uint32_t kMaxHeaderStartCodes = 24;
// Equals the 2vuy line of a 720-pixel picture: 23 pairs of macroblocks at 64 bytes each.
constexpr uint32_t kMinimumPitch = 1472;
constexpr uint32_t kConversionPitchSd = 1536;       // 720-pixel lines in the conversion buffer
constexpr uint32_t kConversionPitchProxy = 1024;    // 480-pixel proxy lines
// A 480x270 interlaced proxy has fields of 135 lines, which double to 960x270; at 1920 bytes a
// line that is 518400 bytes.
constexpr uint32_t kZoomFieldOffset = 518400;       // second zoomed proxy field in the staging buffer
constexpr uint32_t kBufferAlignment = 128;

bool IsAligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// Doubled so that both results stay whole numbers with one formula: 2vuy takes 2 bytes per pixel,
// the alpha layout 3 (24 bytes for 8 pixels).
uint32_t BytesPerPixelTimesTwo(uint32_t format) { return format == kKvFormatYuv422Alpha ? 6 : 4; }

// The lines the packers write: whole pairs of macroblocks (32 pixels) at the format's bytes per pixel.
uint32_t MinimumPitch(uint32_t width, uint32_t format)
{
    // 16 times the doubled size equals 32 pixels at the real size. For 720 pixels with alpha, (720
    // + 31) / 32 = 23 and 23 * 16 * 6 = 2208 bytes; 1920 pixels of 2vuy give 60 * 16 * 4 = 3840.
    return std::max(kMinimumPitch, (width + 31) / 32 * 16 * BytesPerPixelTimesTwo(format));
}

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A proxy is coded at half or a quarter of the nominal size in both directions. The nominal size
// comes from the source surface, the coded one from the sequence header.
bool IsProxyOf(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height)
{
    if (sourceWidth == 1920 && sourceHeight == 1080)
        return (width == 960 && height == 540) || (width == 480 && height == 270);
    if (sourceWidth == 1280 && sourceHeight == 720)
        return (width == 640 && height == 360) || (width == 320 && height == 180);
    return false;
}

// Where the 480- or 576-line picture of an SD stream lies, as the first coded line it starts at.
struct SdPicture {
    uint32_t streamLines;
    uint32_t firstLine;
    uint32_t lines;
};
constexpr SdPicture kSdPictures[] = {
    {480, 0, 480}, {486, 5, 480}, {512, 32, 480}, {576, 0, 576}, {608, 32, 576},
};

// SD size pairs decoded line for line: coded line c goes to destination line c - offset.
struct SdPair {
    uint32_t streamLines;
    uint32_t destinationLines;
    int32_t offset;
};
constexpr SdPair kSdPairs[] = {
    {480, 480, 0}, {480, 486, -5}, {486, 486, 0}, {512, 486, 27}, {512, 480, 32}, {576, 576, 0}, {608, 576, 32},
};

// Null means the pair cannot be decoded line for line. CheckSizePair uses that as its test,
// ChooseLayout to obtain the offset.
const SdPair* FindSdPair(uint32_t streamLines, uint32_t destinationLines)
{
    for (const SdPair& p : kSdPairs)
        if (p.streamLines == streamLines && p.destinationLines == destinationLines)
            return &p;
    return nullptr;
}

const SdPicture* FindSdPicture(uint32_t streamLines)
{
    for (const SdPicture& p : kSdPictures)
        if (p.streamLines == streamLines)
            return &p;
    return nullptr;
}

// The size pairs with a conversion, from the surfaces alone (the stream is checked against the source later).
KvResult CheckSizePair(uint32_t type, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh)
{
    // SD sources: a 720-pixel destination must be one of the listed line-for-line pairs, while an
    // HD destination needs 1080 lines and a source height with a known picture position.
    // ChooseLayout relies on the second rule when it looks that position up.
    if (sw <= 720) {
        if (sw != 720)
            return KV_ERROR_UNSUPPORTED_SOURCE_SIZE;
        if (dw == 720)
            return FindSdPair(sh, dh) ? KV_NOERROR : KV_ERROR_UNSUPPORTED_HEIGHT_PAIR;
        if (dw != 1920 && dw != 1440)
            return KV_ERROR_UNSUPPORTED_DESTINATION_SIZE;
        return dh == 1080 && FindSdPicture(sh) ? KV_NOERROR : KV_ERROR_UNSUPPORTED_HEIGHT_PAIR;
    }
    // For a proxy the source surface states the nominal HD size, so the pair is judged on that.
    // The size really coded is compared later, in ChooseLayout.
    if (type == kKvFormatMpeg2Proxy) {
        if (sw == 1920 && sh == 1080)
            return dw == 1920 || dw == 1440 ? (dh == 1080 ? KV_NOERROR : KV_ERROR_UNSUPPORTED_HEIGHT_PAIR)
                                            : KV_ERROR_UNSUPPORTED_WIDTH_PAIR;
        if (sw == 1280 && sh == 720)
            return dw == 1280 ? (dh == 720 ? KV_NOERROR : KV_ERROR_UNSUPPORTED_HEIGHT_PAIR)
                              : KV_ERROR_UNSUPPORTED_WIDTH_PAIR;
        return KV_ERROR_UNSUPPORTED_SOURCE_SIZE;
    }
    if (sh == 1080 && (sw == 1920 || sw == 1440)) {
        // Down-conversion accepts 576 and 486 lines but not 480, so an NTSC-height result is
        // placed inside a 486-line frame.
        if (dw == 720)
            return dh == 576 || dh == 486 ? KV_NOERROR : KV_ERROR_UNSUPPORTED_HEIGHT_PAIR;
        if (dw != 1920 && dw != 1440)
            return KV_ERROR_UNSUPPORTED_WIDTH_PAIR;
        return dh == 1080 ? KV_NOERROR : KV_ERROR_UNSUPPORTED_HEIGHT_PAIR;
    }
    // 720-line material has no size conversion apart from the proxy's zoom.
    if (sw == 1280 && sh == 720)
        return dw != 1280 ? KV_ERROR_UNSUPPORTED_WIDTH_PAIR
                          : (dh == 720 ? KV_NOERROR : KV_ERROR_UNSUPPORTED_HEIGHT_PAIR);
    return KV_ERROR_UNSUPPORTED_SOURCE_SIZE;
}

// Bands of `lines` source lines in steps of `step` lines, one band per worker.
void Band(uint32_t lines, uint32_t step, uint32_t worker, uint32_t workers, uint32_t* start, uint32_t* count)
{
    const uint32_t units = lines / step;
    const uint32_t first = worker * units / workers;
    const uint32_t last = (worker + 1) * units / workers;
    *start = first * step;
    *count = (last - first) * step;
}

} // namespace

// Starts the scheduler thread, then builds one parameter block, one start event and one thread per
// worker. The scheduler may run before the workers exist, because it first waits for m_startEvent,
// which decompressFrame or the destructor sets.
Mpeg2IFrameCodecDecompression::Mpeg2IFrameCodecDecompression()
{
    // At least one worker is made even if the detection reports no cores; with none, no row would
    // be decoded.
    m_workerCount = static_cast<uint32_t>(std::max(1, VlnCpuDetection::GetNbOfCores()));
    m_scheduler.Create(this, &Mpeg2IFrameCodecDecompression::_schedulerThread);
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        auto params = std::make_unique<DecompParams>();
        CHuffmanDecode::AllocateWSpace(&params->huffPicture);
        CHuffmanDecode::AllocateWSpace(&params->huffAlpha);
        CDctInverse::AllocateWSpace(&params->idctPicture);
        CDctInverse::AllocateWSpace(&params->idctAlpha);
        // Every transform workspace points at the same handle, so a single SetDequantization call
        // in DecodeFrame serves all workers, for picture and alpha alike.
        params->idctPicture->pHandle = params->idctAlpha->pHandle = m_idct.GetTechnoHandle();
        // The entropy decoder and the inverse transform of a plane use one shared array, owned by
        // the transform's workspace. The two workspaces therefore have to be kept and released
        // together.
        params->huffPicture->selector = params->idctPicture->aucKernelIndex;
        params->huffAlpha->selector = params->idctAlpha->aucKernelIndex;
        m_packer.AllocateWSpace(&params->pack);
        CYuvExpandYuyv::AllocateWSpace(&params->resample);
        CYuvExpandYuyv::AllocateWSpace(&params->expand);
        // Owned by this class: the destructor hands it to std::free before it releases the
        // workspace that holds the pointer.
        params->expand->pucStaging = static_cast<uint8_t*>(std::aligned_alloc(64, kExpandStagingBytes + 64));
        // The parameter block holds a bare pointer to its event, so ownership stays in this
        // vector. The event is a separate heap object and does not move when the vector grows.
        m_workerEvents.push_back(std::make_unique<VlnEvent>(true));
        params->startEvent = m_workerEvents.back().get();
        params->pass = &m_pass;
        m_params.push_back(std::move(params));
        // The thread keeps working through this raw pointer. Each block is its own heap object, so
        // later push_back calls on m_params leave its address unchanged.
        m_workers.push_back(
            std::make_unique<DecompressionThread>(m_params.back().get(), i, &m_idct, &m_packer, &m_resampler));
    }
}

// Tears down in order of dependence: workers first, since they hold pointers into the parameter
// blocks, then the scheduler, which wakes workers through those blocks, and last the workspaces
// themselves.
Mpeg2IFrameCodecDecompression::~Mpeg2IFrameCodecDecompression()
{
    m_workers.clear();
    // The flag has to be set before the event: the scheduler looks at m_stop as soon as it wakes,
    // and would otherwise start on a frame that does not exist.
    m_stop = true;
    m_startEvent.setEvent();
    m_scheduler.Join();
    for (auto& p : m_params) {
        CHuffmanDecode::ReleaseWSpace(p->huffPicture);
        CHuffmanDecode::ReleaseWSpace(p->huffAlpha);
        CDctInverse::ReleaseWSpace(p->idctPicture);
        CDctInverse::ReleaseWSpace(p->idctAlpha);
        m_packer.ReleaseWSpace(p->pack);
        std::free(p->expand->pucStaging);
        CYuvExpandYuyv::ReleaseWSpace(p->resample);
        CYuvExpandYuyv::ReleaseWSpace(p->expand);
    }
}

// On a null pointer or a scan mode out of range *out is left untouched; when memory runs out it is
// set to null.
KvResult Mpeg2IFrameCodecDecompression::createSurface(IKvSurface** out, EKvScanMode scanMode)
{
    if (out == nullptr)
        return KV_ERROR_NULL_POINTER;
    if (scanMode < kKvScanModeFirst || scanMode > kKvScanModeLast)
        return KV_ERROR_BAD_SCAN_MODE_OR_FACE;
    *out = new (std::nothrow) SurfaceClass(scanMode);
    return *out != nullptr ? KV_NOERROR : KV_ERROR_OUT_OF_MEMORY;
}

int32_t Mpeg2IFrameCodecDecompression::addRef() { return ++m_refCount; }

int32_t Mpeg2IFrameCodecDecompression::release()
{
    // The count is kept in a local variable because the member may no longer be read once the
    // object has deleted itself.
    const int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

// Reads both descriptions into members, which the later stages use on the scheduler thread, and
// returns the error of the first rule that fails. Nothing is locked yet, so each failure can
// simply return.
KvResult Mpeg2IFrameCodecDecompression::CheckSurfaces(IKvSurface* source, IKvSurface* destination)
{
    if (source == nullptr || destination == nullptr)
        return KV_ERROR_NULL_POINTER;
    SKvSurfaceDescription& s = m_sourceDescription;
    SKvSurfaceDescription& d = m_destinationDescription;
    s.size = d.size = sizeof(SKvSurfaceDescription);
    if (KvResult r = source->GetSurfaceDescription(&s); r != KV_NOERROR)
        return r;
    if (KvResult r = destination->GetSurfaceDescription(&d); r != KV_NOERROR)
        return r;
    // 1080 lines are coded as 68 macroblock rows, which is 1088 lines. Both spellings count as
    // 1080; ChooseLayout folds the stream's height the same way before comparing the two.
    m_sourceHeight = s.height == 1088 ? 1080 : s.height;

    if (d.memoryLocation != kKvMemoryLocationHost)
        return KV_ERROR_BAD_MEMORY_LOCATION;
    if (d.surfaceKind != kKvSurfaceKindDefault)
        return KV_ERROR_BAD_SURFACE_KIND;
    if (d.surfaceType != 1 && d.surfaceType != kKvSurfaceTypeUserBuffer)
        return KV_ERROR_BAD_SURFACE_TYPE;
    if (d.polarity != kKvPolarityInterlacedFrame && d.polarity != kKvPolarityProgressiveFrame)
        return KV_ERROR_BAD_POLARITY;
    if (d.faceCount != kKvFaceCountDefault)
        return KV_ERROR_BAD_FACE_COUNT;
    if (d.userFlag1 != 0)
        return KV_ERROR_USER_FLAG_SET;

    if (s.surfaceKind != kKvSurfaceKindDefault)
        return KV_ERROR_BAD_SURFACE_KIND;
    if (s.surfaceType != kKvSurfaceTypeUserBuffer)
        return KV_ERROR_BAD_SURFACE_TYPE;
    if (s.polarity != kKvPolarityInterlacedFrame && s.polarity != kKvPolarityProgressiveFrame)
        return KV_ERROR_BAD_POLARITY;
    // Used for proxies only: it decides whether ZoomProxy and Resample treat the picture as one
    // frame or as two fields.
    m_progressiveSource = s.polarity == kKvPolarityProgressiveFrame;
    if (s.faceCount != kKvFaceCountDefault)
        return KV_ERROR_BAD_FACE_COUNT;

    const uint32_t sh = m_sourceHeight;
    if (sh != 480 && sh != 486 && sh != 512 && sh != 576 && sh != 608 && sh != 720 && sh != 1080)
        return KV_ERROR_UNSUPPORTED_SOURCE_SIZE;
    const uint32_t type = s.surfaceFormat;
    if (type != kKvFormatMpeg2SdLegacy && type != kKvFormatMpeg2Sd && type != kKvFormatMpeg2Hd &&
        type != kKvFormatMpeg2SdAlpha && type != kKvFormatMpeg2HdAlpha && type != kKvFormatD10 &&
        type != kKvFormatMpeg2Proxy)
        return KV_ERROR_BAD_SURFACE_FORMAT;
    // These two formats decode to 2vuy only; the other accepted formats may also go to the alpha
    // layout.
    if ((type == kKvFormatMpeg2Sd || type == kKvFormatMpeg2Hd) && d.surfaceFormat != kKvFormat2vuy)
        return KV_ERROR_BAD_SURFACE_FORMAT;
    const bool hdType = type == kKvFormatMpeg2Hd || type == kKvFormatMpeg2HdAlpha || type == kKvFormatMpeg2Proxy;
    // Refuses an HD size with an SD format and the reverse. A mixed size such as 1920x576 matches
    // neither half and is turned away by CheckSizePair instead.
    if ((s.width > 720 && sh > 608 && !hdType) || (s.width <= 720 && sh <= 608 && hdType))
        return KV_ERROR_UNSUPPORTED_DESTINATION_SIZE;
    if (d.bitDepth != 8)
        return KV_ERROR_BAD_BIT_DEPTH;
    if (d.surfaceFormat != kKvFormat2vuy && d.surfaceFormat != kKvFormatYuv422Alpha)
        return KV_ERROR_BAD_SURFACE_FORMAT;
    if (KvResult r = CheckSizePair(type, s.width, sh, d.width, d.height); r != KV_NOERROR)
        return r;
    // The packers and the black fill store whole 16-byte units up to the next 32 pixels of every line.
    if (d.pitch < MinimumPitch(d.width, d.surfaceFormat) || d.pitch % 16 != 0)
        return KV_ERROR_BAD_PITCH;
    // The product is formed in 64 bits so that a large pitch cannot wrap round and pass as a small
    // one. The data must hold every line, and the buffer must hold the data.
    if (static_cast<uint64_t>(d.dataSize) < static_cast<uint64_t>(d.height) * d.pitch ||
        d.bufferSize < d.dataSize)
        return KV_ERROR_DESTINATION_TOO_SMALL;
    return KV_NOERROR;
}

// Runs one frame synchronously: it checks and locks on the caller's thread, wakes the scheduler
// and waits for its answer. The frame's state lives in members, so calls on one object must not
// overlap. Once the scheduler has been woken it does the unlocking; the early returns here undo
// their own locks.
KvResult Mpeg2IFrameCodecDecompression::decompressFrame(IKvSurface* source, IKvSurface* destination)
{
    if (KvResult r = CheckSurfaces(source, destination); r != KV_NOERROR)
        return r;
    m_sourceLock.size = m_destinationLock.size = sizeof(SKvLockSurfaceDescription);
    if (KvResult r = source->Lock(0, kKvFaceTypeDefault, &m_sourceLock); r != KV_NOERROR)
        return r;
    if (KvResult r = destination->Lock(0, kKvFaceTypeDefault, &m_destinationLock); r != KV_NOERROR) {
        source->Unlock(0, kKvFaceTypeDefault);
        return r;
    }
    if (m_sourceLock.buffer == nullptr || m_destinationLock.buffer == nullptr) {
        source->Unlock(0, kKvFaceTypeDefault);
        destination->Unlock(0, kKvFaceTypeDefault);
        return KV_ERROR_NULL_POINTER;
    }
    // Together with the pitch being a multiple of 16, this puts the start of every destination
    // line on a 16-byte boundary.
    if (!IsAligned(m_destinationLock.buffer)) {
        source->Unlock(0, kKvFaceTypeDefault);
        destination->Unlock(0, kKvFaceTypeDefault);
        return KV_ERROR_SOURCE_NOT_ALIGNED;
    }
    m_source = source;
    m_destination = destination;
    m_alphaOutput = m_destinationDescription.surfaceFormat == kKvFormatYuv422Alpha;
    // All that the scheduler reads must be stored before this call, as it may start at once.
    m_startEvent.setEvent();
    waitForSingleEvent(&m_doneEvent, kVlnInfinite);
    // Reset before the next frame, whose wait would otherwise end immediately with the old result.
    m_doneEvent.resetEvent();
    return m_frameResult;
}

// Tells whether the dequantisation tables must be rebuilt, and at the same time records the matrix
// as the current one, so a caller that gets true has to rebuild. Null stands for the default
// matrix. The sequence null, null, A, A, null gives true, false, true, false, true.
bool Mpeg2IFrameCodecDecompression::NeedToCallDequantization(const uint8_t* matrix)
{
    if (matrix == nullptr) {
        const bool need = !m_dequantisationValid || !m_lastMatrixDefault;
        m_lastMatrixDefault = true;
        m_dequantisationValid = true;
        return need;
    }
    // The order of the tests matters: m_lastIntraMatrix is compared only when it holds the matrix
    // of the previous call.
    const bool need = !m_dequantisationValid || m_lastMatrixDefault || std::memcmp(matrix, m_lastIntraMatrix, 64) != 0;
    std::memcpy(m_lastIntraMatrix, matrix, 64);
    m_lastMatrixDefault = false;
    m_dequantisationValid = true;
    return need;
}

void Mpeg2IFrameCodecDecompression::MakeBlackYuyv(uint8_t* address, uint32_t width, uint32_t lines, uint32_t pitch,
                                                  bool alpha) const
{
    // Common case: PaintUncoveredLines passes 0 whenever the picture reaches the top or the bottom
    // edge.
    if (lines == 0)
        return;
    if (alpha)
        MakeBlackYuyvAlpha_asm(address, width, lines, pitch);
    else
        MakeBlackYuyv_asm(address, width, lines, pitch);
}

// Loops over wait, decode, unlock and report. One start event stands for one frame, or for
// shutdown when m_stop is set.
void Mpeg2IFrameCodecDecompression::_schedulerThread()
{
    if (!setThreadPriority(31))
        std::fprintf(stderr, "Mpeg2IFrameCodecDecompression::_schedulerThread - Failed to set thread priority\n");
    for (;;) {
        waitForSingleEvent(&m_startEvent, kVlnInfinite);
        m_startEvent.resetEvent();
        // Tested before anything else because the destructor wakes the thread without having set
        // any surfaces.
        if (m_stop)
            return;
        // Buffers and row tables grow while a frame is decoded. Turning bad_alloc into a result
        // lets control reach the unlocking and the done event; without that the caller would wait
        // for ever.
        try {
            m_frameResult = DecodeFrame();
        } catch (const std::bad_alloc&) {
            m_frameResult = KV_ERROR_OUT_OF_MEMORY;
        }
        // Both surfaces are unlocked before the done event, so they are already free when
        // decompressFrame returns to its caller.
        m_source->Unlock(0, kKvFaceTypeDefault);
        m_destination->Unlock(0, kKvFaceTypeDefault);
        m_source = m_destination = nullptr;
        m_doneEvent.setEvent();
    }
}

// Each step rests on the one before: the layout needs the parsed sizes, and the row search needs
// the layout to know whether alpha is wanted. Errors up to that point return before a single
// output line is written; later damage still gives a picture, along with an error code.
KvResult Mpeg2IFrameCodecDecompression::DecodeFrame()
{
    const auto* data = static_cast<const uint8_t*>(m_sourceLock.buffer);
    // The caller may have set a data size beyond the buffer it described: read neither past one nor the other.
    const uint32_t size = std::min(m_sourceDescription.dataSize, m_sourceDescription.bufferSize);
    SMpeg2FrameHeaders headers{};
    if (KvResult r = ParseHeaders(data, size, &headers); r != KV_NOERROR)
        return r;
    if (KvResult r = ChooseLayout(headers); r != KV_NOERROR)
        return r;
    if (KvResult r = LocateRows(data, size, headers); r != KV_NOERROR)
        return r;
    const uint8_t* matrix = headers.haveIntraMatrix ? headers.intraMatrix : nullptr;
    // Done while no worker is running, because the tables behind the handle are shared by all of
    // them.
    if (NeedToCallDequantization(matrix))
        CDctInverse::SetDequantization(m_idct.GetTechnoHandle(), matrix, m_preScale);
    PrepareWorkers(headers);
    PaintUncoveredLines();
    // RunRows stands on the left so that the picture is decoded even when alpha rows are missing.
    bool complete = RunRows() && m_alphaComplete;
    // PostProcess also comes first here: a frame with damaged rows is still converted to the
    // destination size.
    complete = PostProcess() && complete;
    // Has to be last, as it reads the finished 2vuy picture, black bars included, and writes the
    // real destination.
    if (m_layout.finalAlphaPack)
        PackOpaqueAlpha();
    return complete ? KV_NOERROR : KV_ERROR_DAMAGED_STREAM;
}

// Walks the start codes up to the first slice, filling h from the headers it knows and skipping
// the rest. It then requires the headers a frame cannot do without and refuses coding tools the
// decoder lacks.
KvResult Mpeg2IFrameCodecDecompression::ParseHeaders(const uint8_t* data, uint32_t size, SMpeg2FrameHeaders* h)
{
    uint32_t offsets[kMaxHeaderStartCodes];
    // Goes in as the room in offsets and comes back as the number of codes found.
    uint32_t count = kMaxHeaderStartCodes;
    CHuffmanDecode::ScanStartCode(data, size, offsets, &count);
    uint32_t position = 0;
    bool sliceFound = false;
    for (uint32_t i = 0; i < count && !sliceFound; ++i) {
        // The offsets are distances, each counted from the previous start code, so they are added
        // up.
        position += offsets[i];
        const uint32_t next = i + 1 < count ? position + offsets[i + 1] : size;
        // Each parser reads only its own header: up to the next start code.
        SMpeg2HeaderReader reader{data + position, next - position, 0, false};
        const uint8_t code = data[position + 3];
        // An extension's kind is in the upper four bits of the byte after the start code. With no
        // such byte, 0 is used.
        const uint32_t extension = next - position > 4 ? data[position + 4] >> 4 : 0;
        switch (code) {
        case 0xB3:
            CHuffmanDecode::Mpeg2SeqHeader(h, &reader);
            break;
        case 0xB5:
            if (extension == kMpeg2SequenceExtensionId)
                CHuffmanDecode::Mpeg2SeqExtension(h, &reader);
            else if (extension == kMpeg2QuantMatrixExtensionId)
                CHuffmanDecode::Mpeg2QuantExtension(h, &reader);
            else if (extension == kMpeg2PictureCodingExtensionId)
                CHuffmanDecode::Mpeg2PicCodExtension(h, &reader);
            break;
        case 0x00:
            CHuffmanDecode::Mpeg2PictureHEader(h, &reader);
            break;
        case 0xB2: {
            // Four bytes of start code and four of identifier are needed; without this test the
            // payload length below would wrap round.
            if (next - position < 8)
                return KV_ERROR_DAMAGED_STREAM;
            const uint32_t identifier = ReadBigEndian32(data + position + 4);
            const uint32_t payload = next - position - 8;
            if (identifier == kUserDataSliceIndex || identifier == kUserDataSliceIndexOld) {
                CHuffmanDecode::Mpeg2UserData(&h->sliceIndex, &reader, payload,
                                              identifier == kUserDataSliceIndex ? 3 : 2);
                h->haveSliceIndex = true;
            } else if (identifier == kUserDataAlphaIndex) {
                CHuffmanDecode::Mpeg2UserData(&h->alphaIndex, &reader, payload, 2);
                h->haveAlphaIndex = true;
            } else if (identifier == kUserDataMacroblockWords) {
                // Only noted here; its presence makes the stream unsupported further down.
                h->haveMacroblockWords = true;
            }
            break;
        }
        case 0x01:
            // Slice code 1 is the top macroblock row. The header walk ends here, and both ways of
            // finding rows begin at this offset.
            h->firstSliceOffset = position;
            sliceFound = true;
            break;
        default:
            break;
        }
        if (reader.overrun)
            return KV_ERROR_DAMAGED_STREAM;
    }
    if (!sliceFound || !h->haveSequenceHeader || !h->havePictureHeader)
        return KV_ERROR_DAMAGED_STREAM;
    // MPEG-1, field pictures, non-intra pictures, other chroma formats and Table B.14 coefficients are not
    // read by this decoder: refuse them rather than decode them to garbage.
    if (!h->haveSequenceExtension || !h->havePictureCodingExtension || h->pictureCodingType != 1 ||
        h->chromaFormat != 2 || h->pictureStructure != 3 || h->intraVlcFormat != 1 || h->haveMacroblockWords ||
        h->horizontalSizeExtension != 0 || h->verticalSizeExtension != 0 || h->horizontalSize % 16 != 0)
        return KV_ERROR_UNSUPPORTED_STREAM;
    // std::find stops at the first zero entry, so any result other than the end means the matrix
    // holds a zero, which MPEG-2 forbids.
    if (h->haveIntraMatrix && std::find(h->intraMatrix, h->intraMatrix + 64, 0) != h->intraMatrix + 64)
        return KV_ERROR_DAMAGED_STREAM;
    return KV_NOERROR;
}

// Storage grows on demand and is kept between frames, so its old contents remain. The extra 128
// bytes leave room to move the start up to the boundary. A later, larger request on the same
// storage may move it and make earlier pointers invalid.
uint8_t* Mpeg2IFrameCodecDecompression::Buffer(std::vector<uint8_t>& storage, size_t bytes)
{
    if (storage.size() < bytes + kBufferAlignment)
        storage.resize(bytes + kBufferAlignment);
    return static_cast<uint8_t*>(AlignPointer(storage.data(), kBufferAlignment));
}

// Chooses the conversion and two picture areas: output, where the workers decode rows, and result,
// where the finished picture is put. They coincide for direct decoding, expansion and zoom; the
// resampling steps decode into a separate buffer first.
KvResult Mpeg2IFrameCodecDecompression::ChooseLayout(const SMpeg2FrameHeaders& h)
{
    const SKvSurfaceDescription& s = m_sourceDescription;
    const SKvSurfaceDescription& d = m_destinationDescription;
    const uint32_t streamLines = h.verticalSize == 1088 ? 1080 : h.verticalSize;
    const bool proxy = s.surfaceFormat == kKvFormatMpeg2Proxy;
    if (proxy ? !IsProxyOf(s.width, m_sourceHeight, h.horizontalSize, streamLines)
              : (h.horizontalSize != s.width || streamLines != m_sourceHeight))
        return KV_ERROR_UNSUPPORTED_SOURCE_SIZE;

    SDecodeLayout& l = m_layout;
    l = SDecodeLayout{};
    l.pictureLines = streamLines;
    l.outputLines = streamLines;
    // Everything but a plain decode into an alpha destination is produced in '2vuy' first.
    l.finalAlphaPack = false;
    l.result = static_cast<uint8_t*>(m_destinationLock.buffer);
    l.resultPitch = d.pitch;
    l.resultLines = d.height;
    l.resultFirstLine = 0;
    // Matters for down-conversion, where 1 selects the letterboxed picture height and other line
    // steps.
    m_aspect = h.aspectRatio == 2 ? 1 : 0;

    const bool sameWidth = h.horizontalSize == d.width;
    if (!proxy && sameWidth) {
        l.step = EDecodeStep::Direct;
        if (h.horizontalSize == 720) {
            const SdPair* pair = FindSdPair(streamLines, d.height);
            if (pair == nullptr)
                return KV_ERROR_UNSUPPORTED_HEIGHT_PAIR;
            l.lineOffset = pair->offset;
        } else if (streamLines != d.height) {
            return KV_ERROR_UNSUPPORTED_HEIGHT_PAIR;
        }
        l.output = l.result;
        l.outputPitch = d.pitch;
        l.outputLines = d.height;
        // The one path where rows are written straight into the alpha layout, and so the one path
        // on which coded alpha is decoded.
        l.alphaLayout = m_alphaOutput;
        return KV_NOERROR;
    }

    // Conversions work on 2vuy. For an alpha destination they fill a tightly pitched buffer, and
    // PackOpaqueAlpha copies it over at the end with full opacity.
    if (m_alphaOutput) {
        l.finalAlphaPack = true;
        l.result = Buffer(m_finalStorage, size_t{d.height} * 2 * d.width);
        l.resultPitch = 2 * d.width;
    }
    if (proxy) {
        // Going to 1440 is possible from the 480-pixel proxy only, at three times the width.
        if (d.width == 1440) {
            if (h.horizontalSize != 480)
                return KV_ERROR_UNSUPPORTED_WIDTH_PAIR;
            l.step = EDecodeStep::ProxyUpscale;
            l.output = Buffer(m_conversionStorage, size_t{streamLines} * kConversionPitchProxy);
            l.outputPitch = kConversionPitchProxy;
            return KV_NOERROR;
        }
        // 960 to 1920 and 640 to 1280 take one doubling; 480 to 1920 and 320 to 1280 take two. The
        // rows are decoded into the top of the result itself, from where ZoomProxy enlarges them.
        l.step = h.horizontalSize * 2 == d.width ? EDecodeStep::Zoom : EDecodeStep::ZoomTwice;
        l.output = l.result;
        l.outputPitch = l.resultPitch;
        return KV_NOERROR;
    }
    if (h.horizontalSize == 720) {
        // Cannot be null here: CheckSizePair let this HD destination through only because the
        // height has an entry, and the stream's height was compared with it above.
        const SdPicture* picture = FindSdPicture(streamLines);
        l.step = EDecodeStep::UpConvert;
        l.lineOffset = static_cast<int32_t>(picture->firstLine);
        l.outputLines = picture->lines;
        l.output = Buffer(m_conversionStorage, size_t{picture->lines} * kConversionPitchSd);
        l.outputPitch = kConversionPitchSd;
        return KV_NOERROR;
    }
    // Widening takes place while rows are decoded (FillRowTask sets expand), so PostProcess has
    // nothing left to do.
    if (h.horizontalSize == 1440 && d.width == 1920) {
        l.step = EDecodeStep::Expand;
        l.output = l.result;
        l.outputPitch = l.resultPitch;
        return KV_NOERROR;
    }
    // What remains is 1920 to 1440 and either HD width to 720. The buffer is sized for 1920-pixel
    // lines of 3840 bytes; 1440 pixels use 2880 of them, already a multiple of 64.
    l.output = Buffer(m_conversionStorage, size_t{streamLines} * 3840);
    l.outputPitch = (2 * h.horizontalSize + 63) / 64 * 64;
    if (d.width == 1440) {
        l.step = EDecodeStep::Squeeze;
        return KV_NOERROR;
    }
    l.step = EDecodeStep::DownConvert;
    const uint32_t sdLines = d.height == 576 ? 576 : 480;
    // A 16:9 picture fills the SD frame; a 4:3 one is letterboxed to three quarters of its lines.
    l.resultLines = m_aspect == 1 ? sdLines * 3 / 4 : sdLines;
    l.resultFirstLine = (d.height == 486 ? 5 : 0) + (sdLines - l.resultLines) / 2;
    return KV_NOERROR;
}

// Uses the row index carried in user data: entry 0 is the offset of the first slice, entry r + 1
// the length of row r. A false result may leave some row pointers filled, but m_rowsFound is not
// set, and the search in LocateRows then decides which rows count.
bool Mpeg2IFrameCodecDecompression::LocateRowsByIndex(const uint8_t* data, uint32_t size,
                                                      const SMpeg2FrameHeaders& h)
{
    if (!h.haveSliceIndex || h.verticalSize == 512 || h.verticalSize == 608 || h.sliceIndex.count < m_rows + 1 ||
        h.sliceIndex.entries[0] != h.firstSliceOffset)
        return false;
    uint64_t position = h.sliceIndex.entries[0];
    for (uint32_t r = 0; r < m_rows; ++r) {
        // Sums are 64-bit, so the 32-bit entries cannot wrap. The two length tests come before the
        // byte tests and guarantee that the four bytes read lie inside the frame.
        const uint64_t end = position + h.sliceIndex.entries[r + 1];
        // Every row must begin with its own slice start code and end inside the frame.
        if (end > size || end < position + 4 || data[position] != 0 || data[position + 1] != 0 ||
            data[position + 2] != 1 || data[position + 3] != r + 1)
            return false;
        m_rowStart[r] = data + position;
        m_rowEnd[r] = data + end;
        position = end;
    }
    m_rowsFound = m_rows;
    return true;
}

// Alpha rows follow the last picture row back to back, each opening with the bytes 0, 0, 2 and its
// row number plus one. This depends on m_rowEnd, so it runs only after LocateRowsByIndex has
// succeeded.
void Mpeg2IFrameCodecDecompression::LocateAlphaRows(const uint8_t* data, uint32_t size, const SMpeg2FrameHeaders& h)
{
    m_decodeAlpha = false;
    if (!m_layout.alphaLayout || !h.haveAlphaIndex)
        return;
    // Stays false on every early exit below, which makes DecodeFrame report damage although the
    // picture itself is decoded.
    m_alphaComplete = false;
    if (h.alphaIndex.count < m_rows)
        return;
    uint64_t position = static_cast<uint64_t>(m_rowEnd[m_rows - 1] - data);
    for (uint32_t r = 0; r < m_rows; ++r) {
        const uint64_t end = position + h.alphaIndex.entries[r];
        if (end > size || end < position + 4 || data[position] != 0 || data[position + 1] != 0 ||
            data[position + 2] != 2 || data[position + 3] != r + 1) {
            // Rows the encoder could not fit (or a damaged index): no alpha row is trusted past this one.
            std::fill(m_alphaStart.begin() + r, m_alphaStart.end(), nullptr);
            // The rows before r passed their checks and are still decoded.
            m_decodeAlpha = r > 0;
            return;
        }
        m_alphaStart[r] = data + position;
        m_alphaEnd[r] = data + end;
        position = end;
    }
    m_decodeAlpha = true;
    m_alphaComplete = true;
}

KvResult Mpeg2IFrameCodecDecompression::LocateRows(const uint8_t* data, uint32_t size, const SMpeg2FrameHeaders& h)
{
    // Rounds up: 1080 lines give 1095 / 16 = 68 rows, the last holding 8 visible lines.
    m_rows = (h.verticalSize + 15) / 16;
    m_macroblocks = h.horizontalSize / 16;
    // One entry more than the rows, because the index also stores the first slice's offset.
    if (m_rows == 0 || m_macroblocks == 0 || m_rows + 1 > SMpeg2RowIndex::kMaxEntries)
        return KV_ERROR_UNSUPPORTED_STREAM;
    // Clears the pointers left from the previous frame, whose surface has since been unlocked.
    m_rowStart.assign(m_rows, nullptr);
    m_rowEnd.assign(m_rows, nullptr);
    m_alphaStart.assign(m_rows, nullptr);
    m_alphaEnd.assign(m_rows, nullptr);
    // Alpha rows are found through the indexes only: a stream that announces alpha needs both.
    m_alphaComplete = !(m_layout.alphaLayout && h.haveAlphaIndex);
    if (LocateRowsByIndex(data, size, h)) {
        LocateAlphaRows(data, size, h);
        return KV_NOERROR;
    }
    // No usable index: find the first slice of every row.
    std::vector<uint32_t> distances(m_rows);
    // As in ParseHeaders, capacity going in and the number found coming out.
    uint32_t found = m_rows;
    CHuffmanDecode::ScanStartSlice(data + h.firstSliceOffset, size - h.firstSliceOffset, distances.data(), &found);
    const uint8_t* position = data + h.firstSliceOffset;
    for (uint32_t r = 0; r < found; ++r) {
        position += distances[r];
        m_rowStart[r] = position;
        // A row ends where the next one starts; the last one found runs to the end of the data.
        if (r > 0)
            m_rowEnd[r - 1] = position;
    }
    if (found > 0)
        m_rowEnd[found - 1] = data + size;
    // May be fewer than m_rows. RunRows decodes what was found and reports the frame as
    // incomplete.
    m_rowsFound = found;
    m_decodeAlpha = false;
    return KV_NOERROR;
}

// Gives the picture and alpha decoders of every worker the frame's parameters; it must run while
// the workers are idle.
void Mpeg2IFrameCodecDecompression::PrepareWorkers(const SMpeg2FrameHeaders& h)
{
    for (auto& p : m_params) {
        CHuffmanDecode::SetPicture(p->huffPicture, h, m_preScale, false);
        CHuffmanDecode::SetPicture(p->huffAlpha, h, m_preScale, true);
        p->mode = 0;
    }
}

// Blackens the destination lines no picture line will reach, above and below it. For direct
// decoding these follow from the line offset, otherwise from the result's position in the frame.
void Mpeg2IFrameCodecDecompression::PaintUncoveredLines()
{
    const SDecodeLayout& l = m_layout;
    const SKvSurfaceDescription& d = m_destinationDescription;
    uint32_t first = l.resultFirstLine;
    uint32_t last = l.resultFirstLine + l.resultLines;
    if (l.step == EDecodeStep::Direct) {
        const int64_t top = -static_cast<int64_t>(l.lineOffset);
        first = static_cast<uint32_t>(std::clamp<int64_t>(top, 0, d.height));
        last = static_cast<uint32_t>(std::clamp<int64_t>(top + l.pictureLines, 0, d.height));
    }
    uint8_t* canvas = l.step == EDecodeStep::Direct ? l.output : l.result;
    const uint32_t pitch = l.step == EDecodeStep::Direct ? l.outputPitch : l.resultPitch;
    MakeBlackYuyv(canvas, d.width, first, pitch, l.alphaLayout);
    MakeBlackYuyv(canvas + size_t{last} * pitch, d.width, d.height - last, pitch, l.alphaLayout);
}

bool Mpeg2IFrameCodecDecompression::FillRowTask(uint32_t row, SDecodeRowTask* t) const
{
    const SDecodeLayout& l = m_layout;
    *t = SDecodeRowTask{};
    t->row = row;
    t->macroblocks = m_macroblocks;
    t->start = m_rowStart[row];
    t->end = m_rowEnd[row];
    // Alpha may stop part-way down the frame; rows past that point keep the default alpha fields.
    if (m_decodeAlpha && m_alphaStart[row] != nullptr) {
        t->alphaStart = m_alphaStart[row];
        t->alphaEnd = m_alphaEnd[row];
    }
    t->pitch = l.outputPitch;
    t->twoVuy = true;
    t->alphaLayout = l.alphaLayout;
    t->expand = l.step == EDecodeStep::Expand;
    // Coded lines of this row that land inside the output.
    const int64_t first = std::max<int64_t>(16 * int64_t{row}, l.lineOffset);
    const int64_t last = std::min<int64_t>({16 * int64_t{row} + 16, int64_t{l.pictureLines},
                                            int64_t{l.lineOffset} + l.outputLines});
    if (first >= last)
        return false;
    t->firstLine = static_cast<uint32_t>(first - 16 * int64_t{row});
    t->lines = static_cast<uint32_t>(last - first);
    t->dst0 = l.output + static_cast<size_t>(first - l.lineOffset) * l.outputPitch;
    return true;
}

// Runs one round on the first `workers` workers and waits for its end. True means none of them
// reported a failure.
bool Mpeg2IFrameCodecDecompression::RunPass(uint32_t tasks, uint32_t workers)
{
    // Woken workers take rows in turn until none are left (a resampling worker does its own band): one wake-up
    // per worker and one for the scheduler, however many rows.
    m_pass.Begin(tasks, workers);
    for (uint32_t w = 0; w < workers; ++w) {
        // Cleared before the event is set, because a worker may begin, and fail, straight after
        // it.
        m_params[w]->failed = false;
        m_params[w]->startEvent->setEvent();
    }
    m_pass.WaitForEnd();
    bool ok = true;
    for (uint32_t w = 0; w < workers; ++w)
        ok = ok && !m_params[w]->failed;
    return ok;
}

// Lists the rows that touch the output and has the workers decode them, with missing rows counted
// as a failure.
bool Mpeg2IFrameCodecDecompression::RunRows()
{
    m_rowTasks.clear();
    SDecodeRowTask task;
    for (uint32_t r = 0; r < m_rowsFound; ++r) {
        if (FillRowTask(r, &task))
            m_rowTasks.push_back(task);
    }
    for (auto& p : m_params) {
        p->mode = 0;
        // Taken only after the list is complete, as another push_back could move the tasks.
        p->rows = m_rowTasks.data();
    }
    const auto tasks = static_cast<uint32_t>(m_rowTasks.size());
    // With fewer rows than workers the surplus ones are not woken.
    const bool ok = RunPass(tasks, std::min(tasks, m_workerCount));
    return ok && m_rowsFound == m_rows;
}

void Mpeg2IFrameCodecDecompression::PackOpaqueAlpha() const
{
    // '2vuy' pixels of the result into the alpha layout: per 8 pixels 16 bytes of YUYV, then 8 alpha bytes.
    const SKvSurfaceDescription& d = m_destinationDescription;
    auto* out = static_cast<uint8_t*>(m_destinationLock.buffer);
    for (uint32_t line = 0; line < d.height; ++line) {
        const uint8_t* src = m_layout.result + size_t{line} * m_layout.resultPitch;
        uint8_t* dst = out + size_t{line} * d.pitch;
        // All accepted widths are multiples of 8; 720 pixels make 90 groups, which is 1440 bytes
        // in and 2160 out.
        for (uint32_t group = 0; group < d.width / 8; ++group, src += 16, dst += 24) {
            for (int i = 0; i < 16; i += 2) {
                // 2vuy puts chroma before luma and YUYV the reverse, so the bytes of each pair
                // change places.
                dst[i] = src[i + 1];
                dst[i + 1] = src[i];
            }
            std::memset(dst + 16, 0xFF, 8);
        }
    }
}

// Brings the decoded rows to their final size where that is still to be done. Zooming runs on the
// scheduler thread itself; the steps under default go to the workers, whose failures are passed
// back.
bool Mpeg2IFrameCodecDecompression::PostProcess()
{
    switch (m_layout.step) {
    case EDecodeStep::Direct:
    case EDecodeStep::Expand:
        return true;
    case EDecodeStep::Zoom:
        ZoomProxy(false);
        return true;
    case EDecodeStep::ZoomTwice:
        ZoomProxy(true);
        return true;
    default:
        return Resample(m_layout.step);
    }
}

// Enlarges a proxy two or four times in each direction, starting from rows that lie at the top of
// the result. An interlaced quarter proxy is handled by field, so that lines of different fields
// are not mixed.
void Mpeg2IFrameCodecDecompression::ZoomProxy(bool twice)
{
    const SDecodeLayout& l = m_layout;
    const uint32_t width = m_macroblocks * 16;
    uint8_t* line = Buffer(m_lineStorage, 4 * 1920);
    stYuyvZoom z{};
    z.ul2vuyOrder = 1;
    if (!twice || m_progressiveSource) {
        // In place: each pass doubles the picture at the top of the destination.
        for (uint32_t pass = 0, w = width, lines = l.pictureLines; pass < (twice ? 2u : 1u); ++pass, w *= 2, lines *= 2) {
            z = stYuyvZoom{l.result, l.result, nullptr, w, lines, l.resultPitch, l.resultPitch, 1, 1};
            m_zoom.YuyvZoom2x2(&z, line);
        }
        return;
    }
    // Interlaced quarter proxy: each field is doubled into the staging buffer, then doubled again into the
    // destination's even and odd lines.
    uint8_t* staging = Buffer(m_stagingStorage, 2 * size_t{kZoomFieldOffset});
    const uint32_t fieldLines = l.pictureLines / 2;
    for (uint32_t field = 0; field < 2; ++field) {
        uint8_t* zoomed = staging + field * kZoomFieldOffset;
        // Doubling the pitch steps over the other field's lines. From 480x270, each field is
        // 480x135 and becomes 960x270.
        z = stYuyvZoom{l.result + field * l.resultPitch, zoomed, nullptr, width, fieldLines, 2 * l.resultPitch,
                       4 * width, 1, 1};
        m_zoom.YuyvZoom2x2(&z, line);
    }
    // A separate loop on purpose: writing the enlarged first field covers the area where the small
    // picture lies, so both fields must be in the staging buffer by then.
    for (uint32_t field = 0; field < 2; ++field) {
        uint8_t* zoomed = staging + field * kZoomFieldOffset;
        z = stYuyvZoom{zoomed, l.result + field * l.resultPitch, nullptr, 2 * width, 2 * fieldLines, 4 * width,
                       2 * l.resultPitch, 1, 1};
        m_zoom.YuyvZoom2x2(&z, line);
    }
}

// Hands a resampling step to all workers. They get the same picture addresses and sizes and differ
// only in the band of source lines set by Band.
bool Mpeg2IFrameCodecDecompression::Resample(EDecodeStep step)
{
    const SDecodeLayout& l = m_layout;
    const SKvSurfaceDescription& d = m_destinationDescription;
    // The SD/HD conversions work on fields, the proxy on fields when the source is interlaced: the first
    // stage's output is a frame, read field by field at twice its pitch. The squeeze works line for line.
    const bool fields = step == EDecodeStep::UpConvert || step == EDecodeStep::DownConvert ||
                        (step == EDecodeStep::ProxyUpscale && !m_progressiveSource);
    const uint32_t sourceLines = fields ? l.outputLines / 2 : l.outputLines;
    uint32_t lineStep = 1;
    // The step is a group of source lines that maps to whole output lines: a field of 240 lines
    // grows to 540, so 4 give 9, and one of 288 grows to 540, so 8 give 15.
    if (step == EDecodeStep::UpConvert)
        lineStep = sourceLines == 288 ? 8 : 4;
    else if (step == EDecodeStep::DownConvert)
        lineStep = d.height == 576 ? (m_aspect == 1 ? 5 : 1) : (m_aspect == 1 ? 3 : 2);
    uint8_t* result = l.result + size_t{l.resultFirstLine} * l.resultPitch;
    for (uint32_t w = 0; w < m_workerCount; ++w) {
        DecompParams& p = *m_params[w];
        SYuvSdHdWSpace* ws = p.resample;
        p.mode = 1;
        p.aspect = m_aspect;
        p.destinationWidth = d.width;
        ws->ulSrcWidth = m_macroblocks * 16;
        ws->ulSrcLines = sourceLines;
        ws->ulBitDepth = 8;
        ws->ul2vuyOrder = 1;
        ws->pucSrc0 = l.output;
        // Null marks line-for-line work on a whole frame; otherwise the second field begins one
        // line below the first.
        ws->pucSrc1 = fields ? l.output + l.outputPitch : nullptr;
        ws->ulSrcPitch = fields ? 2 * l.outputPitch : l.outputPitch;
        ws->pucDst0 = result;
        ws->pucDst1 = fields ? result + l.resultPitch : nullptr;
        ws->ulDstPitch = fields ? 2 * l.resultPitch : l.resultPitch;
        // Taken from the whole destination, not from the letterboxed part: 243 for a 486-line
        // frame handled by field.
        p.destinationHeight = fields ? d.height / 2 : d.height;
        Band(sourceLines, lineStep, w, m_workerCount, &ws->ulStart, &ws->ulCount);
    }
    // No tasks are queued, since every worker already has its band; all of them are woken.
    const bool ok = RunPass(0, m_workerCount);
    for (auto& p : m_params)
        p->mode = 0;
    return ok;
}

} // namespace com_velnor_kdt_SDK

IKvCodecDecompressionInterface* createDecompressionCodec()
{
    // Gives null when there is no memory for the object itself. The codec is given up through
    // release(), which deletes it when the count reaches zero.
    return new (std::nothrow) com_velnor_kdt_SDK::Mpeg2IFrameCodecDecompression();
}
