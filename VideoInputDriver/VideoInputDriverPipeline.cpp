// The video input driver's per-frame pipeline: the clock and vertical-sync handlers, write DMA, scaling,
// preview, transfer into the host ring and handing frames to the client.
#include <string.h>

#include <algorithm>
#include <utility>

#include <IOKit/IOLib.h>

#include "VideoInputDriver.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_VideoInput;

namespace {

constexpr uint32_t kMaximumReadyCount = 29;
constexpr uint32_t kGPDMAPriority = 20;
// A command given again while vertical syncs keep passing under it: the board is gone or its clock runs wild.
constexpr uint32_t kCommandAttempts = 4;

}  // namespace

void com_velnor_kdt_VideoInputDriver::handleClockInterrupt()
{
    if (!m_modeSet) {
        return;
    }
    const uint32_t period = m_clock->getHardwareClocksPerVsync(m_captureMode.standard);
    const bool running = m_inputController->getVideoCaptureStatus();
    if (running) {
        m_waitingForAudio = false;
        m_resyncPending = true;
    }
    if (m_clientFoundEmpty && !running && m_captureEnabled) {
        m_inputController->setFirstAudioTimeStamp(0);
    }
    if (!m_captureEnabled || period == 0) {
        return;
    }
    if (!m_inputController->isInputGenlocked() && m_inputLockSeen) {
        if (++m_ticksWithoutLock >= (isInterlacedCapture() ? 2 * period : period)) {
            ++m_droppedFrames;
            messageClients(kVideoInputFrameReadyMessage);
            m_ticksWithoutLock = 0;
            resetBufferFlags();
            m_clientFoundEmpty = false;
            resetPipeline();
        }
    }
    const uint32_t phase = m_clock->getHardwareClockValue() % (2 * period);
    if (!m_secondHalfDone && phase > period && phase < 2 * period - 1) {
        if (!previewReady(head(kHeadPreview), phase, 2 * period - 2)) {
            return;
        }
        previewVideo();
        if (!isInterlacedCapture()) {
            sendToHostMemory();
        }
        m_secondHalfDone = true;
        m_firstHalfDone = false;
    } else if (!m_firstHalfDone && phase > 0 && phase < period - 1) {
        Surface* preview = head(kHeadPreview);
        if (isInterlacedCapture()) {
            if (preview->getState(kOperationScale) != kOperationDone) {
                return;
            }
            if (preview->getState(kOperationPreview) == kOperationInProgress) {
                startReadDma(preview, true);
            }
        } else {
            if (!previewReady(preview, phase, period - 2)) {
                return;
            }
            previewVideo();
        }
        sendToHostMemory();
        m_secondHalfDone = false;
        m_firstHalfDone = true;
    }
}

// A progressive capture waits a tick for the next surface's scale while the half period leaves time for it.
bool com_velnor_kdt_VideoInputDriver::previewReady(Surface* preview, uint32_t phase, uint32_t limit)
{
    if (preview->getState(kOperationScale) != kOperationDone) {
        return false;
    }
    if (!isInterlacedCapture() && getNextLocalSurface(preview)->getState(kOperationScale) != kOperationDone &&
        phase < limit) {
        return false;
    }
    return true;
}

