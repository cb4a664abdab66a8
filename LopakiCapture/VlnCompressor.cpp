// The capture's compressor: Standard Compression settings, the compression session, and frames to the writer.
#include "VlnCompressor.h"

#include "CaptureLog.h"
#include "PreferencesController.h"
#include "ShowError.h"

#include <Foundation/Foundation.h>

namespace {

// Takes pixel buffers through one compression session and passes the encoded frames to the movie
// writer. initWithWidth() applies the stored settings without a dialog, creates a session and then
// the writer. Later setCompression() can replace codec and options, and setCompressionProperties()
// size and time scale, both by creating the session anew. The session's callback holds a plain
// pointer to the compressor, through which writeEncodedFrameToMovie() finds the writer.
// compressFrame() does nothing until settings have been applied.
bool is525LineDV(CodecType codec)
{
    return codec == 'dv5n' || codec == 'dvc ';
}

bool is625LineDV(CodecType codec)
{
    return codec == 'dv5p' || codec == 'dvcp' || codec == 'dvpp';
}

// The stored settings once the user configured a codec, else the application's default configuration.
NSData* storedSettings()
{
    NSUserDefaults* defaults = PreferencesController::userDefaults();
    if (defaults->boolForKey(NSSTR("codecHasBeenConfigured")))
        return defaults->dataForKey(NSSTR("codecSettings"));
    NSBundle* bundle = NSBundle::mainBundle();
    id value = bundle ? bundle->objectForInfoDictionaryKey(NSSTR("DefaultCodecConfiguration")) : nullptr;
    // A missing entry, or one that is not data, gives null here, which setCompression() treats as
    // having no settings.
    return dynamic_cast<NSData*>(value);
}

// Lets a unique_ptr close the Standard Compression component on whichever way setCompression()
// returns.
struct ComponentCloser {
    void operator()(ComponentInstanceRecord* instance) const { CloseComponent(instance); }
};

}  // namespace

std::unique_ptr<VlnCompressor> VlnCompressor::initWithWidth(int width, int height, TimeScale timeScale)
{
    if (width == 0 || height == 0)
        return nullptr;
    std::unique_ptr<VlnCompressor> compressor(new VlnCompressor(width, height, timeScale));
    // The result is not looked at: without usable settings the compressor still comes up,
    // unconfigured.
    compressor->setCompression(false);
    OSErr error = compressor->_createCompressionSession();
    // Without settings nothing is encoded, so a missing fallback codec is no reason to refuse the compressor.
    if (error == noCodecErr && !compressor->m_bIsCompressionConfigured)
        error = noErr;
    if (!error) {
        compressor->m_movieWriterPtr = VlnMovieWriter::initWithWidth(width, height);
        if (!compressor->m_movieWriterPtr)
            error = memFullErr;
    }
    if (error) {
        VLN_LOG_ERR(error);
        showErrorForKey("CompressionSessionFailed");
        return nullptr;
    }
    return compressor;
}

VlnCompressor::VlnCompressor(int width, int height, TimeScale timeScale)
    : m_iWidth(width), m_iHeight(height), m_timeScale(timeScale)
{
    ICMCompressionSessionOptionsCreate(nullptr, &m_compressionSessionOptions);
    // The record carries this object's address, so the compressor must stay where it is while a
    // session can call back.
    m_compressorCallback = ICMEncodedFrameOutputRecord{writeEncodedFrameToMovie, this, nullptr};
}

VlnCompressor::~VlnCompressor()
{
    if (m_compressionSessionOptions)
        ICMCompressionSessionOptionsRelease(m_compressionSessionOptions);
    if (m_compressionSession)
        ICMCompressionSessionRelease(m_compressionSession);
}

// Makes the session for the present size, codec, time scale and options. A codec that is not
// installed is exchanged for 'rle ' and tried once more; m_codecType keeps that value, so
// getCodec() tells which codec is really used.
OSErr VlnCompressor::_createCompressionSession()
{
    if (m_compressionSession)
        ICMCompressionSessionRelease(m_compressionSession);
    // Cleared before the create call, so that a failure cannot leave the released session behind
    // for compressFrame() or the destructor.
    m_compressionSession = nullptr;
    OSErr error = static_cast<OSErr>(ICMCompressionSessionCreate(nullptr, m_iWidth, m_iHeight, m_codecType,
        m_timeScale, m_compressionSessionOptions, nullptr, &m_compressorCallback, &m_compressionSession));
    if (error == noCodecErr) {
        m_codecType = 'rle ';
        error = static_cast<OSErr>(ICMCompressionSessionCreate(nullptr, m_iWidth, m_iHeight, m_codecType, m_timeScale,
            m_compressionSessionOptions, nullptr, &m_compressorCallback, &m_compressionSession));
        if (error)
            VLN_LOG_ERR(error);
    }
    return error;
}

