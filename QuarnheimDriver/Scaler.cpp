// The FPGA's memory-to-memory scaler: plans conversions between board buffers, queues them and clears, and counts
// their completions (status bit 12).
#include "Scaler.h"

#include <string.h>

#include <IOKit/IOLib.h>

#include "Dravo.h"
#include "VideoDMAFields.h"

using namespace com_velnor_kdt_ChipLibrary;
using namespace com_velnor_kdt_DriverHelpers;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr DravoRegisterEnum kSourceAddressRegister = kDravoRegister68;
constexpr DravoRegisterEnum kFillValue2Register = kDravoRegister69;
constexpr DravoRegisterEnum kSourceWindowRegister = kDravoRegister70;
constexpr DravoRegisterEnum kSourceFrameRegister = kDravoRegister71;
constexpr DravoRegisterEnum kSourceControlRegister = kDravoRegister72;
constexpr DravoRegisterEnum kFillValue1Register = kDravoRegister73;
constexpr DravoRegisterEnum kCompletionCounterRegister = kDravoRegister75;
constexpr DravoRegisterEnum kFreeEntriesRegister = kDravoRegister76;
constexpr DravoRegisterEnum kHorizontalZoomRegister = kDravoRegister77;
constexpr DravoRegisterEnum kHorizontalInverseZoomRegister = kDravoRegister78;
constexpr DravoRegisterEnum kVerticalPhaseRegister = kDravoRegister79;
constexpr DravoRegisterEnum kVerticalZoomRegister = kDravoRegister80;
constexpr DravoRegisterEnum kVerticalInverseZoomRegister = kDravoRegister81;
constexpr DravoRegisterEnum kDestinationAddressRegister = kDravoRegister82;
constexpr DravoRegisterEnum kDestinationHeightRegister = kDravoRegister83;
constexpr DravoRegisterEnum kDestinationControlRegister = kDravoRegister84;

// Both the completion counter and the free-entry register are read through these five bits, so the
// completion count is only known modulo 32.
constexpr UInt32 kCounterMask = 0x1F;
// Addresses are cut to 29 bits before they reach a register. Higher bits are dropped silently,
// because neither queueing method checks the range.
constexpr UInt32 kAddressMask = 0x1FFFFFFF;
constexpr UInt32 kHeightMask = 0x07FF0000;
// The left crop sits in the upper half and the width in the lower half, 12 bits each. A crop of
// 240 with a width of 1440 becomes 0x00F005A0.
constexpr UInt32 kSourceWindowMask = 0x0FFF0FFF;
constexpr UInt32 kWidthFieldMask = 0xFFF;
constexpr UInt32 kDestinationPitchMask = 0x7FF;
constexpr UInt32 kSourcePitchMask = 0xFFF;
constexpr UInt32 kSequenceMask = 0x30000;
// Set in the destination control word as well, but it is the source control write in startRequest
// that queues the request.
constexpr UInt32 kQueue = 0x80000000;
constexpr UInt32 kBit27 = 0x08000000;

// Destination control.
constexpr UInt32 kFullWidthLines = 0x02000000;
constexpr UInt32 kDownConversionFirstField = 0x40000000;
// Source control.
constexpr UInt32 kOtherFieldOrder = 0x40000;
constexpr UInt32 kDeinterlace = 0x80000;
constexpr UInt32 kToHighDefinitionMatrix = 0x20000000;
constexpr UInt32 kToStandardDefinitionMatrix = 0x40000000;

// A clear: unity zoom, black in both fill registers.
constexpr UInt32 kClearDestinationControl = 0x8A000000;
constexpr UInt32 kClearSourceLineBits = 0x20000;
constexpr UInt32 kClearSourceLineMask = 0x20FFF;
constexpr UInt32 kBlackFill1 = 0x83FF8040;
constexpr UInt32 kBlackFill2 = 0x82008200;
constexpr UInt32 kZeroFill = 0x80008000;