void com_velnor_kdt_VideoInputDriver::handleVInVSyncInterrupt()
{
    const bool lockSeen = m_inputLockSeen;
    if (m_inputController->isInputGenlocked()) {
        m_ticksWithoutLock = 0;
        m_inputLockSeen = true;
    }
    if (!m_captureEnabled || !m_modeSet) {
        return;
    }
    Surface* current = head(kHeadWrite);
    Surface* previous = getPreviousLocalSurface(current);
    uint32_t stamp = 0;
    m_writeDma->getTimeStamp(&stamp);
    if (m_inputLockSeen && !lockSeen) {
        m_lockStamp = stamp;
    }
    // No vertical sync since the last command went out: a handler that ran late has taken this interrupt's sync
    // already, and the command waits for the frame in progress. Acting on it again would move the write head past
    // a surface never written, whose picture of five frames before would go out under this frame's stamp.
    if (m_lastVsyncStampValid && stamp == m_lastVsyncStamp) {
        return;
    }
    const uint32_t perVsync = m_clock->getHardwareClocksPerVsync(m_captureMode.standard);
    // Vertical syncs that passed while the work loop ran late stored nothing but the first of them, which stored
    // what the last command was for: a whole progressive frame, but maybe one field of an interlaced frame.
    const bool missed = m_lastVsyncStampValid && perVsync != 0 &&
                        int32_t(stamp - m_lastVsyncStamp) > int32_t(perVsync + perVsync / 2);
    const uint32_t storedAt = missed ? m_lastVsyncStamp + perVsync : stamp;
    m_lastVsyncStamp = stamp;
    m_lastVsyncStampValid = true;
    uint8_t field = 1;
    if (!isInterlacedCapture()) {
        vsyncProgressive(current, previous, storedAt);
        head(kHeadWrite)->setSurfaceBusy();
        field = m_writeDma->getVideoFieldIndicator() != 0;
    } else if (!vsyncInterlaced(current, previous, stamp, missed, &field)) {
        return;
    }
    Surface* writeHead = head(kHeadWrite);
    writeHead->fieldFlag = field;
    if (m_beforeWriteCommand) {
        std::exchange(m_beforeWriteCommand, nullptr)();
    }
    programWriteDma(writeHead, field);
    if (!isInterlacedCapture()) {
        settleProgressiveCommand(writeHead, stamp);
    } else {
        settleInterlacedCommand(stamp, perVsync);
    }
}

// A vertical sync that passed while the handler ran (it was kept from running, or ran late) leaves it unknown
// whether the command went out before it, and stored its frame, or after, and waits for the next one: given
// again, the command waits for the next one for sure, and the syncs up to now count as seen. The surface then
// takes the frame that ends at the next sync, stamped with that sync, and the frame that passed is counted lost
// by the stamps; taken as stored, the surface went out under the next stamp with its picture of five frames
// before. An interlaced command is not given again: a field passed would store the other field's lines.
void com_velnor_kdt_VideoInputDriver::settleProgressiveCommand(Surface* writeHead, uint32_t stamp)
{
    uint32_t now = 0;
    m_writeDma->getTimeStamp(&now);
    for (uint32_t attempt = 0; now != stamp && attempt < kCommandAttempts; ++attempt) {
        stamp = now;
        programWriteDma(writeHead, writeHead->fieldFlag);
        m_writeDma->getTimeStamp(&now);
    }
    m_lastVsyncStamp = now;
}

// An interlaced command given while a sync passed stores the field it was given for, or the field after it: the
// other field's lines in its place, or (two syncs late) a later frame's field beside this frame's other one. Either
// way the surface could go out as a picture of two frames, its other field five frames old: it starts again with
// the next frame's first field, as after two fields of one kind in a row, and the syncs up to now count as seen
// (their interrupts, still to come, do nothing). The frames that passed are counted lost by the stamps.
void com_velnor_kdt_VideoInputDriver::settleInterlacedCommand(uint32_t stamp, uint32_t perVsync)
{
    uint32_t now = 0;
    m_writeDma->getTimeStamp(&now);
    if (now == stamp || !isFieldFromInput()) {
        return;
    }
    const uint32_t passed = perVsync == 0 ? 1 : std::max<uint32_t>(1, (now - stamp + perVsync / 2) / perVsync);
    // The remembered field is this sync's; the next sync the handler sees ends a field of its kind after an odd
    // number passed, of the other kind after an even number. Remembered as that kind, the surface starts again.
    if (passed % 2 == 0) {
        m_lastField ^= 1;
    }
    m_lastVsyncStamp = now;
}

void com_velnor_kdt_VideoInputDriver::finishWrite(Surface* surface)
{
    surface->setState(kOperationWrite, kOperationDone);
    if (m_scalingEnabled) {
        programScaling(surface);
    } else {
        surface->setState(kOperationScale, kOperationDone);
    }
}

