// Base of the play engines: scaling each frame into the output buffers and feeding the read DMAs in cadence.
#include "PlayEngine.h"

#include <IOKit/IOLib.h>

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_VideoOutput;

// Scales frames from lent board buffers and feeds them field by field to the main and secondary
// read DMAs, paced by the hardware clock. setOutputModes has to run before outputPass, which
// divides the clock by the ticks per vsync found there. Each pass walks the active play queue, and
// processBuffer moves each output's ProcessInfo from waiting through scaled and sent to done. A
// frame done on both outputs leaves the queue, but m_onAir holds back the board buffers an output
// was last told to read until another picture replaces them there.
OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_PlayEngine, OSObject)

namespace {

// Frames of 240 and 480 lines were placed where a 243- or 486-line picture starts.
constexpr uint32_t k240LineSource = 1866240;
constexpr uint32_t k480LineSource = 933120;

bool isFrameRate(uint32_t rate, uint32_t a, uint32_t b)
{
    return rate == a || rate == b;
}

// The scaler's output format keeps the bit depth of 10BitB sources only; every other buffer format
// comes out as 8-bit.
VideoFormatEnum outputFormat(VideoFormatEnum bufferFormat)
{
    return bufferFormat == kVideoFormatYUV10BitB ? kVideoFormatYUV10BitA : kVideoFormatYUV8BitA;
}

// Swaps the two field modes and hands any other mode back unchanged, so a progressive read stays
// progressive for both fields.
VideoDMALineModeEnum otherField(VideoDMALineModeEnum mode)
{
    if (mode == kVideoDMALineModeStandardFieldFirst) {
        return kVideoDMALineModeOtherFieldFirst;
    }
    return mode == kVideoDMALineModeOtherFieldFirst ? kVideoDMALineModeStandardFieldFirst : mode;
}

// Reversed cadences begin with the second field. determineSlots starts them on an odd vsync, and
// processBuffer swaps the field order for them.
bool isReversed(ProcessMethodEnum method)
{
    return method == kProcessBufferReverseInterlaced || method == kProcessBufferReverseThreeFields;
}

}  // namespace

// The queues, nub, work loop and driver are stored as plain pointers without a retain here, so
// they have to outlive the engine. Interrupt callbacks are registered last, when everything they
// may touch is set.
bool com_velnor_kdt_PlayEngine::init(com_velnor_kdt_TransferBufferQueue* activeTransferQueue,
                                     com_velnor_kdt_BlockingTransferBufferQueue* freeTransferQueue,
                                     com_velnor_kdt_PlayBufferQueue* activePlayQueue,
                                     com_velnor_kdt_BlockingPlayBufferQueue* freePlayQueue,
                                     com_velnor_kdt_LocalAddressQueue* prepareQueue,
                                     com_velnor_kdt_LocalAddressQueue* mainQueue,
                                     com_velnor_kdt_LocalAddressQueue* secondaryQueue,
                                     com_velnor_kdt_VideoOutputDevice* nub, IOWorkLoop* workLoop, IOService* driver)
{
    if (!OSObject::init()) {
        return false;
    }
    // -1 stands for no request, which makes handleScalerInterrupt ignore interrupts until
    // something has been queued.
    m_lastRequestId = -1;
    m_driver = driver;
    m_workLoop = workLoop;
    // Cleared before the first step that can fail, since cleanUp reads it to decide whether there
    // are callbacks to unregister. The emptied m_onAir likewise leaves cleanUp no buffers to give
    // back to queues not yet stored.
    m_registered = false;
    m_aborted = false;
    m_onAir[0] = m_onAir[1] = {};
    if (!m_wait.init(this, workLoop, &timeoutHandler)) {
        cleanUp();
        return false;
    }
    m_activeTransferQueue = activeTransferQueue;
    m_freeTransferQueue = freeTransferQueue;
    m_activePlayQueue = activePlayQueue;
    m_freePlayQueue = freePlayQueue;
    m_prepareQueue = prepareQueue;
    m_mainQueue = mainQueue;
    m_secondaryQueue = secondaryQueue;
    m_nub = nub;
    m_clock = nub->getClockInterface();
    m_scaler = nub->getScalerInterface();
    m_controller = nub->getVideoOutputControllerInterface();
    if (!m_clock || !m_scaler || !m_controller) {
        cleanUp();
        return false;
    }
    m_clockRedirect.set(this, &com_velnor_kdt_PlayEngine::handleClockInterrupt);
    m_scalerRedirect.set(this, &com_velnor_kdt_PlayEngine::handleScalerInterrupt);
    m_clock->registerInterruptCallback(&m_clockRedirect, kInterruptTypeSecondary);
    m_scaler->registerInterruptCallback(&m_scalerRedirect, kInterruptTypeSecondary);
    m_registered = true;
    return true;
}

