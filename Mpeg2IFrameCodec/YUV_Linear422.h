// Conversion between packed 4:2:2 lines and the planar macroblock blocks of the transforms, both directions.
#pragma once

#include "KvCodecTypes.h"

#include <cstdint>

namespace com_velnor_kdt_SDK {

// Unpacking one macroblock (encoder): where its lines lie and where its blocks go.
struct SYuyvToYuvWSpace {
    const uint8_t* pucSrcField0;  // the frame, or its first field
    const uint8_t* pucSrcField1;  // the second field; null for one frame buffer
    uint8_t* pucLumaBlock;        // 16 rows of 16 bytes
    uint8_t* pucChromaBlock;      // 16 rows of 8 Cb then 8 Cr bytes
    uint8_t* pucAuxBlock;         // set by the encoder; not read here
    uint8_t* pucAlphaBlock;       // 16 rows of 16 bytes
    uint32_t ulBlockWidth;        // 16
    uint32_t ulBlockHeight;       // 16
    uint32_t ulSrcPitch;          // bytes between lines of the frame, or within a field
    int64_t lSrcOffset0;          // byte offset of the macroblock's first line and pixel in the first field
    int64_t lSrcOffset1;          // the same in the second field
    uint64_t ulSrcLimit0;         // offset at which the first field (or frame) ends: pitch x lines
    uint64_t ulSrcLimit1;
    uint32_t ul2vuyOrder;         // 1: one-buffer source in '2vuy' order (Cb Y0 Cr Y1); else YUYV
    const uint8_t* pucTechnoHandle;
};

// Packing two macroblocks (decoder): their blocks and where their lines go.
struct SYuvToYuyvWSpace {
    uint8_t* pucStaging;              // destination of the 3:4 expander's staging copy
    uint8_t* pucDstField0;            // the frame, or its first field
    uint8_t* pucDstField1;            // the second field; null for one frame buffer
    const uint8_t* pucLumaBlocks;     // first macroblock's luma block; the second's is 256 bytes further
    const uint8_t* pucChromaBlocks;
    const uint8_t* pucAlphaBlocks;
    uint32_t ulLines;                 // lines to convert; 0 resets the alpha packer
    uint32_t ulDstPitch;
    uint32_t ulFlushAlpha;            // 1: the alpha packer only writes out what it holds back
    uint32_t ul2vuyOrder;             // 1: one destination buffer in '2vuy' order; else YUYV
    alignas(16) uint8_t aucCarry[16][32]; // bytes the alpha packer holds back, per line
    uint32_t ulAlphaPhase;
    void* pRawAllocation;
};

class CYuy2_Yuv422 {
public:
    virtual ~CYuy2_Yuv422() = default;

    virtual KvResult GetTechnoHandle(unsigned char** handle, EKvcYuvLinearInterpolation mode);
    virtual KvResult ReleaseTechnoHandle(unsigned char* handle, EKvcYuvLinearInterpolation mode);
    virtual KvResult ConvertYuvLinearToYuv(SYuyvToYuvWSpace* ws);
    virtual KvResult ConvertYuvAlphaLinearToYuv(SYuyvToYuvWSpace* ws);
    virtual KvResult ConvertD10YuvLinearToYuv(SYuyvToYuvWSpace* ws);
    virtual KvResult ConvertYuvToYuvAlphaLinear(SYuvToYuyvWSpace* ws);
    virtual KvResult AllocateWSpace(SYuvToYuyvWSpace** ws);
    virtual KvResult ReleaseWSpace(SYuvToYuyvWSpace* ws);
    virtual KvResult ConvertYuvToYuyvField(SYuvToYuyvWSpace* ws);
    virtual KvResult ConvertYuvToYuvLinear(SYuvToYuyvWSpace* ws);
};

// The constant block: 0x00FF per 16-bit lane, a black YUYV replacement line of 16 pixels, and the black
// opaque replacement line of the alpha layout.
constexpr uint32_t kYuvLinearTechnoHandleBytes = 96;
constexpr uint32_t kYuvLinearHandleByteMask = 0;
constexpr uint32_t kYuvLinearHandleBlackLine = 16;
constexpr uint32_t kYuvLinearHandleBlackAlphaLine = 48;

} // namespace com_velnor_kdt_SDK