constexpr uint16_t kMaximumDestinationWidth = 1920;
// Half the usual limit, because an RGB clear is programmed at twice its width: 960 becomes 1920.
constexpr uint16_t kMaximumRgbClearWidth = 960;
// What the width and height fields of the source and destination registers hold.
constexpr uint32_t kMaximumWidthField = 0xFFF;
constexpr uint32_t kMaximumHeightField = 0x7FF;

// Ids run over 31 bits; a request is done once it lies within half that range below the completed count.
constexpr uint32_t kIdMask = 0x7FFFFFFF;
constexpr uint32_t kDoneWindow = 0x40000000;

constexpr uint32_t kSourceFrame = 0;
constexpr uint32_t kSourceField = 1;
constexpr uint32_t kSourceInterlacedFrame = 2;
constexpr uint32_t kDestinationFrame = 0;
constexpr uint32_t kDestinationField = 1;
constexpr uint32_t kLetterboxedNtscLines = 486;

bool isKnownStandard(VideoStandardEnum standard)
{
    return standard < kNumberOfVideoStandards;
}

bool isKnownFormat(VideoFormatEnum format)
{
    return format < kNumberOfVideoFormats;
}

// Only zero or non-zero counts on either side, so two different non-zero values still agree.
bool sameFieldOrder(uint8_t isFirstField, const ResolutionInfo* row)
{
    return (isFirstField != 0) == (row->isUpperFieldFirst != 0);
}

// Progressive pictures that stay progressive into an interlaced destination keep a field destination only
// for these pairs, which the scaler weaves into the 1080i field timing.
bool keepsFieldDestination(VideoStandardEnum source, VideoStandardEnum destination)
{
    switch (destination) {
    case kVideoStandard1080i50:
        return source == kVideoStandard720p50 || source == kVideoStandard576p50 ||
               source == kVideoStandard576p50_16x9;
    case kVideoStandard1080i5994:
        return source == kVideoStandard720p5994 || source == kVideoStandard720p2398 ||
               source == kVideoStandard486p2398 || source == kVideoStandard486p2398_16x9 ||
               source == kVideoStandard486p5994 || source == kVideoStandard486p5994_16x9;
    default:
        return false;
    }
}

// A wide source into a 4:3 destination keeps its middle. The kept width and the crop must both be even for the
// request to be queued, so a 2:1 source keeps two thirds of its width rounded up to a multiple of 4.
void applyCentreCut(uint32_t sourceAspect, ScalerInterface::ScalerRequest* request)
{
    // Expects the caller to have set sourceWidth and sourceTotalWidth to the full width. Only
    // sourceWidth shrinks, and sourceTotalWidth keeps describing the line in memory. With aspect
    // 1, 1920 becomes 1440 with a crop of 240.
    uint32_t kept = request->sourceWidth;
    if (sourceAspect == 1) {
        kept = request->sourceWidth * 3 / 4;
    } else if (sourceAspect == 2) {
        kept = 2 * request->sourceWidth / 3;
    } else {
        return;
    }
    // For aspect 2, a width of 2048 gives 1365, which rounds up to 1368 and leaves a crop of 340.
    kept = (kept + 3) & ~3u;
    request->sourceCropLeft = uint16_t((request->sourceTotalWidth - kept) / 2);
    request->sourceWidth = uint16_t(kept);
}

// A wider source keeps all of its width in fewer destination lines, centred on an even line.
void applyLetterbox(uint32_t sourceAspect, const ScalerInterface::PrepareScalerRequestInfo& info,
                    const ResolutionInfo* destination, ScalerInterface::ScalerRequest* request)
{
    // Works in lines of the whole frame, so it must run before prepareScalerRequest halves the
    // height and offset for a field. For 576 rows, aspect 1 into a 4:3 destination gives 432 lines
    // at offset 72. When no case applies, the height stays full and the offset stays zero.
    const uint32_t rows = destination->height;
    const bool ntsc = rows == kLetterboxedNtscLines;
    const bool letterbox = info.aspectRatioConversionMethod == kAspectRatioConversionLetterbox;
    uint32_t height = 0;
    if (sourceAspect == 1 && destination->aspectRatio == 0 && letterbox) {
        height = ntsc ? 360 : rows * 3 / 4;
    } else if (sourceAspect == 2 && destination->aspectRatio == 0 && letterbox) {
        height = ntsc ? 320 : 2 * rows / 3;
    } else if (sourceAspect == 2 && destination->aspectRatio == 1) {
        height = ntsc ? 426 : 8 * rows / 9;
    } else {
        return;
    }
    height += height % 2;
    uint32_t topOffset = (rows - height) / 2;
    topOffset -= topOffset % 2;
    request->destinationHeight = uint16_t(height);
    request->destinationTopOffset = uint16_t(topOffset);
}