// Used by failed inits as well as by free. The redirects are cleared before they are unregistered,
// and forgetPicturesOnAir may still add buffers to the three address queues, so those must exist
// until this has run.
void com_velnor_kdt_PlayEngine::cleanUp()
{
    if (m_registered) {
        m_clockRedirect.clear();
        m_scalerRedirect.clear();
        m_clock->unregisterInterruptCallback(&m_clockRedirect, kInterruptTypeSecondary);
        m_scaler->unregisterInterruptCallback(&m_scalerRedirect, kInterruptTypeSecondary);
        m_registered = false;
    }
    forgetPicturesOnAir();
    m_wait.cleanUp();
}

void com_velnor_kdt_PlayEngine::abortWaiters()
{
    // Set before the wakeup, so that a waiter that wakes and loops finds the flag and leaves
    // instead of sleeping again. Only init clears it, so later waits do not sleep either.
    m_aborted = true;
    m_wait.wakeAll(&m_lastRequestId);
}

void com_velnor_kdt_PlayEngine::free()
{
    cleanUp();
    OSObject::free();
}

void com_velnor_kdt_PlayEngine::timeoutHandler(OSObject* owner, IOTimerEventSource*)
{
    auto* engine = static_cast<com_velnor_kdt_PlayEngine*>(owner);
    // The address of m_lastRequestId is the channel that sleepers, the timer, the scaler interrupt
    // and abortWaiters share; its value is not what they wait on.
    engine->m_wait.fired(&engine->m_lastRequestId);
}

// A valid standard alone does not make an output active: format 5 turns it off too.
bool com_velnor_kdt_PlayEngine::isOff(const VideoMode& mode) const
{
    return mode.standard >= kNumberOfVideoStandards || mode.format == 5;
}

ResolutionInfo com_velnor_kdt_PlayEngine::outputRow(const VideoMode& mode) const
{
    // An output that is off borrows the buffer's row, so chooseProcessMethod sees equal rates and
    // picks a plain cadence for it.
    return isOff(mode) ? m_bufferRow : *GetResolutionInformation(mode.standard);
}

void com_velnor_kdt_PlayEngine::setOutputTiming(const VideoMode& mode, uint32_t* ticksPerVsync,
                                                VideoOutputStillModeEnum* stillMode) const
{
    // Only an out-of-range standard falls back to the buffer's here. An output that is off through
    // its format keeps the timing of its own standard, unlike in outputRow. Either way the index
    // into the still mode table stays within range.
    const VideoStandardEnum standard = mode.standard < kNumberOfVideoStandards ? mode.standard : m_bufferMode.standard;
    *ticksPerVsync = m_clock->getHardwareClocksPerVsync(standard);
    // The table is indexed by buffer standard, then output standard. An entry of 4 means that the
    // still mode given in m_information applies; other entries are used as they are.
    const uint32_t still = g_StillModeArray[m_bufferMode.standard][standard];
    *stillMode = VideoOutputStillModeEnum(still == 4 ? m_information.stillMode : still);
}

IOReturn com_velnor_kdt_PlayEngine::setOutputModes(VideoMode buffer, VideoMode main, VideoMode secondary,
                                                   const VideoOutputInformation& information)
{
    // The buffer mode must be real because its standard indexes tables below. The main and
    // secondary modes are not checked, as an out-of-range standard there simply means off.
    if (buffer.standard >= kNumberOfVideoStandards || buffer.format >= kNumberOfVideoFormats) {
        return kIOReturnBadArgument;
    }
    // The buffer mode, information and buffer row are stored before outputRow and setOutputTiming
    // run, since both fall back on them.
    m_bufferMode = buffer;
    m_mainMode = main;
    m_secondaryMode = secondary;
    m_information = information;
    m_bufferRow = *GetResolutionInformation(buffer.standard);
    m_mainRow = outputRow(main);
    m_secondaryRow = outputRow(secondary);
    setOutputTiming(main, &m_mainTicksPerVsync, &m_mainStillMode);
    setOutputTiming(secondary, &m_secondaryTicksPerVsync, &m_secondaryStillMode);
    // Released pictures go back to their queues first, so that the clearing below reaches those
    // buffers too; it only sees what lies in a queue at that moment.
    forgetPicturesOnAir();
    return clearLocalMemory();
}

// Queues one clear per buffer and waits just once, on the id of the last request. Buffers lent out
// at the time are not cleared. An empty queue succeeds without waiting.
IOReturn com_velnor_kdt_PlayEngine::clearQueue(com_velnor_kdt_LocalAddressQueue* queue, uint16_t width,
                                               VideoFormatEnum format)
{
    if (queue->getSize() == 0) {
        return kIOReturnSuccess;
    }
    const uint32_t bytesPerLine = BytesPerLine(width, format);
    for (LocalAddress* record = queue->getHead(); record; record = queue->getNext(record)) {
        // The height is however many whole lines fit: a buffer of 1000 bytes with 300 bytes per
        // line would be cleared as 3 lines, leaving the last 100 bytes alone.
        m_lastRequestId = m_scaler->queueClearRequest(width, uint16_t(record->size / bytesPerLine), format,
                                                      record->address);
        if (m_lastRequestId == -1) {
            return kIOReturnIOError;
        }
    }
    return waitForScalerRequestCompletion() ? kIOReturnSuccess : kIOReturnTimeout;
}