// Settings go into the component, are edited in its dialog if asked for, and come out as a codec
// type and session options. The members change only after both were read, so a cancel or an
// earlier failure leaves the present session alone.
OSErr VlnCompressor::setCompression(bool showDialog)
{
    std::unique_ptr<ComponentInstanceRecord, ComponentCloser> standard(
        OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType));
    if (!standard) {
        VLN_LOG_ERR(1);
        return 1;
    }
    long flags = scAllowEncodingWithCompressionSession;
    OSErr error = static_cast<OSErr>(SCSetInfo(standard.get(), scPreferenceFlagsType, &flags));
    if (error) {
        VLN_LOG_ERR(error);
        return error;
    }
    NSData* settings = storedSettings();
    bool hasSettings = settings && settings->length();
    if (!hasSettings && !showDialog)
        return noErr;  // nothing chosen yet: frames are not encoded
    if (hasSettings) {
        Handle container = nullptr;
        // The component reads its settings from a handle, so the stored bytes are copied into one.
        // Settings it rejects are logged and do not end the call.
        if (PtrToHand(settings->bytes(), &container, long(settings->length())) == noErr) {
            error = static_cast<OSErr>(SCSetSettingsFromAtomContainer(standard.get(), container));
            if (error)
                VLN_LOG_ERR(error);
            DisposeHandle(container);
        }
    }
    SCTemporalSettings temporal{};
    if (SCGetInfo(standard.get(), scTemporalSettingsType, &temporal) == noErr)
        SCSetInfo(standard.get(), scTemporalSettingsType, &temporal);
    if (showDialog && SCRequestSequenceSettings(standard.get()) != noErr)
        return noErr;  // cancelled: nothing changes
    SCSpatialSettings spatial{};
    error = static_cast<OSErr>(SCGetInfo(standard.get(), scSpatialSettingsType, &spatial));
    if (error) {
        VLN_LOG_ERR(error);
        return error;
    }
    ICMCompressionSessionOptionsRef options = nullptr;
    error = static_cast<OSErr>(SCCopyCompressionSessionOptions(standard.get(), &options));
    if (error) {
        VLN_LOG_ERR(error);
        return error;
    }
    m_codecType = spatial.codecType;
    // The old options go only now that new ones exist; the copy belongs to the compressor from
    // here on.
    if (m_compressionSessionOptions)
        ICMCompressionSessionOptionsRelease(m_compressionSessionOptions);
    m_compressionSessionOptions = options;
    // Comes before the session is made, which takes its size from m_iWidth and m_iHeight.
    applySizeOfCodec();
    error = _createCompressionSession();
    if (error) {
        VLN_LOG_ERR(error);
        return error;
    }
    m_bIsCompressionConfigured = true;
    QTAtomContainer current = nullptr;
    // Stores what the component now holds. A configuration from the bundle is thereby stored too,
    // and storedSettings() no longer asks the bundle.
    if (SCGetSettingsAsAtomContainer(standard.get(), &current) == noErr && current) {
        NSUserDefaults* defaults = PreferencesController::userDefaults();
        defaults->setObject(NSData::dataWithBytes(*current, NSUInteger(GetHandleSize(current))), NSSTR("codecSettings"));
        defaults->setBool(true, NSSTR("codecHasBeenConfigured"));
        defaults->synchronize();
        QTDisposeAtomContainer(current);
    }
    return noErr;
}

// With 'dvc ' and an input of 720 by 486 the session is made at 720 by 480; codecs outside the
// 525-line DV group keep the size they were given.
void VlnCompressor::applySizeOfCodec()
{
    if (is525LineDV(m_codecType)) {
        m_iWidth = 720;
        m_iHeight = 480;
    }
}

OSErr VlnCompressor::compressFrame(CVPixelBufferRef buffer, TimeValue64 timeValue)
{
    if (!m_bIsCompressionConfigured || !m_compressionSession)
        return noErr;
    // Only the time stamp is flagged as valid, so the 0 passed as duration is not taken for one.
    OSStatus error = ICMCompressionSessionEncodeFrame(m_compressionSession, buffer, timeValue, 0,
        kICMValidTime_DisplayTimeStampIsValid, nullptr, nullptr, nullptr);
    // The buffer lies over a slot of the digitizer's ring, which goes back (and is refilled) once the data
    // callback returns: a compressor that queues frames must have read this one before then.
    if (!error)
        error = ICMCompressionSessionCompleteFrames(m_compressionSession, false, timeValue, 0);
    return static_cast<OSErr>(error);
}

// Every input selection gives the writer its scan mode, even when size and time scale stay: two inputs of one
// size may differ in their fields.
OSErr VlnCompressor::setCompressionProperties(int width, int height, TimeScale timeScale, int32_t scanMode)
{
    // 625-line DV has its scan mode set to 1, whatever the caller passed, before the writer hears
    // of it.
    if (is625LineDV(m_codecType))
        scanMode = 1;
    bool same = width == m_iWidth && height == m_iHeight && timeScale == m_timeScale;
    if (!same) {
        m_iWidth = width;
        m_iHeight = height;
        m_timeScale = timeScale;
        applySizeOfCodec();
    }
    // Passes the members, not the arguments, because applySizeOfCodec() may have changed them: the
    // tracks must have the size the session encodes at.
    m_movieWriterPtr->setCompressionProperties(m_iWidth, m_iHeight, 100, scanMode);
    if (same)
        return noErr;
    OSErr error = _createCompressionSession();
    if (error)
        VLN_LOG_ERR(error);
    return error;
}

void VlnCompressor::stopCompression()
{
    // The writer's stop concerns its sound alone. addFrameToMovie() still takes the frames that
    // completing the session delivers afterwards.
    m_movieWriterPtr->stopCompression();
    if (m_compressionSession)
        ICMCompressionSessionCompleteFrames(m_compressionSession, true, 0, 0);
}

void VlnCompressor::getWidth(int* width, int* height) const
{
    *width = m_iWidth;
    *height = m_iHeight;
}

OSStatus VlnCompressor::writeEncodedFrameToMovie(
    void* reference, ICMCompressionSessionRef, OSStatus error, ICMEncodedFrameRef frame, void*)
{
    if (error)
        return error;
    return static_cast<VlnCompressor*>(reference)->getMovieWriter()->addFrameToMovie(ICMEncodedFrameRetain(frame));
}