// A progressive source normally fills a whole frame even when the destination is interlaced, and
// the fields are then separated on readout through the line mode. Field and interlaced-frame
// sources always give fields to an interlaced destination.
uint32_t destinationStructure(const ScalerInterface::PrepareScalerRequestInfo& info, const ResolutionInfo* destination)
{
    if (!destination->isInterlaced) {
        return kDestinationFrame;
    }
    if (info.sourceContent == kSourceFrame && !keepsFieldDestination(info.sourceStandard, info.destinationStandard)) {
        return kDestinationFrame;
    }
    return kDestinationField;
}

bool needsSecondField(const ScalerInterface::ScalerRequest& request, const ResolutionInfo* source,
                      const ResolutionInfo* destination)
{
    // Tells the caller whether the other field must be scaled in a request of its own. One pass is
    // enough for a progressive source, and for a deinterlaced frame going to a frame destination
    // whose rate numerator is no higher than the source's.
    switch (request.sourceStructure) {
    case kSourceField:
        return true;
    case kSourceInterlacedFrame:
        return !request.deinterlace || request.destinationStructure == kDestinationField ||
               source->rateNumerator < destination->rateNumerator;
    default:
        return false;
    }
}

// The width must fill whole pixel groups of the packing. A width of 1280 passes for YUV10BitA,
// being 80 groups of 16, but fails for YUV10BitB because 1280 leaves 2 over when divided by 6.
bool isClearWidthValid(uint16_t width, VideoFormatEnum format)
{
    switch (format) {
    case kVideoFormatYUV10BitA:
        return width % 16 == 0;
    case kVideoFormatYUV10BitB:
        return width % 6 == 0;
    case kVideoFormatRGB:
        return true;
    default:
        return width % 2 == 0;
    }
}

}  // namespace

Scaler::Scaler() : m_dravo(nullptr), m_queuedCount(0), m_completedCount(0), m_lastHardwareCount(0) {}

Scaler::~Scaler()
{
    // The Dravo is borrowed, not owned, so the pointer is dropped without deleting anything.
    m_dravo = nullptr;
}

// Must run before any method that touches a register, since m_dravo is null until then.
bool Scaler::init(Dravo* dravo)
{
    m_dravo = dravo;
    initializeCounters();
    return true;
}

// Takes the hardware's present count as the baseline for later differences and leaves the software
// counts alone. Without it, a counter standing at 9 against a stored 0 would be taken as nine
// completions at the next interrupt.
void Scaler::initializeCounters()
{
    UInt32 value = 0;
    m_dravo->read(kFreeEntriesRegister, &value);
    m_dravo->read(kCompletionCounterRegister, &value);
    m_lastHardwareCount.store(value & kCounterMask);
}

void Scaler::setPowerStateOn()
{
    initializeCounters();
    // Makes the two counts equal, so the ids handed out so far test as done while the next id to
    // be handed out does not.
    m_completedCount.store(m_queuedCount.load());
}

bool Scaler::isSourceFormatSupported(VideoFormatEnum format) const
{
    // The range check must come first, because the format is used as an index into the table.
    return isKnownFormat(format) && g_sourceFormatSupportedLookUp[format] != 0;
}

bool Scaler::isDestinationFormatSupported(VideoFormatEnum format) const
{
    return isKnownFormat(format) && g_destinationFormatSupportedLookUp[format] != 0;
}

