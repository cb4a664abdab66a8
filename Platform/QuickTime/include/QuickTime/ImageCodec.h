// The image codec interface: the records and selectors between the Image Compression Manager, the base image
// decompressor ('imdc' 'base') and the sub-codecs built on it, and the ICM's decompression sequences.
#pragma once

#include <QuickTime/ImageCompression.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TimeBaseRecord* TimeBase;
typedef long ImageSequence;

typedef struct ICMFrameTimeRecord {
    wide value;        // the frame's display time
    int32_t scale;
    int32_t padding0;
    TimeBase base;     // null when the frame is not scheduled on a time base
    int32_t duration;
    Fixed rate;
    int32_t recordSize;
    int32_t frameNumber;
    int32_t flags;     // icmFrameTimeIsNonScheduledDisplayTime and others
    int32_t padding1;
    wide virtualStartTime;
    int32_t virtualDuration;
    int32_t padding2;
} ICMFrameTimeRecord;
typedef ICMFrameTimeRecord* ICMFrameTimePtr;
enum { icmFrameTimeHasVirtualStartTimeAndDuration = 1 << 0, icmFrameTimeIsNonScheduledDisplayTime = 1 << 1 };

typedef OSErr (*ICMDataProcPtr)(Ptr* dataP, long bytesNeeded, long refcon);
typedef struct ICMDataProcRecord {
    ICMDataProcPtr dataProc;
    long dataRefCon;
} ICMDataProcRecord;
typedef OSErr (*ICMProgressProcPtr)(short message, Fixed completeness, long refcon);
typedef struct ICMProgressProcRecord {
    ICMProgressProcPtr progressProc;
    long progressRefCon;
} ICMProgressProcRecord;
typedef void (*ICMCompletionProcPtr)(OSErr result, short flags, long refcon);
typedef struct ICMCompletionProcRecord {
    ICMCompletionProcPtr completionProc;
    long completionRefCon;
} ICMCompletionProcRecord;

typedef struct CodecCapabilities {
    int32_t flags;
    int16_t wantedPixelSize;
    int16_t extendWidth;   // the destination is this much wider than the image while the sub-codec draws
    int16_t extendHeight;  // and this much taller
    int16_t bandMin;
    int16_t bandInc;
    int16_t pad;
    uint32_t time;
    int32_t flags2;
} CodecCapabilities;
enum {
    codecCanScale = 1 << 0,
    codecCanMask = 1 << 1,
    codecCanAsync = 1 << 13,
    codecCanAsyncWhen = 1 << 16,
};

typedef struct CodecDecompressParams {
    ImageSequence sequenceID;
    ImageDescriptionHandle imageDescription;
    Ptr data;
    int32_t bufferSize;
    int32_t frameNumber;
    int32_t startLine;
    int32_t stopLine;
    int32_t conditionFlags;
    uint16_t callerFlags;
    CodecCapabilities* capabilities;
    ICMProgressProcRecord progressProcRecord;
    ICMCompletionProcRecord completionProcRecord;
    ICMDataProcRecord dataProcRecord;
    CGrafPtr port;
    PixMap dstPixMap;
    Rect srcRect;
    MatrixRecord* matrix;
    CodecQ accuracy;
    int16_t transferMode;
    ICMFrameTimePtr frameTime;
    int32_t matrixFlags;
    int16_t matrixType;
    Rect dstRect;
    OSType** wantedDestinationPixelTypes;  // a handle of pixel formats ending with 0
    long dstRowBytes;                      // the destination's full row bytes (its pixel map holds 14 bits)
} CodecDecompressParams;

typedef struct ImageSubCodecDecompressCapabilities {
    int32_t recordSize;            // bytes of this record the caller knows
    int32_t decompressRecordSize;  // bytes of the sub-codec's per-frame record
    Boolean canAsync;
    UInt8 pad0;
    uint16_t suggestedQueueSize;
    Boolean canProvideTrigger;
    Boolean subCodecFlushesScreen;
    Boolean subCodecCallsDrawBandComplete;
    UInt8 pad2[1];
    Boolean isChildCodec;
    UInt8 reserved1[3];
    int32_t reserved2;
    Boolean subCodecIsMultiBufferAware;  // from byte 24 on: only when recordSize says the caller knows them
    Boolean subCodecSupportsOutOfOrderDisplayTimes;
    Boolean subCodecSupportsScheduledBackwardsPlaybackWithDifferenceFrames;
    Boolean subCodecNeedsHelpReportingNonDisplayableFrames;
    Boolean baseCodecShouldCallDecodeBandForAllFrames;
    UInt8 reserved3[3];
} ImageSubCodecDecompressCapabilities;

typedef struct ImageSubCodecDecompressRecord {
    Ptr baseAddr;       // the band's destination
    int32_t rowBytes;
    int32_t padding;
    Ptr codecData;      // the frame's compressed data
    ICMProgressProcRecord progressProcRecord;
    ICMDataProcRecord dataProcRecord;
    void* userDecompressRecord;  // decompressRecordSize bytes for the sub-codec
    UInt8 frameType;
    Boolean inhibitMPScan;
    UInt8 pad[6];
    void* priv[2];
} ImageSubCodecDecompressRecord;
enum { kCodecFrameTypeUnknown = 0, kCodecFrameTypeKey = 1, kCodecFrameTypeDifference = 2, kCodecFrameTypeDroppableDifference = 3 };