IOReturn com_velnor_kdt_PlayEngine::clearLocalMemory()
{
    // The prepare queue holds frames as they arrive, in the buffer format, while the other two
    // hold scaler output and are cleared in the converted format. The first failure skips the
    // remaining queues.
    const VideoFormatEnum format = outputFormat(m_bufferMode.format);
    IOReturn result = clearQueue(m_prepareQueue, 1920, m_bufferMode.format);
    if (result == kIOReturnSuccess) {
        result = clearQueue(m_mainQueue, 1920, format);
    }
    if (result == kIOReturnSuccess) {
        result = clearQueue(m_secondaryQueue, 720, format);
    }
    return result;
}

// A request that finished just as the wait ran out counts as finished.
bool com_velnor_kdt_PlayEngine::waitForScalerRequestCompletion()
{
    // A wakeup is no proof of completion, so the scaler is asked again on every round; each round
    // may sleep for another kWaitMS.
    while (!m_scaler->isRequestDone(m_lastRequestId)) {
        if (m_aborted || m_wait.sleep(&m_lastRequestId, kWaitMS) != 0) {
            return m_scaler->isRequestDone(m_lastRequestId);
        }
    }
    return true;
}

void com_velnor_kdt_PlayEngine::handleScalerInterrupt()
{
    // Interrupts for earlier requests of a batch wake nobody unless the latest one is done as
    // well.
    if (m_lastRequestId != -1 && m_scaler->isRequestDone(m_lastRequestId)) {
        m_wait.satisfied(&m_lastRequestId);
    }
}

// The base plays nothing: it returns the board buffer to the prepare queue at once and ignores the
// frame and the clock.
void com_velnor_kdt_PlayEngine::playBuffer(LocalAddress* boardBuffer, const VideoBuffer* frame, uint32_t hardwareClock)
{
    m_prepareQueue->add(boardBuffer);
}

uint32_t com_velnor_kdt_PlayEngine::numberOfVysncsToPlay(ProcessMethod method)
{
    switch (method) {
    case kProcessBufferInterlaced:
    case kProcessBufferReverseInterlaced:
        return 2;
    case kProcessBufferThreeFields:
    case kProcessBufferReverseThreeFields:
        return 3;
    default:
        return 1;
    }
}

// Picks how many vsyncs a frame lasts and with which field it starts, by comparing rate numerators
// only. At equal rates an interlaced or segmented output takes two vsyncs per frame, a progressive
// one takes one.
ProcessMethodEnum com_velnor_kdt_PlayEngine::chooseProcessMethod(uint32_t frameNumber, const ResolutionInfo& row) const
{
    const uint32_t rate = m_bufferRow.rateNumerator;
    if (rate == row.rateNumerator) {
        return row.isInterlaced || row.isSegmentedFrame ? kProcessBufferInterlaced : kProcessBufferProgressive;
    }
    if (rate == 24000) {
        // Frame numbers with the top bit set count as negative and get no pulldown.
        if (int32_t(frameNumber) < 0) {
            return kProcessBufferInterlaced;
        }
        // Four frames at 24000 fill ten vsyncs. Sequence 0 plays 2, 3, 2, 3 and the other 2, 3, 3,
        // 2, counted from frame number modulo 4. A three-field frame shifts the parity, so the
        // frames after it are reversed until a second three-field frame shifts it back.
        const bool sequence0 = m_information.pulldownSequence == kPulldownSequence0;
        switch (frameNumber % 4) {
        case 1:
            return kProcessBufferThreeFields;
        case 2:
            return sequence0 ? kProcessBufferReverseInterlaced : kProcessBufferReverseThreeFields;
        case 3:
            return sequence0 ? kProcessBufferReverseThreeFields : kProcessBufferInterlaced;
        default:
            return kProcessBufferInterlaced;
        }
    }
    // With differing rates, a 50000 or 60000 buffer spends one vsync on each frame; slower ones
    // spend two, such as 30000 on a 60000 output.
    return isFrameRate(rate, 50000, 60000) ? kProcessBufferProgressive : kProcessBufferInterlaced;
}

void com_velnor_kdt_PlayEngine::chooseProcessMethods(uint32_t frameNumber, ProcessMethod* main,
                                                     ProcessMethod* secondary) const
{
    *main = chooseProcessMethod(frameNumber, m_mainRow);
    *secondary = chooseProcessMethod(frameNumber, m_secondaryRow);
}