// Returns true when the picture has to pass through the scaler. False means either that the
// arguments were refused or that source and destination already match. In the second case the
// request, line mode and second-field flag are still filled in.
bool Scaler::prepareScalerRequest(const PrepareScalerRequestInfo& info, ScalerRequest* request,
                                  VideoDMALineModeEnum* lineMode, bool* secondFieldNeeded)
{
    if (!request) {
        IOLog("Scaler::prepareScalerRequest - invalid resultingScalerRequestPtr output parameter.\n");
        return false;
    }
    // Clearing comes before the remaining checks, so a refused call leaves a zeroed request. It
    // also supplies the zero crop and top offset that stand when neither a centre cut nor a
    // letterbox applies.
    memset(request, 0, sizeof(*request));
    if (!lineMode) {
        IOLog("Scaler::prepareScalerRequest - invalid videoReadDMALineModePtr output parameter.\n");
        return false;
    }
    *lineMode = kVideoDMALineModeNone;
    if (!secondFieldNeeded) {
        IOLog("Scaler::prepareScalerRequest - invalid requiresSecondFieldScalingPtr parameter.\n");
        return false;
    }
    *secondFieldNeeded = false;
    if (!isKnownStandard(info.sourceStandard) || !isKnownStandard(info.destinationStandard)) {
        IOLog("Scaler::prepareScalerRequest - invalid video standard.\n");
        return false;
    }
    const ResolutionInfo* source = GetResolutionInformation(info.sourceStandard);
    const ResolutionInfo* destination = GetResolutionInformation(info.destinationStandard);
    // Field and interlaced-frame content only make sense for an interlaced standard, while frame
    // content is accepted for every known standard.
    if (info.sourceContent > kSourceInterlacedFrame || (info.sourceContent != kSourceFrame && !source->isInterlaced)) {
        IOLog("Scaler::prepareScalerRequest - invalid source content does not match the source video mode.\n");
        return false;
    }

    request->isFirstField = info.isFirstField;
    request->sourceStandard = info.sourceStandard;
    request->sourceFormat = info.sourceFormat;
    request->sourceWidth = info.sourceWidth;
    request->sourceHeight = info.sourceHeight;
    request->sourceAddress = info.sourceAddress;
    request->sourceTotalWidth = info.sourceWidth;
    request->sourceTotalHeight = info.sourceHeight;
    if (info.aspectRatioConversionMethod == kAspectRatioConversionCentreCut && destination->aspectRatio == 0) {
        applyCentreCut(source->aspectRatio, request);
    }

    request->destinationStandard = info.destinationStandard;
    request->destinationFormat = info.destinationFormat;
    request->destinationAddress = info.destinationAddress;
    request->destinationWidth = uint16_t(destination->width);
    request->destinationTotalWidth = uint16_t(destination->width);
    request->destinationHeight = uint16_t(destination->height);
    // The destination height still counts frame lines here. Halving for a field destination
    // follows further down, once the structure is known.
    applyLetterbox(source->aspectRatio, info, destination, request);
    // A 4:3 picture on a 16:9 line keeps its shape by using three quarters of the width, such as
    // 1440 of 1920. The total width stays 1920, from which queueScalerRequest works out the side
    // margins.
    if (source->aspectRatio == 0 && destination->aspectRatio == 1) {
        request->destinationWidth = uint16_t(destination->width * 3 / 4);
    }

    request->sourceStructure = info.sourceContent;
    request->destinationStructure = destinationStructure(info, destination);
    // Deinterlacing is chosen when the full source height is worth keeping: for a frame
    // destination of equal height, or for any taller destination. A 1080-line interlaced frame
    // going to 1080 progressive lines is deinterlaced, but going to 720 lines it is not.
    request->deinterlace = info.sourceContent == kSourceInterlacedFrame &&
                           ((request->destinationStructure == kDestinationFrame &&
                             source->height == destination->height) ||
                            source->height < destination->height);
    // Without deinterlacing one field is scaled at a time, so the source counts as half its lines.
    // The 1080-line frame going to 720 lines is then a 540-line source being enlarged.
    if (info.sourceContent == kSourceInterlacedFrame && !request->deinterlace) {
        request->sourceHeight /= 2;
        request->sourceTotalHeight /= 2;
    }
    // Height and offset are halved together so that the letterbox keeps its place within the
    // field.
    if (request->destinationStructure == kDestinationField) {
        request->destinationHeight /= 2;
        request->destinationTopOffset /= 2;
    }

    *lineMode = kVideoDMALineModeProgressive;
    // A whole frame shown on an interlaced or segmented output must still be read out as two
    // fields, and the line mode says which of them leads. All other cases keep the progressive
    // mode set above.
    if (request->destinationStructure == kDestinationFrame &&
        (destination->isInterlaced || destination->isSegmentedFrame)) {
        *lineMode = sameFieldOrder(info.isFirstField, destination) ? kVideoDMALineModeStandardFieldFirst
                                                                   : kVideoDMALineModeOtherFieldFirst;
    }
    *secondFieldNeeded = needsSecondField(*request, source, destination);

    // The comparison uses the adjusted sizes. An interlaced frame going to its own standard is not
    // deinterlaced and has both heights halved, so it needs no scaling unless the source is RGB.
    if (request->sourceWidth != request->destinationWidth || request->sourceHeight != request->destinationHeight ||
        request->deinterlace) {
        return true;
    }
    // At equal size an RGB source still needs a pass, because its colours must be converted.
    return info.sourceFormat == kVideoFormatRGB;
}

