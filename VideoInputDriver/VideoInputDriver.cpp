// The capture function driver: life, mode setting, capture on and off, and the handlers that pace a capture.
#include "VideoInputDriver.h"

#include <DriverHelpers/CommandGate.h>

#include <string.h>

#include <IOKit/IOLib.h>
#include <libkern/c++/OSString.h>

// Brings the capture function up on a board's provider, programs a video mode across the board's
// engines and tears everything down again. A successful start leaves the interface pointers, the
// board surfaces, a circular list of host buffers over one shared memory block and the three
// interrupt handlers in place, and the later calls rely on them. A mode set derives the line
// pitches, reshapes the host buffers and decides whether the scaler is used; switching capture on
// then resets the heads and flags that the handlers work from. State shared with the handlers is
// guarded by the command gate, and clearing the scaled surfaces sleeps on that gate until the
// scaler handler wakes it.
OSDefineMetaClassAndStructors(com_velnor_kdt_VideoInputDriver, IOService)

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_VideoInput;

namespace {

// Copied from the provider to this service in start(). All of them are required: a key that is
// missing, or is not a string, makes start() fail.
constexpr const char* kCopiedKeys[] = {"VelnorProductName", "VelnorSoftwareVersion", "VelnorUniqueID"};
// Bounds the whole wait in clearScaledHalves(), not the wait for each single clear.
constexpr uint32_t kScalerWaitMS = 1000;

}  // namespace

bool com_velnor_kdt_VideoInputDriver::init(OSDictionary* dictionary)
{
    if (!IOService::init(dictionary)) {
        return false;
    }
    // The targets are set before start() can register the redirects, so an interrupt finds them
    // bound from the first.
    m_clockRedirect.setTarget(this, &com_velnor_kdt_VideoInputDriver::handleClockInterrupt);
    m_vsyncRedirect.setTarget(this, &com_velnor_kdt_VideoInputDriver::handleVInVSyncInterrupt);
    m_scalerRedirect.setTarget(this, &com_velnor_kdt_VideoInputDriver::handleScalerInterrupt);
    // -1 means that nobody waits for a scaler request; handleScalerInterrupt() then wakes nothing.
    m_scalerWaitId = -1;
    m_secondHalfDone = false;
    m_firstHalfDone = true;
    m_captureMode = {kVideoStandardNone, kVideoFormatNone};
    m_inputMode = {kVideoStandardNone, kVideoFormatNone};
    return true;
}

bool com_velnor_kdt_VideoInputDriver::start(IOService* provider)
{
    // Doubles as the stop flag of the start sequence: once it is non-null every later step is
    // skipped, and control falls through to the one failure path below.
    const char* failure = nullptr;
    // Nothing has been acquired yet, so this path returns without cleanUp(), which would also call
    // IOService::stop() for a start that did not happen.
    if (!IOService::start(provider)) {
        IOLog("%s::start | error in super::start()\n", getName());
        IOLog("%s::start | failed\n", getName());
        return false;
    }
    m_provider = OSDynamicCast(com_velnor_kdt_VideoInputDevice, provider);
    if (!m_provider) {
        failure = "%s::start | Unknown provider.\n";
    }
    for (const char* key : kCopiedKeys) {
        if (failure) {
            break;
        }
        // getProperty() lends the string without a reference and setProperty() retains it for our
        // own table, so there is nothing to release here.
        OSString* value = OSDynamicCast(OSString, provider->getProperty(key));
        if (!value) {
            IOLog("%s::start | provider does not have %s key.\n", getName(), key);
            failure = "";
        } else if (!setProperty(key, value)) {
            IOLog("%s::start | could not set our own %s key.\n", getName(), key);
            failure = "";
        }
    }
    if (!failure) {
        // The work loop is borrowed without a retain, which is why cleanUp() clears the pointer
        // and does not release it.
        m_workLoop = getWorkLoop();
        if (!m_workLoop) {
            failure = "%s::start | Could not get the default work loop.\n";
        }
    }
    if (!failure) {
        m_commandGate = com_velnor_kdt_DriverHelpers::addCommandGate(this, m_workLoop);
        if (!m_commandGate) {
            failure = "";
        }
    }
    // The next three steps depend on their order: the surfaces come from the memory manager
    // fetched here, and the host ring is sized by the buffer size that layOutSurfaces() reads.
    if (!failure && !fetchInterfaces()) {
        failure = "";
    }
    if (!failure && !layOutSurfaces()) {
        failure = "";
    }
    if (!failure && prepareIODMACommand() != kIOReturnSuccess) {
        failure = "";
    }
    if (failure) {
        if (*failure) {
            IOLog(failure, getName());
        }
        IOLog("%s::start | failed\n", getName());
        // Works on a half-finished start, because each resource is tested before it is let go.
        cleanUp(provider);
        return false;
    }
    // The handlers go in after all they may touch exists. registerService() comes last, since it
    // lets clients match and open the driver.
    registerHandlers();
    determineMaxResolution();
    registerService();
    return true;
}