// Turns a clock value into the starting vsync of each output. A cadence of two or more vsyncs must
// start on an even vsync, or on an odd one if reversed, and is moved one later when the parity is
// wrong. If only one output has such a cadence, the other's slot is derived from it, so that both
// start at about the same clock.
void com_velnor_kdt_PlayEngine::determineSlots(uint32_t clock, ProcessMethod main, ProcessMethod secondary,
                                               int32_t* mainSlot, int32_t* secondarySlot) const
{
    const int32_t mainTicks = int32_t(m_mainTicksPerVsync);
    const int32_t secondaryTicks = int32_t(m_secondaryTicksPerVsync);
    *mainSlot = int32_t(clock / m_mainTicksPerVsync);
    *secondarySlot = int32_t(clock / m_secondaryTicksPerVsync);
    bool mainDecided = false;
    if (numberOfVysncsToPlay(main) >= 2) {
        // With 10 ticks per vsync, clock 70 gives slot 7. A plain interlaced frame moves to 8,
        // while a reversed one stays at 7. A single-vsync secondary with 20 ticks then gets (10 *
        // 8) / 20 = 4.
        if (isReversed(main) == ((*mainSlot % 2) == 0)) {
            (*mainSlot)++;
        }
        mainDecided = true;
    }
    if (numberOfVysncsToPlay(secondary) < 2) {
        if (mainDecided) {
            *secondarySlot = (mainTicks * *mainSlot) / secondaryTicks;
        }
        return;
    }
    // When both cadences span several vsyncs, each output keeps its own parity and neither slot is
    // derived from the other.
    if (isReversed(secondary) == ((*secondarySlot % 2) == 0)) {
        (*secondarySlot)++;
    }
    if (!mainDecided) {
        *mainSlot = (secondaryTicks * *secondarySlot) / mainTicks;
    }
}

// Resets a recycled play buffer for a new frame. This zeroes playAtVsync, so the slots have to be
// written after this call. The main and secondary buffers stay null until processAndScale takes
// them.
void com_velnor_kdt_PlayEngine::fillPlayBuffer(com_velnor_kdt_PlayBuffer* playBuffer, const VideoBuffer& frame,
                                               LocalAddress* hdBuffer) const
{
    playBuffer->frame = frame;
    playBuffer->mainProcessInfo = {};
    playBuffer->secondaryProcessInfo = {};
    playBuffer->mainProcessInfo.state = kProcessWaiting;
    playBuffer->secondaryProcessInfo.state = kProcessWaiting;
    playBuffer->hdBuffer = hdBuffer;
    playBuffer->mainBuffer = nullptr;
    playBuffer->secondaryBuffer = nullptr;
    chooseProcessMethods(frame.frameNumber, &playBuffer->mainMethod, &playBuffer->secondaryMethod);
}

// Narrows an output buffer to the region one frame is scaled into. An interlaced output gets half
// the buffer: the lower half for a source of full buffer height, the upper half for any other
// height. With 1000 bytes at address 0 that is 500 bytes at 0 or at 500.
com_velnor_kdt_PlayEngine::Destination com_velnor_kdt_PlayEngine::destination(const LocalAddress* buffer,
                                                                              const ResolutionInfo& row,
                                                                              uint32_t sourceHeight) const
{
    Destination destination = {buffer->address, buffer->size};
    if (row.isInterlaced) {
        destination.size /= 2;
        if (sourceHeight != m_bufferRow.height) {
            destination.address += destination.size;
        }
    }
    return destination;
}

// Decides for one output whether the frame goes through the scaler or is read straight from the
// source. It only prepares requests; queueScalerRequests sends them. An output that is off, or for
// which the scaler prepares no request, ends up with the direct read.
void com_velnor_kdt_PlayEngine::setupProcessInfo(uint16_t width, uint16_t height, uint32_t source,
                                                 const VideoMode& output, Destination destination,
                                                 ProcessInfo* info) const
{
    info->firstRequestValid = false;
    info->secondRequestValid = false;
    bool secondField = false;
    if (!isOff(output)) {
        VideoStandardEnum sourceStandard = m_bufferMode.standard;
        // The scaler request names the plain PAL standards in place of the DV ones; m_bufferMode
        // itself keeps the DV standard.
        if (sourceStandard == kVideoStandardDVPAL) {
            sourceStandard = kVideoStandardPAL;
        } else if (sourceStandard == kVideoStandardDVPAL16x9) {
            sourceStandard = kVideoStandardPAL16x9;
        }
        // A source shorter than the buffer standard is not treated as an interlaced frame, even
        // when the standard is interlaced.
        const bool interlacedFrame = m_bufferRow.isInterlaced && height == m_bufferRow.height;
        const ScalerInterface::PrepareScalerRequestInfo request = {
            1, AspectRatioConversionMethodEnum(m_information.aspectRatioConversionMethod), interlacedFrame ? 2u : 0u,
            sourceStandard, m_bufferMode.format, width, height, source, output.standard,
            outputFormat(m_bufferMode.format), destination.address};
        info->firstRequestValid =
            m_scaler->prepareScalerRequest(request, &info->firstRequest, &info->firstLineMode, &secondField);
    }
    if (!info->firstRequestValid) {
        // The DMA reads the unscaled source, so it needs the buffer's own format. Both fields
        // share one address and differ only in line mode.
        info->readFormat = m_bufferMode.format;
        info->firstAddress = source;
        info->secondAddress = source;
        // The frame lies line by line: a field-based output takes its fields from it in its own field order when
        // the frame has none (a progressive frame read as consecutive lines would show its upper half twice).
        const bool framed = !m_bufferRow.isInterlaced && !m_bufferRow.isSegmentedFrame;
        const ResolutionInfo order = framed ? outputRow(output) : m_bufferRow;
        if (!order.isInterlaced && !order.isSegmentedFrame) {
            info->firstLineMode = kVideoDMALineModeProgressive;
            info->secondLineMode = kVideoDMALineModeProgressive;
        } else {
            // An order with the upper field first reads the standard field first and then the
            // other; the opposite order swaps the two.
            info->firstLineMode =
                order.isUpperFieldFirst ? kVideoDMALineModeStandardFieldFirst : kVideoDMALineModeOtherFieldFirst;
            info->secondLineMode = otherField(info->firstLineMode);
        }
        return;
    }
    info->readFormat = outputFormat(m_bufferMode.format);
    info->firstAddress = info->firstRequest.destinationAddress;
    info->secondAddress = info->firstRequest.destinationAddress;
    info->secondLineMode = otherField(info->firstLineMode);
    // The second request repeats the first for the other field. It writes to the second half of
    // the destination region, for example 250 bytes into a 500-byte one. With destination
    // structure 2 both fields keep the same address, and only the line mode tells them apart.
    if (secondField) {
        info->secondRequest = info->firstRequest;
        info->secondRequest.isFirstField = 0;
        if (info->secondRequest.destinationStructure != 2) {
            info->secondRequest.destinationAddress = destination.address + destination.size / 2;
            info->secondAddress = info->secondRequest.destinationAddress;
        }
        info->secondRequestValid = true;
    }
}