void com_velnor_kdt_VideoInputDriver::vsyncProgressive(Surface* current, Surface* previous, uint32_t stamp)
{
    if (previous->getState(kOperationWrite) == kOperationInProgress) {
        finishWrite(previous);
    }
    if (!current->isSurfaceFree()) {
        // The frame is complete now: its timecode is read with its stamp, not a frame later with the next one's.
        current->timeStamp = stamp;
        m_timecode->getData(&current->timecode);
        // Otherwise the next frame lands on the one just written, which the host never gets; the next frame
        // sent counts its period by the stamps.
        if (canWriteNext(current)) {
            advanceHead(kHeadWrite);
        }
    }
}

// The surface after the write head takes the next frame once its picture has been shown and is no longer being
// copied to the host: a copy reads the surface as it ends, and a frame written under it would mix two pictures.
bool com_velnor_kdt_VideoInputDriver::canWriteNext(Surface* current)
{
    const Surface* next = getNextLocalSurface(current);
    const OperationStateEnum preview = next->getState(kOperationPreview);
    return (preview == kOperationIdle || preview == kOperationDone) &&
           next->getState(kOperationTransfer) != kOperationInProgress;
}

// Whether the write engine says which field ended (an interlaced input, or one stored as it comes); a progressive
// input scaled into fields takes them in turn.
bool com_velnor_kdt_VideoInputDriver::isFieldFromInput() const
{
    return isInterlacedInput() || !m_scalingEnabled;
}

// False when no write command is due (two first fields in a row). The remembered field is 0 after a second
// field and 1 after a first one.
bool com_velnor_kdt_VideoInputDriver::vsyncInterlaced(Surface* current, Surface* previous, uint32_t stamp,
                                                      bool missed, uint8_t* field)
{
    const bool secondFieldEnded =
        isFieldFromInput() ? m_writeDma->getVideoFieldIndicator() == 0 : m_lastField == 1;
    const uint8_t thisField = secondFieldEnded ? 0 : 1;
    if (missed) {
        // The surface being written lacks a field, or holds fields of two frames: it starts again, as after two
        // fields of one kind in a row. The next frame sent counts the lost ones by the stamps.
        m_lastField = thisField;
    }
    if (secondFieldEnded) {
        if (m_lastField == 0) {
            current->setState(kOperationWrite, kOperationIdle);
        }
        if (!current->isSurfaceFree() && canWriteNext(current)) {
            m_timecode->getData(&current->timecode);
            // Before the audio start the same surface is written again, so those frames are never delivered.
            if (!m_waitingForAudio && !isBelowFirstAudio(stamp)) {
                advanceHead(kHeadWrite);
            }
        }
        head(kHeadWrite)->setSurfaceBusy();
        *field = 1;
    } else {
        if (m_lastField == thisField) {
            current->setState(kOperationWrite, kOperationIdle);
            return false;
        }
        // Every frame takes its stamp when its first field ended, also the first of a capture, whose surface
        // follows none being written.
        current->timeStamp = stamp;
        if (previous->getState(kOperationWrite) == kOperationInProgress || m_resyncPending) {
            m_resyncPending = false;
            finishWrite(previous);
        }
        *field = 0;
    }
    m_lastField = thisField;
    return true;
}

VideoDMALineModeEnum com_velnor_kdt_VideoInputDriver::getVideoDMALineMode(const ResolutionInfo& row,
                                                                         bool flag) const
{
    if (!isInterlacedRow(row)) {
        return kVideoDMALineModeProgressive;
    }
    const bool upper = row.isUpperFieldFirst != 0;
    return (upper != flag) ? kVideoDMALineModeOtherFieldFirst : kVideoDMALineModeStandardFieldFirst;
}

void com_velnor_kdt_VideoInputDriver::programWriteDma(Surface* surface, uint8_t field)
{
    if (!isInterlacedInput()) {
        const uint32_t address = (m_scalingEnabled && !field) ? surface->addressA2 : surface->addressA;
        m_writeDma->sendWriteCommand(address, kVideoDMALineModeProgressive, 0);
        return;
    }
    m_writeDma->sendWriteCommand(surface->addressA, getVideoDMALineMode(m_inputResolution, field != 0),
                                 int(m_writePitch / 4));
}

