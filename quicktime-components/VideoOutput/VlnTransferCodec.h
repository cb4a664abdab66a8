// The transfer codec ('imdc' '2vuy', 'v210' and 'raw ', manufacturer 'VLNV'): draws nothing, but hands each frame
// drawn into a begun video output's graphics world to the video output driver, which copies it to the box by DMA
// and plays it. What it does not do itself, the base image decompressor does.
#pragma once

#include <QuickTime/QuickTime.h>

#include "TransferFrameRecord.h"
#include "VideoOutputRegistry.h"

class VlnTransferCodec {
public:
    // Throws the base decompressor's error as a long.
    explicit VlnTransferCodec(ComponentInstance self);
    ~VlnTransferCodec();
    VlnTransferCodec(const VlnTransferCodec&) = delete;
    VlnTransferCodec& operator=(const VlnTransferCodec&) = delete;

    ComponentInstance base() const { return m_base; }
    ComponentResult target(ComponentInstance target);
    ComponentResult getMPWorkFunction(ComponentMPWorkFunctionUPP* workFunction, void** refCon);
    ComponentResult setProperty(OSType propertyClass, OSType id, long size, void* value);
    ComponentResult getCodecInfo(CodecInfo* info) const;
    ComponentResult newImageGWorld(CodecDecompressParams* params, GWorldPtr* gworld) const;
    ComponentResult preflight(CodecDecompressParams* params) const;
    ComponentResult beginBand(CodecDecompressParams* params, ImageSubCodecDecompressRecord* drp);
    ComponentResult drawBand(ImageSubCodecDecompressRecord* drp) const;
    ComponentResult endBand(ImageSubCodecDecompressRecord* drp) const;

private:
    // The frame's size and row bytes into the record; false when they give an empty frame.
    bool frameGeometry(const CodecDecompressParams& params, TransferFrameRecord& record) const;

    ComponentInstance m_self;
    ComponentInstance m_target;
    ComponentInstance m_base = nullptr;
    OSType** m_wantedDestinationPixelTypes = nullptr;  // {'HL40', 0}
    // From the 'HDMI' property: the frame's size (and row bytes, 0 when not given) whatever the ICM says.
    bool m_hdmiSet = false;
    int32_t m_hdmiWidth = 0;
    int32_t m_hdmiHeight = 0;
    uint32_t m_hdmiRowBytes = 0;
    const void* m_output = nullptr;  // the video output of the frame being drawn
};

// The routines of the selector table, each with the instance storage first.
ComponentResult VlnTransferCodecCanDo(VlnTransferCodec* codec, SInt16 selector);
ComponentResult VlnTransferCodecVersion(VlnTransferCodec* codec);
ComponentResult VlnTransferCodecGetMPWorkFunction(VlnTransferCodec* codec, ComponentMPWorkFunctionUPP* workFunction,
                                                  void** refCon);
ComponentResult VlnTransferCodecGetComponentPropertyInfo(VlnTransferCodec* codec, OSType propertyClass, OSType id,
                                                         OSType* type, ByteCount* size, UInt32* flags);
ComponentResult VlnTransferCodecGetComponentProperty(VlnTransferCodec* codec, OSType propertyClass, OSType id,
                                                     ByteCount size, void* value, ByteCount* sizeUsed);
ComponentResult VlnTransferCodecSetComponentProperty(VlnTransferCodec* codec, OSType propertyClass, OSType id,
                                                     ByteCount size, void* value);
ComponentResult VlnTransferCodecGetCodecInfo(VlnTransferCodec* codec, CodecInfo* info);
ComponentResult VlnTransferCodecNewImageGWorld(VlnTransferCodec* codec, CodecDecompressParams* params,
                                               GWorldPtr* gworld, long flags);
ComponentResult VlnTransferCodecDisposeImageGWorld(VlnTransferCodec* codec, GWorldPtr gworld);
ComponentResult VlnTransferCodecPreflight(VlnTransferCodec* codec, CodecDecompressParams* params);
ComponentResult VlnTransferCodecInitialize(VlnTransferCodec* codec, ImageSubCodecDecompressCapabilities* capabilities);
ComponentResult VlnTransferCodecBeginBand(VlnTransferCodec* codec, CodecDecompressParams* params,
                                          ImageSubCodecDecompressRecord* drp, long flags);
ComponentResult VlnTransferCodecDrawBand(VlnTransferCodec* codec, ImageSubCodecDecompressRecord* drp);
ComponentResult VlnTransferCodecEndBand(VlnTransferCodec* codec, ImageSubCodecDecompressRecord* drp, OSErr result,
                                        long flags);