// 1080i 59.94 shown as 486p 59.94 beside NTSC: the main output is made from the secondary's fields.
void com_velnor_kdt_PlayEngine::setupDownConvertedMain(com_velnor_kdt_PlayBuffer* playBuffer,
                                                       Destination secondary) const
{
    ProcessInfo& main = playBuffer->mainProcessInfo;
    const VideoFormatEnum format = outputFormat(m_bufferMode.format);
    main.readFormat = format;
    main.firstRequestValid = false;
    main.secondRequestValid = false;
    // Without a second field request for the secondary there are no separate fields to build from,
    // so the main output reads the secondary's picture as it is.
    if (!playBuffer->secondaryProcessInfo.secondRequestValid) {
        main.firstAddress = secondary.address;
        main.secondAddress = secondary.address;
        main.firstLineMode = kVideoDMALineModeProgressive;
        main.secondLineMode = kVideoDMALineModeProgressive;
        return;
    }
    // Each of the secondary's 243-line fields becomes a picture of its own, the first in the lower
    // half of the main buffer and the second in the upper half. These requests read what the
    // secondary's requests write, so they must be queued after them.
    const uint32_t mainAddress = playBuffer->mainBuffer->address;
    const uint32_t mainHalf = playBuffer->mainBuffer->size / 2;
    const ScalerInterface::PrepareScalerRequestInfo request = {
        1, AspectRatioConversionMethodEnum(m_information.aspectRatioConversionMethod), 1, kVideoStandardNTSC,
        format, 720, 243, secondary.address, kVideoStandard486p5994, format, mainAddress};
    bool secondField = false;
    main.firstRequestValid = m_scaler->prepareScalerRequest(request, &main.firstRequest, &main.firstLineMode,
                                                            &secondField);
    main.secondRequest = main.firstRequest;
    main.secondRequest.isFirstField = 0;
    main.secondRequest.sourceAddress = secondary.address + secondary.size / 2;
    main.secondRequest.destinationAddress = mainAddress + mainHalf;
    main.firstAddress = main.firstRequest.destinationAddress;
    main.secondAddress = mainAddress + mainHalf;
    // Both pictures are read in the same line mode, since each is a whole picture and not one
    // field of a shared one.
    main.secondLineMode = main.firstLineMode;
    main.secondRequestValid = true;
}