bool com_velnor_kdt_VideoInputDriver::queueScaling(uint32_t source, uint32_t destination, uint8_t firstField,
                                                   Surface* surface, bool* second)
{
    ScalerInterface::PrepareScalerRequestInfo info = m_scalerInfo;
    info.isFirstField = firstField;
    info.sourceAddress = source;
    info.destinationAddress = destination;
    ScalerInterface::ScalerRequest request = {};
    bool needsSecond = false;
    m_scaler->prepareScalerRequest(info, &request, &surface->readLineMode, &needsSecond);
    if (!isInterlacedCapture() && isInterlacedInput() && m_inputResolution.height <= 576) {
        request.deinterlace = 0;
        request.sourceHeight /= 2;
        request.sourceTotalHeight /= 2;
    }
    if (second) {
        *second = needsSecond;
    }
    surface->scalerRequestId = m_scaler->queueScalerRequest(request);
    return scalerAccepted(surface->scalerRequestId, firstField);
}

// Copies one converted field unscaled from where the scaler left it into its place.
void com_velnor_kdt_VideoInputDriver::queueFieldCopy(uint32_t source, uint32_t destination, uint8_t firstField)
{
    const uint16_t width = uint16_t(m_captureResolution.width);
    const uint16_t height = uint16_t(m_captureResolution.height / 2);
    ScalerInterface::ScalerRequest request = {};
    request.isFirstField = firstField;
    request.sourceStructure = 2;
    request.sourceStandard = m_captureMode.standard;
    request.sourceFormat = m_captureMode.format;
    request.sourceWidth = width;
    request.sourceHeight = height;
    request.sourceAddress = source;
    request.sourceTotalWidth = width;
    request.sourceTotalHeight = height;
    request.destinationStructure = 1;
    request.destinationStandard = m_captureMode.standard;
    request.destinationFormat = m_captureMode.format;
    request.destinationWidth = width;
    request.destinationHeight = height;
    request.destinationAddress = destination;
    request.destinationTotalWidth = width;
    scalerAccepted(m_scaler->queueScalerRequest(request), firstField);
}

bool com_velnor_kdt_VideoInputDriver::scalerAccepted(int requestId, uint8_t firstField) const
{
    if (requestId != -1) {
        return true;
    }
    IOLog(firstField ? "%s::programScaling | queueScalerRequest (first field) failed.\n"
                     : "%s::programScaling | queueScalerRequest (second field) failed.\n",
          getName());
    return false;
}

void com_velnor_kdt_VideoInputDriver::programScaling(Surface* surface)
{
    // The scaler finishes within the frame period: the pipeline does not wait for it.
    surface->setState(kOperationScale, kOperationDone);
    const uint32_t quarter = m_bufferSize / 4;
    if (!isInterlacedInput() && isInterlacedCapture()) {
        if (!m_captureResolution.isHighDefinition) {
            queueScaling(surface->addressA, surface->addressB + quarter, 1, surface, nullptr);
            queueScaling(surface->addressA2, surface->addressB2 + quarter, 0, surface, nullptr);
            queueFieldCopy(surface->addressB + quarter, surface->addressB, 1);
            queueFieldCopy(surface->addressB2 + quarter, surface->addressB2, 0);
        } else {
            queueScaling(surface->addressA, surface->addressB, 1, surface, nullptr);
            queueScaling(surface->addressA2, surface->addressB2, 0, surface, nullptr);
        }
        surface->requiresSecondField = 1;
    } else if (isInterlacedInput() && !isInterlacedCapture()) {
        queueScaling(surface->addressA, surface->addressB, surface->fieldFlag, surface, nullptr);
        surface->requiresSecondField = 0;
    } else {
        bool second = false;
        queueScaling(surface->addressA, surface->addressB, 1, surface, &second);
        if (second) {
            queueScaling(surface->addressA, surface->addressB2, 0, surface, nullptr);
        }
        surface->requiresSecondField = second;
    }
}

void com_velnor_kdt_VideoInputDriver::startReadDma(Surface* surface, bool firstField)
{
    uint32_t address = surface->addressA;
    if (m_scalingEnabled) {
        address = (!firstField && surface->requiresSecondField) ? surface->addressB2 : surface->addressB;
    }
    previewOnMain(address, firstField);
    if (!m_captureResolution.isHighDefinition) {
        previewOnSecondary(address, firstField);
    }
}