bool com_velnor_kdt_VideoInputDriver::fetchInterfaces()
{
    m_clock = m_provider->getClockInterface();
    m_outputController = m_provider->getVideoOutputControllerInterface();
    m_inputController = m_provider->getVideoInputControllerInterface();
    m_memoryManager = m_provider->getMemoryManagerInterface();
    m_gpDma = m_provider->getGeneralPurposeDMAInterface();
    m_writeDma = m_provider->getvideoWriteDMAInterface();
    m_scaler = m_provider->getScalerInterface();
    // The one pointer that may stay null without failing start(), as the test below leaves it out.
    // takeExclusiveAccess() then refuses every caller and releaseExclusiveAccess() reports
    // success.
    m_exclusiveAccess = m_provider->getExclusiveAccessInterface();
    m_timecode = m_provider->getTimecodeCaptureInteface();
    // A board without its controllers yet cannot capture: better to refuse than to crash at the first tick.
    if (!m_clock || !m_outputController || !m_inputController || !m_memoryManager || !m_gpDma || !m_writeDma ||
        !m_scaler || !m_timecode) {
        IOLog("%s::start | Could not get the board's interfaces.\n", getName());
        return false;
    }
    return true;
}

// Gives each surface two board addresses. Surface i pairs HD buffer i with HD buffer i + 4, while
// the last surface lies in the two buffer lengths directly after HD buffer 7, so that memory has
// to be free. With a buffer size of 0x800000 and buffer 7 at 0x3800000, the last surface gets
// 0x4000000 and 0x4800000.
bool com_velnor_kdt_VideoInputDriver::layOutSurfaces()
{
    m_bufferSize = m_memoryManager->getHDVideoBufferSize();
    for (uint32_t i = 0; i < kVideoInputLocalSurfaceCount; ++i) {
        const bool last = i == kVideoInputLocalSurfaceCount - 1;
        const uint32_t hd7 = m_memoryManager->getHDVideoBuffer(7);
        // 0xFFFFFFFF is the failure value and must pass through unchanged. Adding 0x800000 to it
        // would wrap to 0x7FFFFF, which the check below would take for a real address.
        const uint32_t a = last ? (hd7 == 0xFFFFFFFF ? hd7 : hd7 + m_bufferSize) : m_memoryManager->getHDVideoBuffer(i);
        const uint32_t b =
            last ? (hd7 == 0xFFFFFFFF ? hd7 : hd7 + 2 * m_bufferSize) : m_memoryManager->getHDVideoBuffer(i + 4);
        if (a == 0xFFFFFFFF || b == 0xFFFFFFFF) {
            IOLog("%s::start | Could not get video surface.\n", getName());
            return false;
        }
        m_surfaces[i].setAddresses(a, b, m_bufferSize);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        m_previewBuffers[i] = m_memoryManager->getSecondaryVideoBuffer(i);
        if (m_previewBuffers[i] == 0xFFFFFFFF) {
            IOLog("%s::start | Could not get local memory buffer for SD preview.\n", getName());
            return false;
        }
    }
    return true;
}