bool com_velnor_kdt_PlayEngine::processAndScale(com_velnor_kdt_PlayBuffer* playBuffer)
{
    // The frame gets both buffers or neither. On failure the one obtained goes back and the state
    // stays waiting, so that processBuffer can try again on a later pass.
    playBuffer->mainBuffer = m_mainQueue->remove();
    playBuffer->secondaryBuffer = m_secondaryQueue->remove();
    if (!playBuffer->mainBuffer || !playBuffer->secondaryBuffer) {
        IOLog("PlayEngine::processAndScale: Could not get free local address pointers.\n");
        if (playBuffer->mainBuffer) {
            m_mainQueue->add(playBuffer->mainBuffer);
        }
        if (playBuffer->secondaryBuffer) {
            m_secondaryQueue->add(playBuffer->secondaryBuffer);
        }
        playBuffer->mainBuffer = nullptr;
        playBuffer->secondaryBuffer = nullptr;
        return false;
    }

    const VideoBuffer& frame = playBuffer->frame;
    uint32_t source = playBuffer->hdBuffer->address;
    uint16_t height = frame.height;
    // The start offset depends on the line count alone, but the height is only raised for the
    // matching width. A 720 x 480 frame is scaled as 486 lines from source + 933120; another width
    // with 480 lines gets the offset and keeps 480.
    if (height == 240) {
        source += k240LineSource;
        height = frame.width == 360 ? 243 : height;
    } else if (height == 480) {
        source += k480LineSource;
        height = frame.width == 720 ? 486 : height;
    }
    Destination main = {playBuffer->mainBuffer->address, playBuffer->mainBuffer->size};
    // A high-definition main output uses its whole buffer, even when interlaced.
    if (!m_mainRow.isHighDefinition) {
        main = destination(playBuffer->mainBuffer, m_mainRow, height);
    }
    const Destination secondary = destination(playBuffer->secondaryBuffer, m_secondaryRow, height);
    ProcessInfo& mainInfo = playBuffer->mainProcessInfo;
    ProcessInfo& secondaryInfo = playBuffer->secondaryProcessInfo;

    if (m_bufferMode.standard == kVideoStandard1080i5994 && m_mainMode.standard == kVideoStandard486p5994 &&
        m_secondaryMode.standard == kVideoStandardNTSC) {
        // The secondary goes first because setupDownConvertedMain looks at whether it has a second
        // field request.
        setupProcessInfo(frame.width, height, source, m_secondaryMode, secondary, &secondaryInfo);
        setupDownConvertedMain(playBuffer, secondary);
    } else {
        setupProcessInfo(frame.width, height, source, m_mainMode, main, &mainInfo);
        setupProcessInfo(frame.width, height, source, m_secondaryMode, secondary, &secondaryInfo);
        if (secondaryInfo.firstRequestValid && mainInfo.firstRequestValid &&
            secondaryInfo.firstRequest.destinationWidth == mainInfo.firstRequest.destinationWidth &&
            secondaryInfo.firstRequest.destinationHeight == mainInfo.firstRequest.destinationHeight) {
            // Both outputs want the same size, so the picture is scaled once and the secondary
            // reads the main's result, keeping its own line modes. From then on the secondary
            // depends on the main buffer, which is why m_onAir records all three buffers for each
            // output.
            secondaryInfo.firstRequestValid = false;
            secondaryInfo.secondRequestValid = false;
            secondaryInfo.readFormat = mainInfo.readFormat;
            secondaryInfo.firstAddress = mainInfo.firstAddress;
            secondaryInfo.secondAddress = mainInfo.secondAddress;
        }
        if (isFrameRate(m_bufferRow.rateNumerator, 50000, 60000)) {
            // At these rates the field to produce follows from the parity of the starting vsync:
            // slot 8 asks for the first field, slot 9 for the second.
            mainInfo.firstRequest.isFirstField = (mainInfo.playAtVsync % 2) == 0;
            secondaryInfo.firstRequest.isFirstField = (secondaryInfo.playAtVsync % 2) == 0;
        }
    }
    const bool fastRate =
        isFrameRate(m_bufferRow.rateNumerator, 50000, 60000) || isFrameRate(m_mainRow.rateNumerator, 50000, 60000);
    if (m_bufferRow.isHighDefinition && m_mainRow.isHighDefinition && m_bufferRow.width != m_mainRow.width &&
        fastRate) {
        secondaryInfo.firstRequestValid = false;
        secondaryInfo.secondRequestValid = false;
    }
    queueScalerRequests(playBuffer);
    // Scaled means that the requests are queued, not that they have finished; nothing here waits
    // for the scaler. Both outputs change state together, so whichever output reaches its scaling
    // step first does the work for both.
    mainInfo.state = kProcessScaled;
    secondaryInfo.state = kProcessScaled;
    return true;
}

void com_velnor_kdt_PlayEngine::queueScalerRequest(bool valid, const ScalerInterface::ScalerRequest& request,
                                                   int32_t* id)
{
    *id = valid ? m_scaler->queueScalerRequest(request) : -1;
}

void com_velnor_kdt_PlayEngine::queueScalerRequests(com_velnor_kdt_PlayBuffer* playBuffer)
{
    ProcessInfo& main = playBuffer->mainProcessInfo;
    ProcessInfo& secondary = playBuffer->secondaryProcessInfo;
    // The secondary precedes the main because a down-converted main reads the secondary's fields,
    // and first fields precede second fields. A request that is not valid leaves -1 as its id.
    queueScalerRequest(secondary.firstRequestValid, secondary.firstRequest, &secondary.firstRequestId);
    queueScalerRequest(main.firstRequestValid, main.firstRequest, &main.firstRequestId);
    queueScalerRequest(secondary.secondRequestValid, secondary.secondRequest, &secondary.secondRequestId);
    queueScalerRequest(main.secondRequestValid, main.secondRequest, &main.secondRequestId);
}

