// One encoder worker: its thread, stream buffer and workspaces; codes tracks of segments, squeezes bands of
// lines, and (worker 0) sets the frame up, chooses its matrix, writes its headers and stitches the frame.
#pragma once

#include "CompressionFrameRecord.h"
#include "DctForward.h"
#include "HuffmanEncode.h"
#include "HuffmanEstimator.h"
#include "ShuffleMpeg2.h"
#include "VlnSynchro.h"
#include "VlnTaskPass.h"
#include "VlnThread.h"
#include "YUV_Expand.h"
#include "YUV_Linear422.h"
#include "YUV_Planar.h"

#include <atomic>
#include <memory>
#include <vector>

namespace com_velnor_kdt_SDK {

// The codec object's shared transform objects and scratch picture, lent to every worker.
struct SCompressionShared {
    CHuffmanEncode* pHuffmanEncode;
    CYuy2_Yuv422* pYuv422;
    CYuv2YuvPlanar* pPlanar;
    CYuvExpandYuyv* pExpand;
    CShuffle* pShuffle;
    CHuffmanEstimator* pEstimator;
    CDctForward* pDctForward;
    uint8_t* pucScratch1; // start of the scratch picture
    uint8_t* pucScratch2; // its second entry point
};

class CompressionThread {
public:
    enum Mode : uint32_t { kModeEncode = 0, kModeSqueeze = 1 };

    CompressionThread(uint32_t index, stCompInfo* frame, const SCompressionShared& shared);
    ~CompressionThread();
    CompressionThread(const CompressionThread&) = delete;
    CompressionThread& operator=(const CompressionThread&) = delete;

    // A squeeze task is a chunk of this many source lines, squeezed into the scratch picture at this pitch.
    static constexpr uint32_t kSqueezeChunkLines = 32;
    static constexpr uint32_t kSqueezedPitch = 1440 * 2;

    // Wakes the worker for a pass: it takes the pass's tasks until none are left. An encode pass has a task for each
    // track, then one for each part of the stitch (see PlanParts); a squeeze pass one for each chunk of lines.
    void Start(Mode mode, VlnTaskPass* pass);

    KvResult SetProfile(EKvcResolution coded, EKvcResolution source, stCompInfo* frame, EKvPolarity polarity, EKvAspectRatio aspect);
    KvResult InitComp(stCompInfo* frame);
    KvResult SearchQuantTable(stCompInfo* frame);
    KvResult SearchQuantTableAlpha(stCompInfo* frame);
    KvResult EncodeHeader(stCompInfo* frame);
    // Stitches every piece into the destination. A D10 frame that would not fit is only measured, unless
    // cutToFit, which writes as many pieces as fit the constant size.
    KvResult MergeStream(stCompInfo* frame, bool cutToFit);
    // The same stitch in parts that workers copy at once (part 0 the headers, part r + 1 row r). PlanParts places
    // every part and is false where MergeStream must stitch alone (alpha, a piece missing, a frame that does not
    // fit); StitchPart copies one part; FinishParts then writes the slice index and the captions.
    bool PlanParts(stCompInfo* frame) const;
    void StitchPart(uint32_t part);
    void FinishParts(stCompInfo* frame) const;
    KvResult ScaleDown(uint32_t chunk);

private:
    void _encoderThread();
    void RunTask(uint32_t task);
    // An encode pass takes every track twice: first to transform and measure it, then, once the last track is
    // measured and every track has its share of the frame's bits, to choose its quantisers and code it.
    void MeasureTrackTask(uint32_t track);
    void CodeTrackTask(uint32_t track);
    void StitchPartWhenPlanned(uint32_t part);
    KvResult SearchMatrix(stCompInfo* frame, bool alpha);
    // Unpacks macroblock k of the segment and decides its DCT; then transforms it and hands it to the estimator.
    template <bool kAlpha>
    void LoadMacroblock(uint32_t k, bool tenBit);
    template <bool kAlpha>
    void TransformLoaded(uint32_t k, int16_t* coefficients, uint8_t* signs, bool sliceStart);
    template <bool kAlpha>
    void MeasureTrack(bool tenBit);
    // The estimator's view of a measured track.
    SEstCodeChoice TrackChoice(const STrackMeasure& measure) const;
    // Each track's share of the frame's bits: what it costs at the finest common code at which the whole frame
    // fits, scaled so that the shares fill the frame's budget.
    static void PlanTrackBudgets(stCompInfo* frame);
    // Chooses the track's quantiser_scale_codes within its share; returns their estimated AC bits.
    uint32_t ChooseTrackCodes(STrackMeasure* measure) const;
    // Codes every macroblock of the track with its chosen code; returns the bits taken.
    template <bool kAlpha>
    uint32_t CodeTrackMacroblocks(const STrackMeasure& measure);
    void EnsureStreamBuffer(size_t bytes);
    void ProxyScale(stCompInfo* frame, uint32_t width, uint32_t height);
    void WriteCaptions(const stCompInfo* frame) const;

    uint32_t m_index;
    std::atomic<bool> m_stop{false};
    VlnEvent m_start{true};
    VlnTaskPass* m_pass = nullptr;
    VlnThreadDispatcher<CompressionThread> m_thread;
    stCompInfo* m_frame;
    SCompressionShared m_shared;

    CIntraDctMpeg2Handle* m_dctHandle = nullptr;
    SFDctMpeg2WSpace* m_dctWs = nullptr;
    CHuffEstimator_sse* m_estimatorHandle = nullptr;
    SHuffEstMpeg2Wsp* m_estimatorWs = nullptr;
    CMpeg2HuffEnc_ssei* m_vlcHandle = nullptr;
    SMpeg2HuffEncWsp* m_vlcWs[5] = {};
    unsigned char* m_yuvHandle = nullptr;
    SYuyvToYuvWSpace m_unpack{};
    SYuvSdHdWSpace* m_squeezeWs = nullptr;

    struct alignas(16) MacroblockStorage {
        int16_t coefficients[5][12 * 64];
        uint8_t signs[5][12 * 64];
        uint8_t luma[256];
        uint8_t chroma[256];
        uint8_t alpha[256];
    };
    // The rate control's sample macroblocks, unpacked once per frame and transformed once per matrix tried.
    struct alignas(16) TrialMacroblock {
        uint8_t planes[3][256];
        uint32_t dctType;
    };
    static constexpr uint32_t kTrialPositions = 5;
    std::unique_ptr<MacroblockStorage> m_blocks;
    std::unique_ptr<TrialMacroblock[]> m_trials;
    SMBlockWsp m_entries[5] = {};

    std::unique_ptr<uint64_t[]> m_streamBuffer; // 8-byte words so that every piece starts at an 8-byte boundary
    size_t m_streamWords = 0;
    uint8_t* m_writePosition = nullptr;

    SMpeg2SeqHeader m_seqHeader{};
    SMpeg2SeqExt m_seqExt{};
    SMpeg2SeqDispExt m_dispExt{};
    SMpeg2GopHeader m_gop{};
    SMpeg2PicHeader m_picHeader{};
    SMpeg2PicCodExt m_picCodExt{};
    SMpeg2UserData m_sliceIndex{};
    SMpeg2UserData m_alphaIndex{};
    SMpeg2UserData m_captions{};

    uint32_t m_track = 0;
    int64_t m_bitDebt = 0; // bits this worker's tracks took beyond their budgets this frame
    Mode m_mode = kModeEncode;
    bool m_alpha = false;
    bool m_d10 = false;
};

} // namespace com_velnor_kdt_SDK