// A sub-codec's DrawBand as a worker runs it: the refCon given with it and the frame's record.
typedef ComponentResult (*ImageCodecMPDrawBandProcPtr)(void* refcon, ImageSubCodecDecompressRecord* drp);
typedef ImageCodecMPDrawBandProcPtr ImageCodecMPDrawBandUPP;
typedef ComponentResult (*ComponentMPWorkFunctionProcPtr)(void* globalRefCon, ImageSubCodecDecompressRecord* header);
typedef ComponentMPWorkFunctionProcPtr ComponentMPWorkFunctionUPP;

enum {
    kImageCodecGetCodecInfoSelect = 0x0000,
    kImageCodecPreDecompressSelect = 0x0005,
    kImageCodecBandDecompressSelect = 0x0006,
    kImageCodecBusySelect = 0x0007,
    kImageCodecGetCompressedImageSizeSelect = 0x0008,
    kImageCodecFlushSelect = 0x000C,
    kImageCodecNewImageGWorldSelect = 0x0021,
    kImageCodecDisposeImageGWorldSelect = 0x0022,
    kImageCodecGetBaseMPWorkFunctionSelect = 0x0026,
    kImageCodecPreflightSelect = 0x0200,
    kImageCodecInitializeSelect = 0x0201,
    kImageCodecBeginBandSelect = 0x0202,
    kImageCodecDrawBandSelect = 0x0203,
    kImageCodecEndBandSelect = 0x0204,
    kImageCodecQueueStartingSelect = 0x0205,
    kImageCodecQueueStoppingSelect = 0x0206,
};

typedef struct CodecInfo {
    Str31 typeName;
    int16_t version;
    int16_t revisionLevel;
    int32_t vendor;
    int32_t decompressFlags;
    int32_t compressFlags;
    int32_t formatFlags;
    UInt8 compressionAccuracy;
    UInt8 decompressionAccuracy;
    uint16_t compressionSpeed;
    uint16_t decompressionSpeed;
    UInt8 compressionLevel;
    UInt8 resvd;
    int16_t minimumHeight;
    int16_t minimumWidth;
    int16_t decompressPipelineLatency;
    int16_t compressPipelineLatency;
    int32_t privateData;
} CodecInfo;
#ifdef __cplusplus
static_assert(sizeof(CodecInfo) == 72, "a codec's information is 72 bytes, as its 'cdci' resource");
#endif

// Calls the ICM makes of a decompressor, and a decompressor of its sub-codec (each packs its arguments).
ComponentResult ImageCodecGetCodecInfo(ComponentInstance ci, CodecInfo* info);
ComponentResult ImageCodecPreDecompress(ComponentInstance ci, CodecDecompressParams* params);
ComponentResult ImageCodecBandDecompress(ComponentInstance ci, CodecDecompressParams* params);
ComponentResult ImageCodecFlush(ComponentInstance ci);
ComponentResult ImageCodecPreflight(ComponentInstance ci, CodecDecompressParams* params);
ComponentResult ImageCodecInitialize(ComponentInstance ci, ImageSubCodecDecompressCapabilities* cap);
ComponentResult ImageCodecBeginBand(ComponentInstance ci, CodecDecompressParams* params,
    ImageSubCodecDecompressRecord* drp, long flags);
ComponentResult ImageCodecDrawBand(ComponentInstance ci, ImageSubCodecDecompressRecord* drp);
ComponentResult ImageCodecEndBand(ComponentInstance ci, ImageSubCodecDecompressRecord* drp, OSErr result, long flags);
ComponentResult ImageCodecQueueStarting(ComponentInstance ci);
ComponentResult ImageCodecQueueStopping(ComponentInstance ci);
// A sub-codec's answer to GetMPWorkFunction: the base decompressor's work function, which calls drawProc with
// drawProcRefCon and the frame's record on the base's worker.
ComponentResult ImageCodecGetBaseMPWorkFunction(ComponentInstance ci, ComponentMPWorkFunctionUPP* workFunction,
    void** refCon, ImageCodecMPDrawBandUPP drawProc, void* drawProcRefCon);
// Asks a component for its MP work function (kComponentGetMPWorkFunctionSelect).
ComponentResult CallComponentGetMPWorkFunction(ComponentInstance ci, ComponentMPWorkFunctionUPP* workFunction,
    void** refCon);

// Decompression sequences: frames of one image description drawn into a port by the decompressor chosen for the
// codec type and the port's pixel format.
typedef uint16_t CodecFlags;
enum { codecFlagUseImageBuffer = 1 << 0, codecFlagNoScreenUpdate = 1 << 7 };
OSErr DecompressSequenceBeginS(ImageSequence* seqID, ImageDescriptionHandle desc, Ptr data, long dataSize,
    CGrafPtr port, GDHandle gdh, const Rect* srcRect, MatrixRecord* matrix, short mode, RgnHandle mask,
    CodecFlags flags, CodecQ accuracy, Component decompressor);
OSErr DecompressSequenceFrameS(ImageSequence seqID, Ptr data, long dataSize, CodecFlags inFlags, CodecFlags* outFlags,
    ICMCompletionProcRecord* asyncCompletionProc);
// The same with the frame's time (what the base decompressor hands its sub-codec).
OSErr DecompressSequenceFrameWhen(ImageSequence seqID, Ptr data, long dataSize, CodecFlags inFlags,
    CodecFlags* outFlags, ICMCompletionProcRecord* asyncCompletionProc, const ICMFrameTimeRecord* frameTime);
OSErr CDSequenceFlush(ImageSequence seqID);
OSErr CDSequenceEnd(ImageSequence seqID);

#ifdef __cplusplus
}
#endif