// Allocates the ring as one block that can be mapped into a client, then builds one DMA command
// per buffer and links them in a circle. It needs m_bufferSize and m_gpDma to be set.
IOReturn com_velnor_kdt_VideoInputDriver::prepareIODMACommand()
{
    // The product is taken in 64 bits so that a large ring does not wrap. The direction is "in"
    // because the board writes and the host reads.
    m_ringDescriptor = IOBufferMemoryDescriptor::withOptions(kIODirectionIn | kIOMemoryKernelUserShared,
                                                             uint64_t(kVideoInputHostBufferCount) * m_bufferSize, 64);
    if (!m_ringDescriptor) {
        IOLog("%s::prepareIODMACommand | Failed to create memory descriptor.\n", getName());
        return kIOReturnNoMemory;
    }
    const IOReturn prepared = m_ringDescriptor->prepare();
    if (prepared != kIOReturnSuccess) {
        IOLog("%s::prepareIODMACommand | Failed to prepare memory descriptor: %d.\n", getName(), prepared);
        return prepared;
    }
    const GeneralPurposeDMAInterface::DMACommandSpecification spec = m_gpDma->getDMACommandSpecification();
    for (uint32_t i = 0; i < kVideoInputHostBufferCount; ++i) {
        auto* buffer = new com_velnor_kdt_VideoInputDMACommand(spec.segmentFunction, spec.numAddressBits,
                                                               spec.maxSegmentSize, spec.mappingOptions,
                                                               spec.maxTransferSize, spec.alignment, nullptr, nullptr);
        // Stored before the validity check, so that a command that fails it is still found and
        // freed by releaseHostBuffers().
        m_hostBuffers[i] = buffer;
        if (!buffer->isValid()) {
            IOLog("%s::prepareIODMACommand | Could not get video output DMA command.\n", getName());
            return kIOReturnNoMemory;
        }
        buffer->index = i;
        buffer->redirector.setTarget(this, buffer);
        buffer->firstFieldRedirector.setTarget(this, buffer, false);
        if (i > 0) {
            m_hostBuffers[i - 1]->next = buffer;
        }
    }
    // Closes the circle: following `next` from the last buffer leads to the first, with no end to
    // test for. Both heads start on buffer 0.
    m_hostBuffers[kVideoInputHostBufferCount - 1]->next = m_hostBuffers[0];
    m_readHead = m_writeHead = m_hostBuffers[0];
    return kIOReturnSuccess;
}

void com_velnor_kdt_VideoInputDriver::registerHandlers()
{
    m_clock->registerInterruptCallback(&m_clockRedirect, kInterruptTypeSecondary);
    m_writeDma->registerInterruptCallback(&m_vsyncRedirect, kInterruptTypeSecondary);
    m_scaler->registerInterruptCallback(&m_scalerRedirect, kInterruptTypeSecondary);
    m_handlersRegistered = true;
}

void com_velnor_kdt_VideoInputDriver::unregisterHandlers()
{
    // cleanUp() also runs after a start that failed before registration, when the interface
    // pointers used below may be null.
    if (!m_handlersRegistered) {
        return;
    }
    m_clockRedirect.clearOwner();
    m_vsyncRedirect.clearOwner();
    m_scalerRedirect.clearOwner();
    m_clock->unregisterInterruptCallback(&m_clockRedirect, kInterruptTypeSecondary);
    m_writeDma->unregisterInterruptCallback(&m_vsyncRedirect, kInterruptTypeSecondary);
    m_scaler->unregisterInterruptCallback(&m_scalerRedirect, kInterruptTypeSecondary);
    m_handlersRegistered = false;
}