void com_velnor_kdt_PlayEngine::sendField(com_velnor_kdt_PlayBuffer* playBuffer, bool main, bool first,
                                          VideoReadDMAInterface* dma, VideoOutputStillModeEnum stillMode)
{
    ProcessInfo* info = main ? &playBuffer->mainProcessInfo : &playBuffer->secondaryProcessInfo;
    // The state moves on even without a DMA, so the frame still runs through its cadence and is
    // released; only the picture is missing.
    info->state = first ? kProcessFirstFieldSent : kProcessSecondFieldSent;
    if (!dma) {
        return;
    }
    putOnAir(&m_onAir[main ? 0 : 1], playBuffer);
    dma->setStillModeAndVideoFormat(stillMode, VideoFormatEnum(info->readFormat));
    if (first) {
        dma->sendReadCommand(info->firstAddress, info->firstLineMode);
    } else {
        dma->sendReadCommand(info->secondAddress, info->secondLineMode);
    }
}

// Advances one frame on one output for the current vsync. Repeated passes within a vsync send
// nothing twice, because each send requires the state left by the step before it.
void com_velnor_kdt_PlayEngine::processBuffer(com_velnor_kdt_PlayBuffer* playBuffer, bool main, uint32_t vsync,
                                              VideoReadDMAInterface* dma)
{
    ProcessInfo* info = main ? &playBuffer->mainProcessInfo : &playBuffer->secondaryProcessInfo;
    const ProcessMethod method = main ? playBuffer->mainMethod : playBuffer->secondaryMethod;
    const VideoOutputStillModeEnum stillMode = main ? m_mainStillMode : m_secondaryStillMode;
    const ProcessStep step = processSteps(method);
    if (main) {
        // Called on every main pass, even before the frame is due, and ahead of the reading of
        // playAtVsync, so a change made there to the slot counts at once.
        beforeMainStep(playBuffer, vsync);
    }
    // The signed difference tells early from late even across a wrap of the count: vsync 10 for a
    // frame due at 12 gives -2, and nothing is done yet.
    const int32_t since = int32_t(vsync - info->playAtVsync);
    if (since < 0) {
        return;
    }
    // Past its first field and still not sent means that the frame was late. Only the main output
    // reports this.
    if (main && uint32_t(since) > step.firstFieldAt &&
        (info->state == kProcessWaiting || info->state == kProcessScaled)) {
        frameMissedItsSync(playBuffer);
    }
    // A frame that gets no output buffers returns here before the done check, so it stays active
    // and retries on the next pass, however late it is.
    if (info->state == kProcessWaiting && uint32_t(since) >= step.scaleAt && !processAndScale(playBuffer)) {
        return;
    }
    const uint32_t at = uint32_t(since);
    if (step.fields > 0 && at >= step.firstFieldAt && at < step.firstFieldAt + step.fields) {
        const uint32_t k = at - step.firstFieldAt;
        // Fields alternate from the starting one: three plain fields go first, second, first, and
        // three reversed ones go second, first, second.
        const bool first = ((k % 2) == 0) != isReversed(method);
        const uint32_t previous = first ? kProcessSecondFieldSent : kProcessFirstFieldSent;
        const uint32_t expected = k == 0 ? uint32_t(kProcessScaled) : previous;
        // The initial field needs the scaled state, and each later one needs the opposite field to
        // have been sent just before. If a vsync is missed, the rest of the cadence is therefore
        // dropped rather than sent out of order.
        if (info->state == expected) {
            sendField(playBuffer, main, first, dma, stillMode);
        }
    } else if (step.fields == 0 && at == step.firstFieldAt && info->state == kProcessScaled) {
        // A single-vsync frame is sent once, with the field chosen by the parity of the current
        // vsync.
        sendField(playBuffer, main, (vsync % 2) == 1, dma, stillMode);
    } else if (step.fields == 0 && at == step.firstFieldAt + 1 && playBuffer == m_activePlayQueue->getTail() &&
               info->firstLineMode != kVideoDMALineModeProgressive &&
               (info->state == kProcessFirstFieldSent || info->state == kProcessSecondFieldSent)) {
        // The last frame in the queue has no successor to take over, so one vsync later its other
        // field is sent as well. The held state then keeps that from happening again.
        sendField(playBuffer, main, info->state == kProcessSecondFieldSent, dma, stillMode);
        info->state = kProcessHeld;
    }
    if (at >= step.doneAt && info->state != kProcessDone) {
        info->state = kProcessDone;
    }
}

void com_velnor_kdt_PlayEngine::outputPass(uint32_t hardwareClock)
{
    const uint32_t mainVsync = hardwareClock / m_mainTicksPerVsync;
    const uint32_t secondaryVsync = hardwareClock / m_secondaryTicksPerVsync;
    VideoReadDMAInterface* mainDMA = m_nub->getMainReadDMAInterface();
    VideoReadDMAInterface* secondaryDMA = m_nub->getSecondaryReadDMAInterface();
    com_velnor_kdt_PlayBuffer* next = nullptr;
    for (com_velnor_kdt_PlayBuffer* playBuffer = m_activePlayQueue->getHead(); playBuffer; playBuffer = next) {
        // Fetched beforehand, since releaseBuffer below unlinks this play buffer and puts it in
        // another queue.
        next = m_activePlayQueue->getNext(playBuffer);
        if (isOff(m_mainMode)) {
            // Repeated on every pass because processAndScale, when run for the other output, sets
            // this state back to scaled.
            playBuffer->mainProcessInfo.state = kProcessDone;
        } else {
            processBuffer(playBuffer, true, mainVsync, mainDMA);
        }
        if (isOff(m_secondaryMode)) {
            playBuffer->secondaryProcessInfo.state = kProcessDone;
        } else {
            processBuffer(playBuffer, false, secondaryVsync, secondaryDMA);
        }
        if (playBuffer->mainProcessInfo.state == kProcessDone &&
            playBuffer->secondaryProcessInfo.state == kProcessDone) {
            releaseBuffer(playBuffer);
        }
    }
}