bool Scaler::hasFreeQueueEntry() const
{
    UInt32 free = 0;
    // A failed register read counts as a full queue, so nothing is queued on an unknown state.
    return m_dravo->read(kFreeEntriesRegister, &free) && (free & kCounterMask) != 0;
}

// Beyond the checks the hardware needs, a request must name known standards, have a source of at least two lines
// (the vertical zoom divides by the source height minus one), fit its register fields and keep its picture
// within the destination line.
bool Scaler::isRequestValid(const ScalerRequest& request) const
{
    // The checks run in a fixed order. Formats and standards must be known before the size check
    // hands the format to the line-length helpers, and before queueScalerRequest looks up the
    // standards.
    if (!hasFreeQueueEntry()) {
        IOLog("Scaler::queueScalerRequest - FIFO is full.\n");
        return false;
    }
    if (request.sourceAddress % 4 != 0) {
        IOLog("Scaler::queueScalerRequest - localMemorySourceBufferAddress does not meet alignment requirements.\n");
        return false;
    }
    if (request.destinationAddress % 4 != 0) {
        IOLog("Scaler::queueScalerRequest - localMemoryDestinationBufferAddress does not meet alignment "
              "requirements.\n");
        return false;
    }
    if (!isSourceFormatSupported(request.sourceFormat) || !isDestinationFormatSupported(request.destinationFormat)) {
        IOLog("Scaler::queueScalerRequest - source and/or destination format unsupported.\n");
        return false;
    }
    if (!isKnownStandard(request.sourceStandard) || !isKnownStandard(request.destinationStandard)) {
        IOLog("Scaler::queueScalerRequest - invalid video standard.\n");
        return false;
    }
    // What the registers' fields must hold: the source frame as register 71 takes it, the destination line
    // length in words as register 84 takes it.
    if (request.sourceWidth == 0 || request.sourceHeight < 2 || request.destinationWidth == 0 ||
        request.destinationHeight == 0 || request.destinationWidth > kMaximumDestinationWidth ||
        request.destinationWidth > request.destinationTotalWidth ||
        MinimumWidth(request.sourceTotalWidth, request.sourceFormat) > kMaximumWidthField ||
        request.sourceTotalHeight > kMaximumHeightField || request.destinationHeight > kMaximumHeightField ||
        BytesPerLine(request.destinationTotalWidth, request.destinationFormat) / 4 > kDestinationPitchMask) {
        IOLog("Scaler::queueScalerRequest - invalid dimensions.\n");
        return false;
    }
    // Together with the zero checks above, this makes both widths at least 2.
    // ScalerZoom::forRequest relies on that, since it divides by a width minus one.
    if (request.sourceWidth % 2 != 0 || request.destinationWidth % 2 != 0) {
        IOLog("Scaler::queueScalerRequest - width dimensions are not even pixel values.\n");
        return false;
    }
    if (request.sourceCropLeft % 2 != 0 || request.sourceTotalWidth % 2 != 0) {
        IOLog("Scaler::queueScalerRequest - cropping parameters are not even pixel values. PicOunt=%d. total src "
              "W=%d\n",
              request.sourceCropLeft, request.sourceTotalWidth);
        return false;
    }
    // The cropped window may end exactly at the line's end but not past it: 240 + 1440 fits in
    // 1920.
    if (uint32_t(request.sourceCropLeft) + request.sourceWidth > request.sourceTotalWidth) {
        IOLog("Scaler::queueScalerRequest - cropping parameters.\n");
        return false;
    }
    if (request.deinterlace && request.sourceStructure != kSourceInterlacedFrame) {
        IOLog("Scaler::queueScalerRequest - source must be interlaced frame to use de-interlacer.\n");
        return false;
    }
    if (request.destinationStructure > kDestinationField) {
        IOLog("Scaler::queueScalerRequest - interlaced frame destination is not supported.\n");
        return false;
    }
    return true;
}