// Picks the table row with the most pixels. The comparison is strict, so the first of equal rows
// wins: 1920 x 1080 (2073600) replaces 1280 x 720 (921600), but a later 1920 x 1080 row does not
// replace the earlier one. If no row has an area, the flag stays false and getMaxSrcRect() returns
// an error.
void com_velnor_kdt_VideoInputDriver::determineMaxResolution()
{
    uint64_t largest = 0;
    for (size_t i = 0; i < kNumberOfVideoStandards; ++i) {
        const ResolutionInfo& row = g_ResolutionInfoArray[i];
        if (uint64_t(row.width) * row.height > largest) {
            largest = uint64_t(row.width) * row.height;
            m_maxResolution = row;
        }
    }
    m_maxResolutionSet = largest > 0;
}

void com_velnor_kdt_VideoInputDriver::stop(IOService* provider)
{
    if (m_commandGate) {
        // Held in the gate so that no work loop handler runs between switching capture off and
        // dropping the host buffers. It has to precede cleanUp(), which removes the gate.
        m_commandGate->runInGate([this] {
            stopCapture();
            m_inputController->disableInputs();
            releaseHostBuffers();
        });
    }
    cleanUp(provider);
}

// The write DMA is stopped even if capture was already off, because setVideoMode() enables it
// without switching capture on. Lent buffers are taken back last, once nothing is being captured.
void com_velnor_kdt_VideoInputDriver::stopCapture()
{
    bool off = false;
    if (m_captureEnabled) {
        setCompressionOnOff(&off);
    }
    if (m_writeDma) {
        m_writeDma->enable(false);
    }
    returnLentBuffers();
}

// The client that owned the capture is gone, and with it the frames lent to its task.
void com_velnor_kdt_VideoInputDriver::returnLentBuffers()
{
    for (com_velnor_kdt_VideoInputDMACommand* buffer : m_hostBuffers) {
        // Slots are null once releaseHostBuffers() has run, or when start() failed before filling
        // them.
        if (!buffer || buffer->state != kHostBufferStateBusy) {
            continue;
        }
        buffer->resetFlags();
        if (buffer->resizePending) {
            resizeHostBuffer(buffer);
        }
    }
}

// A queued transfer names a host buffer's DMA command and, through its view, the ring: a buffer with requests
// still queued stays, and frees itself at their last reply, however long the engine (or a box that is gone)
// takes. No request can then use freed memory.
void com_velnor_kdt_VideoInputDriver::releaseHostBuffers()
{
    // Taken by reference so that the slot itself is cleared. stop() reaches this function twice,
    // directly and through cleanUp(), and the second pass then finds nothing to delete again.
    for (com_velnor_kdt_VideoInputDMACommand*& buffer : m_hostBuffers) {
        if (buffer && buffer->outstandingRequests > 0) {
            buffer->disown();
        } else {
            delete buffer;
        }
        buffer = nullptr;
    }
    m_readHead = m_writeHead = nullptr;
}

// Serves both stop() and a failed start(). The handlers go first, so that none is called while the
// state under them is dismantled; the host buffers go before the ring descriptor whose memory they
// describe.
void com_velnor_kdt_VideoInputDriver::cleanUp(IOService* provider)
{
    unregisterHandlers();
    if (m_commandGate) {
        if (m_workLoop) {
            // The gate leaves the work loop before our reference is dropped; the loop holds a
            // reference of its own until then.
            m_workLoop->removeEventSource(m_commandGate);
        }
        m_commandGate->release();
        m_commandGate = nullptr;
    }
    releaseHostBuffers();
    if (m_ringDescriptor) {
        m_ringDescriptor->complete();
        // A client's mapping retains the descriptor, and with it the ring, until the client lets it go.
        m_ringDescriptor->release();
        m_ringDescriptor = nullptr;
    }
    // These pointers belong to the provider and were not retained, so clearing them is enough.
    m_clock = nullptr;
    m_outputController = nullptr;
    m_inputController = nullptr;
    m_memoryManager = nullptr;
    m_gpDma = nullptr;
    m_writeDma = nullptr;
    m_scaler = nullptr;
    m_exclusiveAccess = nullptr;
    m_timecode = nullptr;
    m_workLoop = nullptr;
    IOService::stop(provider);
}