// A read engine the codec held when the mode was set gets the capture format and play-once mode first.
VideoReadDMAInterface* com_velnor_kdt_VideoInputDriver::readyReadEngine(VideoReadDMAInterface* engine,
                                                                       bool* formatPending)
{
    if (engine && *formatPending) {
        engine->setStillModeAndVideoFormat(kVideoOutputStillModePlayOnce, m_captureMode.format);
        *formatPending = false;
    }
    return engine;
}

VideoDMALineModeEnum com_velnor_kdt_VideoInputDriver::outputLineMode(VideoMode output, bool firstField) const
{
    if (output.standard >= kNumberOfVideoStandards) {
        return kVideoDMALineModeProgressive;
    }
    return getVideoDMALineMode(*GetResolutionInformation(output.standard), firstField);
}

void com_velnor_kdt_VideoInputDriver::previewOnMain(uint32_t address, bool firstField)
{
    VideoReadDMAInterface* main = readyReadEngine(m_provider->getMainReadDMAInterface(), &m_mainFormatPending);
    if (!main) {
        return;
    }
    const VideoMode output = m_outputController->getMainVideoMode();
    const VideoDMALineModeEnum lineMode = outputLineMode(output, firstField);
    if (m_captureResolution.isHighDefinition) {
        main->sendReadCommand(address, m_scalingEnabled ? kVideoDMALineModeProgressive : lineMode);
        return;
    }
    const uint32_t quarter = m_bufferSize / 4;
    if (m_inputMode.standard == kVideoStandard720p50 || m_inputMode.standard == kVideoStandard720p5994) {
        main->sendReadCommand(address + quarter, lineMode);
        return;
    }
    m_previewIndex = (m_previewIndex + 1) % 3;
    ScalerInterface::PrepareScalerRequestInfo info = {};
    info.isFirstField = firstField;
    info.aspectRatioConversionMethod = kAspectRatioConversionNone;
    info.sourceContent = isInterlacedCapture() ? (m_scalingEnabled ? 1 : 2) : 0;
    info.sourceStandard = m_captureMode.standard;
    info.sourceFormat = m_captureMode.format;
    info.sourceWidth = uint16_t(m_captureResolution.width);
    info.sourceHeight = uint16_t(info.sourceContent == 1 ? m_captureResolution.height / 2
                                                          : m_captureResolution.height);
    info.sourceAddress = address;
    info.destinationStandard = output.standard;
    info.destinationFormat = output.format;
    info.destinationAddress = m_previewBuffers[m_previewIndex];
    ScalerInterface::ScalerRequest request = {};
    VideoDMALineModeEnum previewLineMode = lineMode;
    bool second = false;
    m_scaler->prepareScalerRequest(info, &request, &previewLineMode, &second);
    if (m_scaler->queueScalerRequest(request) == -1) {
        IOLog("%s::startReadDma | queueScalerRequest failed.\n", getName());
    }
    main->sendReadCommand(m_previewBuffers[m_previewIndex], previewLineMode);
}

void com_velnor_kdt_VideoInputDriver::previewOnSecondary(uint32_t address, bool firstField)
{
    VideoReadDMAInterface* secondary =
        readyReadEngine(m_provider->getSecondaryReadDMAInterface(), &m_secondaryFormatPending);
    if (!secondary) {
        return;
    }
    const VideoDMALineModeEnum lineMode = outputLineMode(m_outputController->getSecondaryVideoMode(), firstField);
    secondary->sendReadCommand(address, m_scalingEnabled ? kVideoDMALineModeProgressive : lineMode);
}

void com_velnor_kdt_VideoInputDriver::previewVideo()
{
    Surface* preview = head(kHeadPreview);
    Surface* next = getNextLocalSurface(preview);
    if (preview->getState(kOperationPreview) == kOperationInProgress &&
        next->getState(kOperationWrite) == kOperationDone && next->getState(kOperationScale) == kOperationDone &&
        next->getState(kOperationPreview) == kOperationIdle) {
        preview->setState(kOperationPreview, kOperationDone);
        if (preview->getState(kOperationTransfer) == kOperationIdle) {
            // Never sent: this frame is skipped for the host, and the next one sent counts its period.
            preview->setState(kOperationTransfer, kOperationDone);
        }
        advanceHead(kHeadPreview);
        preview = next;
    }
    preview->setState(kOperationPreview, kOperationInProgress);
    startReadDma(preview, true);
}