// Only loads registers and starts nothing. Both queueing methods call it before startRequest.
void Scaler::writeZoom(const ScalerZoomRegisters& zoom)
{
    m_dravo->write(kHorizontalZoomRegister, zoom.horizontalZoom);
    m_dravo->write(kHorizontalInverseZoomRegister, zoom.horizontalInverseZoom);
    m_dravo->write(kVerticalZoomRegister, zoom.verticalZoom);
    m_dravo->write(kVerticalInverseZoomRegister, zoom.verticalInverseZoom);
    m_dravo->write(kVerticalPhaseRegister, zoom.verticalPhase);
}

// Every other register of the request must be written before this call, because this write sets
// the hardware going. The count runs over the full 32 bits and only the returned id is masked, so
// an id is never negative and -1 stays free to mean refusal.
int Scaler::startRequest(UInt32 sourceControl)
{
    const int id = int(m_queuedCount.fetch_add(1) & kIdMask);
    m_dravo->write(kSourceControlRegister, sourceControl + kQueue);
    return id;
}

// Returns the id to poll with isRequestDone, or -1 when the request is refused. A refusal happens
// before the first register write and uses up no id.
int Scaler::queueScalerRequest(const ScalerRequest& request)
{
    if (!isRequestValid(request)) {
        return -1;
    }
    const ResolutionInfo* source = GetResolutionInformation(request.sourceStandard);
    const ResolutionInfo* destination = GetResolutionInformation(request.destinationStandard);
    // Holds only when both sides are handled as fields. It selects a slightly different vertical
    // zoom and phase in ScalerZoom and marks the first field in the destination control word.
    const bool downConversion =
        request.sourceStandard == kVideoStandard1080i5994 &&
        (request.destinationStandard == kVideoStandardNTSC || request.destinationStandard == kVideoStandardNTSC16x9) &&
        request.sourceStructure != kSourceFrame && request.destinationStructure != kDestinationFrame;
    writeZoom(ScalerZoom::forRequest(request, downConversion));

    // The picture is centred across the destination line, below its top offset.
    const VideoFormatEnum destinationFormat = request.destinationFormat;
    // The pitch comes from the total width, not the picture width, so a narrowed picture still
    // steps over whole buffer lines.
    const uint32_t lineBytes = BytesPerLine(request.destinationTotalWidth, destinationFormat);
    m_dravo->write(kDestinationHeightRegister, (UInt32(request.destinationHeight) << 16) & kHeightMask);
    // Skips the top offset in whole lines, then half of the unused width. A 1440-pixel picture on
    // a 1920-pixel line starts 240 pixels in.
    m_dravo->write(kDestinationAddressRegister,
                   (request.destinationAddress + request.destinationTopOffset * lineBytes +
                    BytesPerLine((request.destinationTotalWidth - request.destinationWidth) / 2u, destinationFormat)) &
                       kAddressMask);
    // The parts occupy separate bits, so adding them combines them without carries. isRequestValid
    // has already made sure that the pitch in words fits its 11 bits.
    m_dravo->write(kDestinationControlRegister,
                   ((lineBytes / 4) & kDestinationPitchMask) +
                       VideoDMAFields::formatBits(g_vidformatLookUp, destinationFormat) +
                       (request.destinationTotalWidth == request.destinationWidth ? kFullWidthLines : 0) + kBit27 +
                       (downConversion && request.isFirstField ? kDownConversionFirstField : 0) + kQueue);
    // The fill registers are shared with clears, so they are set back to zero here. Otherwise a
    // conversion after a clear would find the clear's fill values still loaded.
    m_dravo->write(kFillValue1Register, 0);
    m_dravo->write(kFillValue2Register, 0);

    const VideoFormatEnum sourceFormat = request.sourceFormat;
    m_dravo->write(kSourceFrameRegister, (MinimumWidth(request.sourceTotalWidth, sourceFormat) & kWidthFieldMask) +
                                             ((UInt32(request.sourceTotalHeight) << 16) & kHeightMask));
    m_dravo->write(kSourceWindowRegister,
                   ((UInt32(request.sourceCropLeft) << 16) + request.sourceWidth) & kSourceWindowMask);
    // This is the start of the uncropped buffer. The left crop travels in the window register and
    // must not be added to the address as well.
    m_dravo->write(kSourceAddressRegister, request.sourceAddress & kAddressMask);

    const bool sameOrder = sameFieldOrder(request.isFirstField, source);
    // A lone field counts as whole here. Only an interlaced frame that is not deinterlaced selects
    // one of the two field sequences, by whether the wanted field matches the source's field
    // order.
    const bool wholeFrame = request.sourceStructure != kSourceInterlacedFrame || request.deinterlace;
    const uint32_t sequence = VideoDMAFields::readSequence(wholeFrame ? 2 : (sameOrder ? 0 : 1));
    UInt32 sourceControl = ((BytesPerLine(request.sourceTotalWidth, sourceFormat) / 4) & kSourcePitchMask) +
                           ((sequence << 16) & kSequenceMask) +
                           (sameOrder ? 0 : kOtherFieldOrder) + (request.deinterlace ? kDeinterlace : 0) +
                           VideoDMAFields::formatBits(g_vidformatLookUp, sourceFormat) + kBit27;
    // The destination's definition picks the matrix. Y'CbCr between two standards of the same
    // definition gets neither matrix bit, while RGB always gets one.
    if (sourceFormat == kVideoFormatRGB || source->isHighDefinition != destination->isHighDefinition) {
        sourceControl += destination->isHighDefinition ? kToHighDefinitionMatrix : kToStandardDefinitionMatrix;
    }
    return startRequest(sourceControl);
}