// The exclusive access interface arbitrates by `owner`. The task is recorded beside it so that
// other connections of the same task can be recognised by taskHoldsExclusiveAccess().
bool com_velnor_kdt_VideoInputDriver::takeExclusiveAccess(void* owner, task_t task)
{
    if (!m_exclusiveAccess || !m_exclusiveAccess->take(owner)) {
        return false;
    }
    m_tokenOwner = owner;
    m_tokenTask = task;
    return true;
}

bool com_velnor_kdt_VideoInputDriver::releaseExclusiveAccess(void* owner)
{
    if (!m_exclusiveAccess) {
        return true;
    }
    const bool released = m_exclusiveAccess->release(owner);
    // The record is cleared only for the owner it names, so another owner's release cannot wipe
    // out the present holder.
    if (released && m_tokenOwner == owner) {
        m_tokenOwner = nullptr;
        m_tokenTask = nullptr;
    }
    return released;
}

bool com_velnor_kdt_VideoInputDriver::taskHoldsExclusiveAccess(task_t task) const
{
    // A null task has to be ruled out first: with the token free, m_tokenTask is null too and the
    // two would compare equal.
    return task && m_tokenTask.load() == task;
}

bool com_velnor_kdt_VideoInputDriver::anotherTaskHoldsExclusiveAccess(task_t task) const
{
    // Loaded once, so that both tests below judge the same holder even if the token changes hands
    // meanwhile. A free token gives false.
    const task_t holder = m_tokenTask.load();
    return holder && holder != task;
}

// Checks the format before programming any engine, then sets the input controller last. The
// standard, resolution and pitches are replaced only after that controller has accepted the mode.
IOReturn com_velnor_kdt_VideoInputDriver::setVideoMode(int* modeIndex)
{
    VideoMode mode = {};
    IOReturn result = m_inputController->getModeDescriptor(*modeIndex, &mode);
    if (result != kIOReturnSuccess) {
        IOLog("%s::setVideoMode: getModeDescriptor failed, error 0x%x\n", getName(), result);
    } else if (!m_writeDma->isVideoFormatSupported(mode.format)) {
        IOLog("%s::setVideoMode | Video format (%u) not supported\n", getName(), mode.format);
        IOLog("%s::setVideoMode: getModeDescriptor failed, error 0x%x\n", getName(), result);
        result = kIOReturnError;
    } else {
        // Stored ahead of the rest of the mode because setReadEngineFormats() reads the format
        // from here.
        m_captureMode.format = mode.format;
        m_writeDma->setVideoFormat(mode.format);
        setReadEngineFormats();
        m_outputController->setPreviewVideoMode(mode);
        result = m_inputController->setVideoMode(*modeIndex);
    }
    if (result == kIOReturnSuccess) {
        m_captureMode = mode;
        m_captureResolution = *GetResolutionInformation(mode.standard);
        m_modeSet = true;
        // Stamps from before a mode set say nothing of the fields and frames after it.
        m_lastFrameStampValid = false;
        m_lastVsyncStampValid = false;
        // Each step feeds the next: the skip pitches use the bytes per line, the host buffers use
        // both, and an unscaled setup copies the field skip pitch into the write pitch.
        m_bytesPerLine = BytesPerLine(m_captureResolution.width, mode.format);
        determineSkipPitch();
        result = resizeHostBuffers();
        VideoStandardEnum inputStandard = kVideoStandardNone;
        m_inputController->getVideoInputStandard(&inputStandard);
        // Run even when resizing failed, so that the scaling state always matches the new mode.
        // The resize error takes precedence in the result, and the mode counts as set whichever of
        // the two fails.
        const IOReturn scaler = setupScaler({inputStandard, mode.format}, mode);
        if (result == kIOReturnSuccess) {
            result = scaler;
        }
    }
    // Reached on failure as well, so inputs and write DMA are running after every call.
    m_inputController->enableInputs();
    m_writeDma->enable(true);
    return result;
}

