// One decoder worker: decodes a macroblock row into its place in the output, or resamples one band.
#pragma once

#include <cstdint>

#include "DctInverse.h"
#include "HuffmanDecode.h"
#include "VlnSynchro.h"
#include "VlnTaskPass.h"
#include "VlnThread.h"
#include "YUV_Expand.h"
#include "YUV_Linear422.h"

namespace com_velnor_kdt_SDK {

// Where one macroblock row goes and what it is made of.
struct SDecodeRowTask {
    uint32_t row;                    // macroblock row of the coded picture
    uint32_t macroblocks;            // per row
    const uint8_t* start;            // the row's bytes
    const uint8_t* end;
    const uint8_t* alphaStart;       // the alpha row's bytes; null: no alpha decoded
    const uint8_t* alphaEnd;
    uint8_t* dst0;                   // output line of the row's first written line (first field in the field layout)
    uint8_t* dst1;                   // second field; null for one buffer
    uint32_t pitch;
    uint32_t firstLine;              // first of the row's 16 lines that is written
    uint32_t lines;                  // lines written
    bool twoVuy;                     // '2vuy' order; else YUYV
    bool alphaLayout;                // YUYV+alpha layout (opaque when no alpha is decoded)
    bool expand;                     // 1440-pixel row widened to 1920 on its way out
};

// Everything a worker needs; the scheduler fills the task before it sets the start event.
struct DecompParams {
    VlnEvent* startEvent = nullptr;
    VlnTaskPass* pass = nullptr;     // the scheduler's pass, whose row tasks are `rows`
    const SDecodeRowTask* rows = nullptr;
    SMpeg2HuffDecWsp* huffPicture = nullptr;
    SMpeg2HuffDecWsp* huffAlpha = nullptr;
    _SIDctWSpace* idctPicture = nullptr;
    _SIDctWSpace* idctAlpha = nullptr;
    SYuvToYuyvWSpace* pack = nullptr;
    SYuvSdHdWSpace* resample = nullptr;
    SYuvExpandWSpace* expand = nullptr;

    uint32_t mode = 0;               // 0 decode a row, 1 resample a band
    SDecodeRowTask row{};
    uint32_t aspect = 0;             // resampler: 1 for the 4:3 (letterbox, pillarbox) members, else 16:9
    uint32_t destinationWidth = 0;   // resampler: 1920, 1440 or 720
    uint32_t destinationHeight = 0;  // resampler: lines per field of the destination
    bool failed = false;             // a task of the pass could not be done
};

class DecompressionThread {
public:
    DecompressionThread(DecompParams* params, uint32_t index, const CDctInverse* idct,
                        CYuy2_Yuv422* packer, CYuvExpandYuyv* resampler);
    ~DecompressionThread();
    DecompressionThread(const DecompressionThread&) = delete;
    DecompressionThread& operator=(const DecompressionThread&) = delete;

private:
    void _workerThread();
    // Takes rows of the scheduler's pass until none are left.
    void DecodeRows();
    bool DecodeRow();
    void upScaleSDToHD();

    DecompParams* m_params;
    uint32_t m_index;
    const CDctInverse* m_idct;
    CYuy2_Yuv422* m_packer;
    CYuvExpandYuyv* m_resampler;
    bool m_stop = false;
    VlnThreadDispatcher<DecompressionThread> m_thread;
};

} // namespace com_velnor_kdt_SDK
