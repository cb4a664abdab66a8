// The digitizer's capture engine: the captured image's description, the input, frame rate and compression, each
// frame handed to the sequence grabber straight from the driver's ring with its time and timecode, frames taken
// back, 720p brought back from the board's 59.94 or 50 to its own rate, frames shaped for DV, and the play-through
// preview drawn with OpenGL.
#pragma once

#include <QuickTime/QuickTime.h>

#include <AGL/agl.h>

#include <array>

#include "VlnCaptureDevice.h"
#include "VlnTimecode.h"

class VlnCaptureEngin {
public:
    VlnCaptureEngin();
    ~VlnCaptureEngin();
    VlnCaptureEngin(const VlnCaptureEngin&) = delete;
    VlnCaptureEngin& operator=(const VlnCaptureEngin&) = delete;

    OSErr init(ComponentInstance instance, VlnCaptureDevice* device);
    OSErr setInput(short input);
    short getInput() const { return m_input; }
    OSErr getInputFormat(short input, short* format) const;
    OSErr getImageDescription(ImageDescriptionHandle description) const;
    OSErr setDigitizerRect(const Rect* rect);
    const Rect& digitizerRect() const { return m_digitizerRect; }
    OSErr setTimeBase(TimeBase timeBase);
    OSErr setFrameRate(Fixed rate);
    OSErr getDataRate(long* msPerFrame, Fixed* framesPerSecond, long* bytesPerSecond) const;
    OSErr getPreferredTimeScale(TimeScale* scale) const;
    OSErr getCompressionTime(OSType type, CodecQ* spatialQuality, CodecQ* temporalQuality, unsigned long* time) const;
    OSErr getTimeCode(TimeRecord* atTime, TimeCodeDef* format, TimeCodeTime* time) const;

    OSErr setCompressionOnOff(bool on);
    OSErr setCompression(OSType compressType, const Rect* bounds);
    OSErr compressOneFrameAsync();
    OSErr compressDone(UInt8* queuedFrameCount, Ptr* data, long* dataSize, UInt8* similarity, TimeRecord* atTime);
    OSErr releaseCompressBuffer(Ptr data);
    OSErr captureStateChanging(UInt32 flags);
    // The last frame handed out was one the driver lost while the input was missing: the input has no signal.
    bool isSignalLost() const { return m_signalLost; }

    OSErr setPlayThruOnOff(short state);
    OSErr setDestinationPort(CGrafPtr port);
    OSErr setPlayThruGlobalRect(GWorldPtr port, const Rect* rect);
    OSErr setPlayThruDestination(PixMapHandle dest, const Rect* destRect, const MatrixRecord* matrix, RgnHandle mask);
    OSErr getPlayThruDestination(PixMapHandle* dest, Rect* destRect, MatrixRecord* matrix, RgnHandle* mask) const;

private:
    OSErr initializeImageDescriptor(short input);
    void decideInputDepth();
    long frameDataSize() const;
    bool dropByCadence(const CapturedFrame& frame);
    void startTiming();
    // True for a frame stamped after the last one, which it then is.
    bool followsLastFrame(UInt32 stamp);
    void advanceTiming(UInt32 repeat);
    void setFrameTimecode(const CapturedFrame& frame);
    long lineBytes() const;
    void shapeForDv(CapturedFrame& frame);
    void preview(const CapturedFrame& frame);
    void previewSize(int* width, int* height, bool* half) const;
    void buildPreview();
    void destroyPreview();
    void drawVideoFrame(Ptr data);
    bool isForRecord() const { return (m_captureFlags & vdFlagCaptureIsForRecord) != 0; }

    bool m_compressionOn = false;
    UInt32 m_captureFlags = 0;
    short m_input = 0;
    Rect m_digitizerRect = {};
    InputFrameRateEnum m_frameRate = kInputFrameRate2398;
    ImageDescriptionHandle m_imageDescription = nullptr;
    TimeBase m_timeBase = nullptr;
    TimeRecord m_timecodeTime = {};
    TimeRecord m_frameTime = {};
    TimeCodeTime m_lastTimecode = {};
    TimeCodeDef m_timecodeDefinition = {};
    TimeValue m_frameDuration = 0;
    Fixed m_requestedRate = 0;
    bool m_timingStarted = false;
    UInt32 m_lastStamp = 0;
    bool m_lastStampValid = false;
    bool m_recordingSeen = false;
    VlnDropFrameKind m_dropFrameKind = kNoDropFrame;
    VlnCaptureDevice* m_device = nullptr;
    bool m_playThruOn = false;
    PixMapHandle m_playThruDestination = nullptr;
    Rect m_playThruRect = {};
    CGrafPtr m_destinationPort = nullptr;
    MatrixRecord m_playThruMatrix = {};
    RgnHandle m_mask = nullptr;
    AGLContext m_context = nullptr;
    AGLPixelFormat m_pixelFormat = nullptr;
    GLuint m_texture = 0;
    std::array<uint8_t, 1920 * 1080 * 2> m_stagingBuffer = {};
    Rect m_compressionBounds = {};
    bool m_glSetupNeeded = false;
    bool m_input10Bit = false;
    bool m_dvNtscCrop = false;
    bool m_dvPalShift = false;
    long m_framePointerOffset = 0;
    bool m_firstFrameAfterCaptureOn = false;
    bool m_pulldownRemovalActive = false;
    int m_cadencePosition = 0;
    bool m_varicamFlagValid = false;
    bool m_signalLost = false;
    const uint8_t* m_cadence = g_720pHalfFrameRate;
};