// The buffer the next frame goes to, or null when only a lent buffer is left in its way.
com_velnor_kdt_VideoInputDMACommand* com_velnor_kdt_VideoInputDriver::nextWritableBuffer()
{
    com_velnor_kdt_VideoInputDMACommand* next = m_writeHead->next;
    const bool refill = m_refillWriteHead;
    m_refillWriteHead = false;
    if (!refill && isWritable(next) && next != m_readHead) {
        m_writeHead = next;
        if (m_waitingForAudio) {
            if (m_readHead->state != kHostBufferStateBusy) {
                m_readHead->resetFlags();
            }
            next->repeatCount = 0;
            m_readHead = next;
        }
    }
    // A lent buffer is the client's until it comes back, and one still being copied to takes no other frame
    // under that copy: the frame gives way instead.
    return m_writeHead->state == kHostBufferStateBusy || m_writeHead->outstandingRequests > 0 ? nullptr
                                                                                              : m_writeHead;
}

bool com_velnor_kdt_VideoInputDriver::isWritable(const com_velnor_kdt_VideoInputDMACommand* buffer)
{
    return buffer->state == kHostBufferStateFree && buffer->outstandingRequests == 0;
}

void com_velnor_kdt_VideoInputDriver::sendToHostMemory()
{
    Surface* surface = head(kHeadPreview);
    // A frame goes to the host once: the preview may stay on it while the next frame is not written yet.
    if (surface->getState(kOperationTransfer) != kOperationIdle) {
        return;
    }
    // Frames from before the input locked to the capture's mode are not the input's own: the capture starts at
    // the first frame after it, and counts from there.
    if (isBelowFirstAudio(surface->timeStamp) || !isAfterLock(surface->timeStamp)) {
        surface->setState(kOperationTransfer, kOperationDone);
        return;
    }
    com_velnor_kdt_VideoInputDMACommand* buffer = nextWritableBuffer();
    if (m_waitingForAudio) {
        m_readyCount = 0;
    }
    if (!buffer) {
        surface->setState(kOperationTransfer, kOperationDone);
        return;
    }
    if (buffer->state == kHostBufferStateFilled && m_readyCount > 0) {
        // A frame the client had not taken gives way (the ring is full): it is counted ready once more when
        // this one lands, and this one stands for its period.
        --m_readyCount;
    }
    buffer->state = kHostBufferStateFree;
    buffer->copyFailed = false;
    surface->setState(kOperationTransfer, kOperationInProgress);
    buffer->sourceSurface = indexOf(surface);
    buffer->timeStamp = surface->timeStamp;
    buffer->timecode = surface->timecode;
    if (!m_scalingEnabled || !surface->requiresSecondField) {
        buffer->boardSourceAddress = m_scalingEnabled ? surface->addressB : surface->addressA;
        buffer->UseMemDescriptor(0);
        if (startGPDma(buffer, true, m_skipPitch) != kIOReturnSuccess) {
            endTransfer(buffer);
        }
        return;
    }
    const uint32_t lowerFirst = m_captureResolution.isUpperFieldFirst ? 0 : 1;
    buffer->boardSourceAddress = surface->addressB;
    buffer->UseMemDescriptor(lowerFirst);
    startGPDma(buffer, false, m_fieldSkipPitch);
    buffer->boardSourceAddress = surface->addressB2;
    buffer->UseMemDescriptor(1 - lowerFirst);
    if (startGPDma(buffer, true, m_fieldSkipPitch) != kIOReturnSuccess) {
        endTransfer(buffer);
    }
}

// The copy of the surface ended, or its last part could not be queued and no reply will come: the surface may
// take a new frame.
void com_velnor_kdt_VideoInputDriver::endTransfer(const com_velnor_kdt_VideoInputDMACommand* buffer)
{
    Surface& surface = m_surfaces[buffer->sourceSurface];
    if (surface.getState(kOperationTransfer) == kOperationInProgress) {
        surface.setState(kOperationTransfer, kOperationDone);
    }
}