// Runs as a one-to-one scaler request whose source and destination are the same buffer, with the
// fill registers supplying the colour. It shares the queue and the ids with queueScalerRequest,
// and returns -1 when refused.
int Scaler::queueClearRequest(uint16_t width, uint16_t height, VideoFormatEnum format, uint32_t address)
{
    if (!hasFreeQueueEntry()) {
        IOLog("Scaler::queueClearRequest - FIFO is full.\n");
        return -1;
    }
    if (address % 4 != 0) {
        IOLog("Scaler::queueClearRequest - localMemoryAddress does not meet alignment requirements.\n");
        return -1;
    }
    // The format later indexes the packing table, so an unknown one must stop here.
    if (!isKnownFormat(format)) {
        IOLog("Scaler::queueClearRequest - format unsupported.\n");
        return -1;
    }
    // The packing is judged before the size, so a width that fits no pixel group is named as such.
    if (!isClearWidthValid(width, format)) {
        IOLog("Scaler::queueClearRequest - width is invalid.\n");
        return -1;
    }
    const uint16_t maximumWidth = format == kVideoFormatRGB ? kMaximumRgbClearWidth : kMaximumDestinationWidth;
    if (width == 0 || height == 0 || width > maximumWidth || height > kMaximumHeightField) {
        IOLog("Scaler::queueClearRequest - invalid dimensions.\n");
        return -1;
    }

    // RGB (or audio samples seen as RGB) is zeroed as 8-bit Y'CbCr of twice the width.
    const bool rgb = format == kVideoFormatRGB;
    const VideoFormatEnum fillFormat = rgb ? kVideoFormatYUV8BitA : format;
    // Widening to 32 bits lets the doubled width feed the line length, source frame and window
    // alike, so all three describe the same line.
    const uint32_t fillWidth = rgb ? 2u * width : width;
    const uint32_t lineWords = BytesPerLine(fillWidth, fillFormat) / 4;
    const UInt32 formatBits = VideoDMAFields::formatBits(g_vidformatLookUp, fillFormat);
    writeZoom(ScalerZoom::unity());
    m_dravo->write(kDestinationHeightRegister, (UInt32(height) << 16) & kHeightMask);
    m_dravo->write(kDestinationAddressRegister, address & kAddressMask);
    m_dravo->write(kDestinationControlRegister,
                   (lineWords & kDestinationPitchMask) + formatBits + kClearDestinationControl);
    m_dravo->write(kFillValue1Register, rgb ? kZeroFill : kBlackFill1);
    m_dravo->write(kFillValue2Register, rgb ? kZeroFill : kBlackFill2);
    m_dravo->write(kSourceFrameRegister,
                   (MinimumWidth(fillWidth, fillFormat) & kWidthFieldMask) + ((UInt32(height) << 16) & kHeightMask));
    // The upper half stays zero, meaning no left crop.
    m_dravo->write(kSourceWindowRegister, fillWidth & kWidthFieldMask);
    m_dravo->write(kSourceAddressRegister, address & kAddressMask);
    return startRequest(((lineWords | kClearSourceLineBits) & kClearSourceLineMask) + formatBits + kBit27);
}