void com_velnor_kdt_VideoInputDriver::setReadEngineFormats()
{
    VideoReadDMAInterface* main = m_provider->getMainReadDMAInterface();
    VideoReadDMAInterface* secondary = m_provider->getSecondaryReadDMAInterface();
    if (main) {
        main->setStillModeAndVideoFormat(kVideoOutputStillModePlayOnce, m_captureMode.format);
    }
    if (secondary) {
        secondary->setStillModeAndVideoFormat(kVideoOutputStillModePlayOnce, m_captureMode.format);
    }
    // An engine that is absent now could not be given the format. The flag keeps that debt for the
    // time when the engine is there.
    m_mainFormatPending = !main;
    m_secondaryFormatPending = !secondary;
}

// m_skipPitch is the gap after each line in memory. For an interlaced capture the DMA must also
// jump over the other field's line: a gap, that line and its gap, hence m_bytesPerLine + 2 *
// m_skipPitch. With 5120 bytes per line and no gap, the interlaced skip is 5120 and the
// progressive one is 0.
void com_velnor_kdt_VideoInputDriver::determineSkipPitch()
{
    m_skipPitch = (m_captureResolution.width == 1280 && m_captureMode.format == kVideoFormatYUV10BitB) ? 32 : 0;
    m_fieldSkipPitch = isInterlacedCapture() ? m_bytesPerLine + 2 * m_skipPitch : m_skipPitch;
}

// A lent buffer keeps its frame and state through a mode change: the client still reads it. It takes the new
// geometry when it comes back.
IOReturn com_velnor_kdt_VideoInputDriver::resizeHostBuffers()
{
    IOReturn result = kIOReturnSuccess;
    for (com_velnor_kdt_VideoInputDMACommand* buffer : m_hostBuffers) {
        if (buffer->state == kHostBufferStateBusy) {
            buffer->resizePending = true;
            continue;
        }
        const IOReturn resized = resizeHostBuffer(buffer);
        // One failure does not stop the loop; the remaining buffers still get the new geometry,
        // and the last error is returned.
        if (resized != kIOReturnSuccess) {
            result = resized;
        }
    }
    return result;
}

IOReturn com_velnor_kdt_VideoInputDriver::resizeHostBuffer(com_velnor_kdt_VideoInputDMACommand* buffer)
{
    // The start of a buffer depends on its index and not on the mode, so a mode change does not
    // move it within the ring. The length does change: 1080 lines at a pitch of 5120 take 5529600
    // bytes from that start.
    const uint32_t pitch = m_bytesPerLine + m_skipPitch;
    const IOReturn resized = buffer->resizeSubMemDescriptor(m_ringDescriptor, uint64_t(buffer->index) * m_bufferSize,
                                                            uint64_t(m_captureResolution.height) * pitch, pitch);
    if (resized != kIOReturnSuccess) {
        IOLog("%s::setVideoMode: Failed to resize memory descriptor %d, error 0x%x\n", getName(),
              int(buffer->index), resized);
    }
    return resized;
}