IOReturn com_velnor_kdt_VideoInputDriver::startGPDma(com_velnor_kdt_VideoInputDMACommand* buffer, bool callback,
                                                     uint32_t hostLineSkip)
{
    if (isBelowFirstAudio(buffer->timeStamp)) {
        return kIOReturnSuccess;
    }
    buffer->transferDone = 0;
    GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request = m_gpDma->getNewRequest();
    if (!request) {
        IOLog("com_velnor_kdt_VideoInputDriver::startGPDma: Cannot get request from GPDMA interface\n");
        buffer->transferDone = 1;
        buffer->copyFailed = true;
        return kIOReturnInternalError;
    }
    request->priority = kGPDMAPriority;
    // The first field's request replies too, so that its failure is known and its buffer outlives it.
    request->callback = callback ? &buffer->redirector : &buffer->firstFieldRedirector;
    request->direction = 1;
    request->hostMemoryDMACommandPointer = buffer->getDMACommand();
    request->localMemoryBufferAddress = buffer->boardSourceAddress;
    request->transferMode = 1;
    request->lineLengthInWords = uint16_t(m_bytesPerLine / 4);
    request->hostLineSkip = uint16_t(hostLineSkip);
    buffer->outstandingRequests++;
    if (!m_gpDma->queueRequest(request)) {
        buffer->outstandingRequests--;
        buffer->transferDone = 1;
        buffer->copyFailed = true;
        return kIOReturnInternalError;
    }
    return kIOReturnSuccess;
}

void com_velnor_kdt_VideoInputDriver::generalPurposeDMARequestCompleted(bool failed,
                                                                       com_velnor_kdt_VideoInputDMACommand* buffer)
{
    if (!m_captureEnabled) {
        // A transfer that ends after capture went off only lets a stopping driver free its buffers.
        buffer->transferDone = 1;
        m_commandGate->commandWakeup(&m_gpDmaTime);
        return;
    }
    // Also the copy of a buffer reset while it was under way has read its surface.
    endTransfer(buffer);
    if (buffer->transferDone) {
        return;
    }
    buffer->transferDone = 1;
    if (failed) {
        // The ring holds older bytes there: the client gets a drop marker for the period, never a stale picture
        // as a new one, and the next frame fills the same buffer. The marker stands for this frame's period.
        buffer->resetFlags();
        m_refillWriteHead = buffer == m_writeHead;
        ++m_droppedFrames;
        countFramesFrom(buffer->timeStamp);
        return;
    }
    buffer->state = kHostBufferStateFilled;
    buffer->sequenceNumber = m_gpDmaTime++;
    if (m_waitingForAudio) {
        if (isBelowFirstAudio(buffer->timeStamp)) {
            buffer->repeatCount = 0;
            buffer->state = kHostBufferStateFree;
        } else {
            // The newest frame is the one the client gets first.
            buffer->repeatCount = 1;
            countFramesFrom(buffer->timeStamp);
        }
        m_readyCount = 1;
        messageClients(kVideoInputFrameReadyMessage);
        return;
    }
    // A frame that gave way in a full ring passes its periods on to this one.
    buffer->repeatCount += periodsSinceLastFrame(buffer->timeStamp);
    countFramesFrom(buffer->timeStamp);
    if (m_readyCount < kMaximumReadyCount) {
        ++m_readyCount;
    }
    messageClients(kVideoInputFrameReadyMessage);
}

uint32_t com_velnor_kdt_VideoInputDriver::framePeriod() const
{
    return m_clock->getHardwareClocksPerVsync(m_captureMode.standard) * (isInterlacedCapture() ? 2 : 1);
}

// Frame periods by the board clock between the last frame sent to the ring and one stamped `stamp`: they count
// every frame lost on the way, to a surface written over, a copy that had no buffer, or fields that passed while
// the work loop ran late. The first frame after capture on, a mode set or an input loss stands for its own period:
// stamps from before it say nothing of this capture.
uint32_t com_velnor_kdt_VideoInputDriver::periodsSinceLastFrame(uint32_t stamp) const
{
    const uint32_t period = framePeriod();
    const int32_t elapsed = int32_t(stamp - m_lastFrameStamp);
    if (!m_lastFrameStampValid || period == 0 || elapsed <= 0) {
        return 1;
    }
    return std::max<uint32_t>(1, (uint32_t(elapsed) + period / 2) / period);
}