// A negative id, such as the -1 of a refused request, is logged and never reported as done. A
// caller waiting on it would wait forever.
bool Scaler::isRequestDone(int id) const
{
    if (id < 0) {
        IOLog("Scaler - isRequestDone was called with an invalid request ID\n");
        return false;
    }
    return isIdCompleted(m_completedCount.load(), id);
}

bool Scaler::isIdCompleted(uint32_t completedCount, int id)
{
    // With 5 completed, id 4 gives 1 and is done, id 5 gives 0 and is not, and id 6 wraps to
    // 0x7FFFFFFF, beyond the window. Across the wrap, a count of 0x80000000 and id 0x7FFFFFFF
    // again give 1.
    const uint32_t ahead = (completedCount - uint32_t(id)) & kIdMask;
    return ahead != 0 && ahead <= kDoneWindow;
}

void Scaler::dispatchSecondaryInterrupt() const
{
    // A failed read changes neither count, so the next good read picks up the missed completions.
    UInt32 value = 0;
    if (m_dravo->read(kCompletionCounterRegister, &value)) {
        const uint32_t count = value & kCounterMask;
        // The difference is taken modulo 32, so a counter going from 30 to 2 adds 4. This holds
        // only while fewer than 32 completions pass between two reads.
        m_completedCount.fetch_add((count - m_lastHardwareCount.load()) & kCounterMask);
        m_lastHardwareCount.store(count);
    }
    // Runs after the count is updated, so a handler that asks isRequestDone sees the requests that
    // have just finished.
    InterruptDispatcher::dispatchSecondaryInterrupt();
}

}  // namespace com_velnor_kdt_Quarnheim
