// The MPEG-2 intra decompressor component ('imdc'): a sub-codec of the base image decompressor that decodes one
// whole frame per DrawBand into a '2vuy' destination with the codec library.
#pragma once

#include "KvCodecInterface.h"

#include <QuickTime/QuickTime.h>

class CVlnMPEG2IFrameDecompressor {
public:
    // The base decompressor's per-frame record of this sub-codec.
    struct FrameRecord {
        int32_t width;
        int32_t height;
        int32_t dataSize;
        uint8_t notScheduledForDisplay;
        uint8_t padding[3];
    };

    explicit CVlnMPEG2IFrameDecompressor(ComponentInstance self);
    virtual ~CVlnMPEG2IFrameDecompressor();
    CVlnMPEG2IFrameDecompressor(const CVlnMPEG2IFrameDecompressor&) = delete;
    CVlnMPEG2IFrameDecompressor& operator=(const CVlnMPEG2IFrameDecompressor&) = delete;

    bool isReady() const { return m_wantedPixelTypes && m_codec && m_sourceSurface && m_destinationSurface; }
    // Opens the base decompressor and makes this instance its target.
    void openBase();
    ComponentInstance base() const { return m_base; }

    ComponentResult target(ComponentInstance target)
    {
        m_target = target;
        return noErr;
    }
    ComponentResult getCodecInfo(CodecInfo* info);
    ComponentResult preflight(CodecDecompressParams* params);
    ComponentResult initialize(ImageSubCodecDecompressCapabilities* capabilities);
    ComponentResult beginBand(CodecDecompressParams* params, ImageSubCodecDecompressRecord* drp);
    ComponentResult drawBand(ImageSubCodecDecompressRecord* drp);

private:
    void describeSurfaces();

    ComponentInstance m_base = nullptr;
    int32_t m_codedWidth = 0;
    int32_t m_codedHeight = 0;
    Handle m_wantedPixelTypes;
    com_velnor_kdt_SDK::IKvSurface* m_sourceSurface = nullptr;
    com_velnor_kdt_SDK::IKvSurface* m_destinationSurface = nullptr;
    IKvCodecDecompressionInterface* m_codec;
    ComponentInstance m_self;
    ComponentInstance m_target;
    com_velnor_kdt_SDK::SKvUserBufferSurfaceDescription m_sourceDescription{};
    com_velnor_kdt_SDK::SKvUserBufferSurfaceDescription m_destinationDescription{};
};
static_assert(sizeof(CVlnMPEG2IFrameDecompressor::FrameRecord) == 16);