bool com_velnor_kdt_VideoInputDriver::isAfterLock(uint32_t stamp) const
{
    return m_inputLockSeen && int32_t(stamp - m_lockStamp) >= 0;
}

void com_velnor_kdt_VideoInputDriver::countFramesFrom(uint32_t stamp)
{
    m_lastFrameStamp = stamp;
    m_lastFrameStampValid = true;
}

IOReturn com_velnor_kdt_VideoInputDriver::mappedAddress(com_velnor_kdt_VideoInputDMACommand* buffer, task_t task,
                                                        uint64_t* address) const
{
    IOSubMemoryDescriptor* frame = buffer->getSubMemDescriptor();
    IOMemoryMap* map = frame ? frame->createMappingInTask(task, 0, kIOMapAnywhere | kIOMapReference) : nullptr;
    if (!map) {
        return kIOReturnNoMemory;
    }
    *address = map->getAddress();
    map->release();
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_VideoInputDriver::compressDone(CompressDoneFrameInfo* info, task_t task)
{
    memset(info, 0, sizeof(*info));
    m_waitingForAudio = false;
    if (m_droppedFrames > 0) {
        info->repeatCount = kDroppedFrameMarker;
        --m_droppedFrames;
        return kIOReturnSuccess;
    }
    if (m_readyCount == 0) {
        m_clientFoundEmpty = true;
        return kIOReturnSuccess;
    }
    com_velnor_kdt_VideoInputDMACommand* buffer = m_readHead;
    if (buffer->state != kHostBufferStateFilled && buffer->next->state == kHostBufferStateFilled) {
        m_readHead = buffer = buffer->next;
    }
    if (buffer->repeatCount == 0 || buffer->state != kHostBufferStateFilled || !buffer->transferDone ||
        isBelowFirstAudio(buffer->timeStamp)) {
        return kIOReturnSuccess;
    }
    uint64_t address = 0;
    if (mappedAddress(buffer, task, &address) != kIOReturnSuccess) {
        IOLog("VideoInputDriver::CompressDone | Didn't get map\n");
        return kIOReturnNoMemory;
    }
    info->frameAddress = address;
    info->timecode = buffer->timecode;
    info->frameTimeStamp = buffer->timeStamp;
    info->framesReady = m_readyCount;
    info->frameSize = uint32_t(buffer->frameLength);
    info->dropThisFrame = m_inputController->dropThisFrame() ? 1 : 0;
    info->repeatCount = buffer->repeatCount;
    buffer->state = kHostBufferStateBusy;
    buffer->referenceCount++;
    buffer->repeatCount = 0;
    m_readyCount--;
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_VideoInputDriver::releaseCompressBuffer(uint64_t address, task_t task)
{
    com_velnor_kdt_VideoInputDMACommand* buffer = m_writeHead;
    for (uint32_t i = 0; i < kVideoInputHostBufferCount; ++i, buffer = buffer->next) {
        uint64_t mapped = 0;
        if (mappedAddress(buffer, task, &mapped) != kIOReturnSuccess || mapped != address) {
            continue;
        }
        // Only a lent buffer has a reference to drop: a second release must not free a buffer being filled.
        if (buffer->state != kHostBufferStateBusy) {
            IOLog("%s::releaseCompressBuffer | Error: state is not kHostBufferStateBusy: state=%d !!!\n",
                  getName(), buffer->state);
            buffer->releaseComponentRef();
            break;
        }
        if (buffer->releaseComponentRef() == 0) {
            buffer->state = kHostBufferStateFree;
            if (buffer->resizePending) {
                resizeHostBuffer(buffer);
            }
        }
        break;
    }
    return kIOReturnSuccess;
}

bool com_velnor_kdt_VideoInputDriver::frameTimeStamp(uint64_t ringOffset, uint32_t* stamp) const
{
    for (const com_velnor_kdt_VideoInputDMACommand* buffer : m_hostBuffers) {
        if (buffer->ringOffset == ringOffset && buffer->state == kHostBufferStateBusy) {
            *stamp = buffer->timeStamp;
            return true;
        }
    }
    return false;
}
