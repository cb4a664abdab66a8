// The MPEG-2 intra compressor component ('imco'): a compression-session compressor that codes each '2vuy' source
// frame as one MPEG-2 4:2:2 intra frame with the codec library, after queueing up to 10 source frames.
#pragma once

#include "KvCodecInterface.h"

#include <QuickTime/QuickTime.h>

#include <deque>

// Holds the state of one compressor instance from opening to closing: settings, codec, two
// reusable surfaces and the frames waiting to be coded. Settings and dialog calls work on the
// settings record, which prepareToCompressFrames completes and passes to the codec. After that,
// encodeFrame queues frames and completeFrame forces them out, both through encodeOldest, encode
// and compress. An instance should be used for this only when isReady is true, because the
// encoding path uses the codec and surfaces without testing them again.
class CVlnMPEG2IFrameCompressor {
public:
    static constexpr size_t kQueueLength = 10;
    // This is both the buffer size requested for each encoded frame and the limit reported to
    // callers asking for the largest compressed size.
    static constexpr long kMaxCompressionSize = 1'750'000;

    explicit CVlnMPEG2IFrameCompressor(ComponentInstance self);
    virtual ~CVlnMPEG2IFrameCompressor();
    // The object owns raw references that its destructor releases, so a copy would release them
    // twice.
    CVlnMPEG2IFrameCompressor(const CVlnMPEG2IFrameCompressor&) = delete;
    CVlnMPEG2IFrameCompressor& operator=(const CVlnMPEG2IFrameCompressor&) = delete;

    // The codec and both surfaces were created.
    bool isReady() const { return m_codec && m_sourceSurface && m_destinationSurface; }

    ComponentResult target(ComponentInstance target)
    {
        m_target = target;
        return noErr;
    }
    ComponentResult getCodecInfo(CodecInfo* info);
    ComponentResult requestSettings(Handle settings, Rect* rect, ModalFilterUPP filterProc);
    ComponentResult getSettings(Handle settings);
    ComponentResult setSettings(Handle settings);
    ComponentResult getSettingsAsText(Handle* text);
    ComponentResult getDITLForSize(Handle* ditl, Point* requestedSize);
    ComponentResult ditlInstall(DialogRef dialog, short itemOffset);
    ComponentResult ditlItem(DialogRef dialog, short itemOffset, short itemNum);
    ComponentResult ditlRemove(DialogRef dialog, short itemOffset);
    ComponentResult prepareToCompressFrames(ICMCompressorSessionRef session, ICMCompressionSessionOptionsRef options,
        ImageDescriptionHandle imageDescription, CFDictionaryRef* compressorPixelBufferAttributesOut);
    ComponentResult encodeFrame(ICMCompressorSourceFrameRef sourceFrame);
    ComponentResult completeFrame(ICMCompressorSourceFrameRef sourceFrame);

private:
    Component component() const { return GetComponentFromInstance(m_self); }
    // Loads a record from a host's handle when it is acceptable; else the settings stay as they were.
    void loadSettings(Handle settings);
    OSStatus describeImage(ImageDescriptionHandle imageDescription);
    OSStatus setBitRate(ICMCompressionSessionOptionsRef options, OSStatus& written);
    void describeSurfaces();
    OSStatus encodeOldest();
    OSStatus encode(ICMCompressorSourceFrameRef sourceFrame);
    OSStatus compress(CVPixelBufferRef pixels, ICMMutableEncodedFrameRef encoded);

    // The session is kept without a retain, unlike the options below, which are retained and
    // replaced on each preparation.
    ICMCompressorSessionRef m_session = nullptr;
    ICMCompressionSessionOptionsRef m_sessionOptions = nullptr;
    // The size stays 0 until describeImage succeeds, and compress refuses to run with a height of
    // 0.
    int32_t m_width = 0;
    int32_t m_height = 0;
    // Oldest frame first; each entry carries one reference.
    std::deque<ICMCompressorSourceFrameRef> m_queue;
    com_velnor_kdt_SDK::IKvSurface* m_sourceSurface = nullptr;
    com_velnor_kdt_SDK::IKvSurface* m_destinationSurface = nullptr;
    IKvCodecCompressionInterface* m_codec = nullptr;
    ComponentInstance m_self;
    ComponentInstance m_target;
    // Part of this comes from the user and part is overwritten by preparation: compression type,
    // frame rate code and bit rate.
    com_velnor_kdt_SDK::SKvMpeg2CompressionOptions m_settings;
    // The descriptions persist between frames, so compress has to update just the buffers, the
    // pitches and the source size.
    com_velnor_kdt_SDK::SKvUserBufferSurfaceDescription m_sourceDescription{};
    com_velnor_kdt_SDK::SKvUserBufferSurfaceDescription m_destinationDescription{};
};