// The scaling state is made anew for every mode: a mode that cannot be scaled captures unscaled rather than
// with the scaler settings of the mode before it.
IOReturn com_velnor_kdt_VideoInputDriver::setupScaler(VideoMode inputMode, VideoMode captureMode)
{
    // The standard indexes the resolution table, so one beyond its end is caught before the
    // lookup. The input is then treated as equal to the capture mode, and the caller learns of it
    // through kIOReturnNotReady although the mode stays usable unscaled.
    if (inputMode.standard >= kNumberOfVideoStandards) {
        IOLog("%s::setupScaler: no input standard, the mode is not scaled\n", getName());
        m_inputMode = captureMode;
        m_inputResolution = m_captureResolution;
        captureUnscaled();
        return kIOReturnNotReady;
    }
    m_inputMode = inputMode;
    m_inputResolution = *GetResolutionInformation(inputMode.standard);
    const bool scalable = m_scaler->isSourceFormatSupported(inputMode.format) &&
                          m_scaler->isDestinationFormatSupported(captureMode.format);
    // Only width and height are compared. A 1920 x 1080 interlaced input captured as 1920 x 1080
    // progressive is therefore not scaled, while 1280 x 720 to 1920 x 1080 is, provided the scaler
    // takes both formats.
    if (!scalable || (m_inputResolution.width == m_captureResolution.width &&
                      m_inputResolution.height == m_captureResolution.height)) {
        captureUnscaled();
        return kIOReturnSuccess;
    }
    m_scalingEnabled = true;
    // A timeout is kept and returned at the end, so the pitch and the request template below are
    // filled in regardless.
    const IOReturn cleared = clearScaledHalves();
    // When scaling, the write DMA stores the input picture, so the line to jump over is one of the
    // input's width and not the capture's.
    m_writePitch = isInterlacedInput() ? BytesPerLine(m_inputResolution.width, captureMode.format) : 0;
    // Zeroed first, so that no field carries over from the previous mode's template.
    m_scalerInfo = {};
    m_scalerInfo.isFirstField = 1;
    m_scalerInfo.aspectRatioConversionMethod = m_inputController->getAspectRatioConversionMethod();
    m_scalerInfo.sourceContent = isInterlacedInput() ? 2 : 0;
    m_scalerInfo.sourceStandard = inputMode.standard;
    m_scalerInfo.sourceFormat = inputMode.format;
    m_scalerInfo.sourceWidth = uint16_t(m_inputResolution.width);
    m_scalerInfo.sourceHeight = uint16_t(m_inputResolution.height);
    m_scalerInfo.destinationStandard = captureMode.standard;
    m_scalerInfo.destinationFormat = captureMode.format;
    return cleared;
}

void com_velnor_kdt_VideoInputDriver::captureUnscaled()
{
    m_scalingEnabled = false;
    m_writePitch = m_fieldSkipPitch;
}

// The scaled halves start black, so a partly scaled first frame shows no stale picture. The wait is bounded
// like every other, so a scaler that never finishes cannot hold the caller and the work loop's gate forever.
IOReturn com_velnor_kdt_VideoInputDriver::clearScaledHalves()
{
    const uint16_t height = uint16_t(m_bufferSize / BytesPerLine(1920, m_captureMode.format));
    for (const Surface& surface : m_surfaces) {
        // Each pass overwrites the ID, so the wait below is for the clear queued last.
        m_scalerWaitId = m_scaler->queueClearRequest(1920, height, m_captureMode.format, surface.addressB);
    }
    uint64_t deadline = 0;
    // Set once, outside the loop, so that early wakeups cannot extend the wait.
    clock_interval_to_deadline(kScalerWaitMS, kMillisecondScale, &deadline);
    IOReturn result = kIOReturnSuccess;
    // commandSleep() must be called with the gate held and lets go of it while asleep, which is
    // what allows handleScalerInterrupt() to run. The request is tested again after each wakeup,
    // since waking alone does not prove it finished.
    while (m_scalerWaitId != -1 && !m_scaler->isRequestDone(m_scalerWaitId)) {
        if (m_commandGate->commandSleep(&m_scalerWaitId, deadline, THREAD_UNINT) == THREAD_TIMED_OUT) {
            result = kIOReturnTimeout;
            break;
        }
    }
    m_scalerWaitId = -1;
    return result;
}