// Ends a frame's time in the active queue. The play buffer is free again at once, while board
// buffers still on air are only marked as released; putOnAir or forgetPicturesOnAir gives them
// back later through the pointers kept in m_onAir.
void com_velnor_kdt_PlayEngine::releaseBuffer(com_velnor_kdt_PlayBuffer* playBuffer)
{
    m_activePlayQueue->remove(playBuffer);
    // The position in this array is the kind: 0 for HD, 1 for main, 2 for secondary. PictureOnAir
    // and giveBackLocalAddress use the same order, so it has to change in all of them together.
    LocalAddress* const buffers[3] = {playBuffer->hdBuffer, playBuffer->mainBuffer, playBuffer->secondaryBuffer};
    for (int kind = 0; kind < 3; kind++) {
        if (isOnAir(buffers[kind])) {
            for (PictureOnAir& output : m_onAir) {
                output.released = output.released || output.buffers[kind] == buffers[kind];
            }
        } else {
            giveBackLocalAddress(buffers[kind], kind);
        }
    }
    playBuffer->mainProcessInfo = {};
    playBuffer->secondaryProcessInfo = {};
    playBuffer->hdBuffer = nullptr;
    playBuffer->mainBuffer = nullptr;
    playBuffer->secondaryBuffer = nullptr;
    m_freePlayQueue->add(playBuffer);
}

void com_velnor_kdt_PlayEngine::emptyActivePlayQueue()
{
    while (com_velnor_kdt_PlayBuffer* playBuffer = m_activePlayQueue->getHead()) {
        // releaseBuffer takes the head out of the queue, which is what ends this loop.
        releaseBuffer(playBuffer);
    }
}

void com_velnor_kdt_PlayEngine::putOnAir(PictureOnAir* output, const com_velnor_kdt_PlayBuffer* playBuffer)
{
    // The old picture is copied and replaced before anything is given back, because isOnAir has to
    // judge by the new state. A buffer that the new picture or the other output still uses stays
    // out of the queues. A picture not yet released still belongs to its play buffer.
    const PictureOnAir before = *output;
    *output = {{playBuffer->hdBuffer, playBuffer->mainBuffer, playBuffer->secondaryBuffer}, false};
    if (before.released) {
        giveBackUnshown(before);
    }
}

bool com_velnor_kdt_PlayEngine::isOnAir(const LocalAddress* buffer)
{
    if (!buffer) {
        return false;
    }
    for (const PictureOnAir& output : m_onAir) {
        for (const LocalAddress* shown : output.buffers) {
            if (shown == buffer) {
                return true;
            }
        }
    }
    return false;
}

// Call this only after m_onAir no longer lists the picture, or its buffers would still count as
// shown and be kept.
void com_velnor_kdt_PlayEngine::giveBackUnshown(const PictureOnAir& picture)
{
    for (int kind = 0; kind < 3; kind++) {
        if (!isOnAir(picture.buffers[kind])) {
            giveBackLocalAddress(picture.buffers[kind], kind);
        }
    }
}

void com_velnor_kdt_PlayEngine::giveBackLocalAddress(LocalAddress* buffer, int kind)
{
    // A frame that was never scaled has no main or secondary buffer, so null is normal here.
    if (!buffer) {
        return;
    }
    com_velnor_kdt_LocalAddressQueue* const queues[3] = {m_prepareQueue, m_mainQueue, m_secondaryQueue};
    queues[kind]->add(buffer);
}

void com_velnor_kdt_PlayEngine::forgetPicturesOnAir()
{
    const PictureOnAir main = m_onAir[0];
    const PictureOnAir secondary = m_onAir[1];
    // Emptied before giving back, so that isOnAir holds nothing back. Pictures not marked as
    // released are just dropped from the record; their play buffers still own the board buffers.
    m_onAir[0] = m_onAir[1] = {};
    if (main.released) {
        giveBackUnshown(main);
    }
    // Both outputs may have held the same picture.
    if (secondary.released) {
        for (int kind = 0; kind < 3; kind++) {
            // A buffer that the main picture has just returned must not enter its queue a second
            // time. If both outputs held one released frame, all three buffers go back through the
            // main picture and are skipped here.
            if (main.buffers[kind] != secondary.buffers[kind] || !main.released) {
                giveBackLocalAddress(secondary.buffers[kind], kind);
            }
        }
    }
}
