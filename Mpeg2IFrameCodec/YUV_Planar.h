// 2 x 2 zoom and 2 x 2 average of packed 4:2:2 pictures, for the reduced-size proxies.
#pragma once

#include "KvCodecTypes.h"

#include <cstdint>

namespace com_velnor_kdt_SDK {

// Zoom request: doubles width and height.
struct stYuyvZoom {
    const uint8_t* pucSrc; // source frame (frame mode and mode 2)
    uint8_t* pucDst0;      // destination frame; first-field destination (mode 2); first field in place (mode 3)
    uint8_t* pucDst1;      // second-field destination (mode 2); second field in place (mode 3)
    uint32_t ulWidth;      // source width in pixels, a multiple of 16
    uint32_t ulLines;      // source lines; in mode 3 the lines of the frame both fields form
    uint32_t ulSrcPitch;
    uint32_t ulDstPitch;
    uint32_t ulMode;       // 2: frame into two fields; 3: two fields in place; otherwise frame into frame
    uint32_t ul2vuyOrder;  // 1: '2vuy' order (Cb Y0 Cr Y1); otherwise YUYV
};

// Average request: halves width and height.
struct stYuyvScale {
    const uint8_t* pucSrc;
    uint8_t* pucDst;
    uint32_t ulSrcPitch;
    uint32_t ulDstPitch;
    uint32_t ulGroupSkip;      // bytes skipped in the source after each group of output lines
    uint32_t ulChunks;         // 16-pixel source chunks per line
    uint32_t ulRemaining;      // source lines; the routine returns when it reaches 0 at the end of a group
    uint32_t ulGroupLines;     // output lines per group
    uint32_t ulGroupDecrement; // further amount taken from ulRemaining after each group
    uint32_t ul2vuyOrder;      // 1: '2vuy' order; otherwise YUYV
};

struct SYuvToYuvPlanarWSpace {
    uint32_t aulUnused[32];
    void* pRawAllocation;
};

class CYuv2YuvPlanar {
public:
    virtual ~CYuv2YuvPlanar() = default;

    virtual KvResult AllocateWSpace(SYuvToYuvPlanarWSpace** ws);
    virtual KvResult ReleaseWSpace(SYuvToYuvPlanarWSpace* ws);

    // lineTemp: one output line (4 x ulWidth bytes).
    KvResult YuyvZoom2x2(stYuyvZoom* zoom, unsigned char* lineTemp);
    KvResult YuyvScaleAvg2x2(stYuyvScale* scale);
};

// The frame-into-two-fields and fields-in-place forms of the zoom.
KvResult YuyvFrameZoom2x2_1src_2dst(stYuyvZoom* zoom, unsigned char* lineTemp);
KvResult YuyvFieldZoom2x2(stYuyvZoom* zoom, unsigned char* lineTemp);

} // namespace com_velnor_kdt_SDK