// Switching on starts the counters, heads and buffer flags afresh; switching off leaves the frames
// already in the ring as they are. Both directions reset the pipeline state, so nothing from the
// previous run pairs with the next one.
IOReturn com_velnor_kdt_VideoInputDriver::setCompressionOnOff(bool* on)
{
    m_waitingForAudio = true;
    if (*on) {
        m_ticksWithoutLock = 0;
        m_droppedFrames = 0;
        resetBufferFlags();
        m_inputController->enableInputs();
    }
    m_captureEnabled = *on;
    m_clientFoundEmpty = false;
    m_inputLockSeen = false;
    resetPipeline();
    // Depends on the current mode: true for an interlaced or segmented capture, false for a
    // progressive one.
    m_firstHalfDone = isInterlacedCapture();
    return kIOReturnSuccess;
}

// Forgets what ties one field or vertical sync to the next. The heads and buffer flags are left to
// resetBufferFlags(), which runs only when capture is switched on.
void com_velnor_kdt_VideoInputDriver::resetPipeline()
{
    m_readyCount = 0;
    m_lastVsyncStampValid = false;
    m_secondHalfDone = false;
    m_lastField = 0;
}

// Segmented frames count as interlaced here, because they too travel as two halves with alternate
// lines.
bool com_velnor_kdt_VideoInputDriver::isInterlacedCapture() const
{
    return isInterlacedRow(m_captureResolution);
}

bool com_velnor_kdt_VideoInputDriver::isInterlacedInput() const
{
    return isInterlacedRow(m_inputResolution);
}

bool com_velnor_kdt_VideoInputDriver::isBelowFirstAudio(uint32_t stamp) const
{
    // A stamp equal to the first audio stamp is not below it: with first audio at 100, 99 gives
    // true and 100 gives false.
    return stamp < m_inputController->getFirstAudioTimeStamp();
}

// Lent buffers stay lent: the client still reads them and will hand them back.
void com_velnor_kdt_VideoInputDriver::resetBufferFlags()
{
    m_readHead = m_writeHead = m_hostBuffers[0];
    for (uint32_t& headIndex : m_heads) {
        headIndex = 0;
    }
    // Board surfaces are reset without exception, since what a client holds is host memory and not
    // a surface.
    for (Surface& surface : m_surfaces) {
        surface.resetAllFlags();
    }
    for (com_velnor_kdt_VideoInputDMACommand* buffer : m_hostBuffers) {
        if (buffer->state != kHostBufferStateBusy) {
            buffer->resetFlags();
        }
    }
    m_lastFrameStampValid = false;
    m_refillWriteHead = false;
}

void com_velnor_kdt_VideoInputDriver::advanceHead(HeadTypeEnum type)
{
    // Wraps from the last surface to the first; the other heads do not move.
    m_heads[type] = (m_heads[type] + 1) % kVideoInputLocalSurfaceCount;
}

IOReturn com_velnor_kdt_VideoInputDriver::getDigitizerRect(Rect* rect) const
{
    // Before the first successful mode set there is no resolution to report, and `rect` is left
    // untouched.
    if (!m_modeSet) {
        return kIOReturnError;
    }
    *rect = {0, 0, int16_t(m_captureResolution.height), int16_t(m_captureResolution.width)};
    return kIOReturnSuccess;
}

// Unlike getDigitizerRect() this does not need a mode, as the value comes from the table scan in
// start().
IOReturn com_velnor_kdt_VideoInputDriver::getMaxSrcRect(Rect* rect) const
{
    if (!m_maxResolutionSet) {
        return kIOReturnError;
    }
    *rect = {0, 0, int16_t(m_maxResolution.height), int16_t(m_maxResolution.width)};
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_VideoInputDriver::isVaricamFlagValid(bool* valid) const
{
    *valid = m_inputController->isVaricamFlagValid();
    return kIOReturnSuccess;
}

void com_velnor_kdt_VideoInputDriver::handleScalerInterrupt()
{
    // An interrupt for some other request leaves the sleeper alone. The address of m_scalerWaitId
    // is the wake event and has to be the same one clearScaledHalves() sleeps on.
    if (m_scalerWaitId != -1 && m_scaler->isRequestDone(m_scalerWaitId)) {
        m_commandGate->commandWakeup(&m_scalerWaitId);
    }
}
