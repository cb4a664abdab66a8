// The encoder behind createCompressionCodec: options, frame checks, and a scheduler thread that drives one
// worker per usable processor through squeeze, set-up and rate control, track coding and the stitch.
#pragma once

#include "CompressionFrameRecord.h"
#include "CompressionThread.h"
#include "KvCodecInterface.h"
#include "VlnSynchro.h"
#include "VlnTaskPass.h"
#include "VlnThread.h"

#include <atomic>
#include <memory>
#include <vector>

namespace com_velnor_kdt_SDK {

class Mpeg2IFrameCodecCompression final : public IKvCodecCompressionInterface {
public:
    Mpeg2IFrameCodecCompression();
    ~Mpeg2IFrameCodecCompression();
    Mpeg2IFrameCodecCompression(const Mpeg2IFrameCodecCompression&) = delete;
    Mpeg2IFrameCodecCompression& operator=(const Mpeg2IFrameCodecCompression&) = delete;

    KvResult createSurface(IKvSurface** out, EKvScanMode scanMode) override;
    int32_t addRef() override;
    int32_t release() override;
    KvResult compressFrame(IKvSurface* source, IKvSurface* destination) override;
    KvResult setCompressionOption(SKvMpeg2CompressionOptions* options) override;
    KvResult getCompressionOption(SKvMpeg2CompressionOptions* options) override;

    // Re-encodes of one D10 frame before it is cut to the constant size.
    static constexpr uint32_t kMaxD10Reencodes = 8;
    static constexpr size_t kScratchBytes = 3133440;
    static constexpr size_t kScratchSecondEntry = 1044480;

private:
    // What one frame's checks decide before anything is locked.
    struct FramePlan;
    KvResult PlanFrame(const SKvSurfaceDescription& source, const SKvSurfaceDescription& destination, FramePlan* plan) const;

    void _schedulerThread();
    void EncodeFrame();
    void RunSqueeze();
    void RunTracks();
    void HandOut(uint32_t tasks, CompressionThread::Mode mode);

    std::atomic<int32_t> m_refCount{1};
    uint32_t m_workerCount;
    std::unique_ptr<CHuffmanEncode> m_huffmanEncode;
    std::unique_ptr<CYuy2_Yuv422> m_yuv422;
    std::unique_ptr<CYuv2YuvPlanar> m_planar;
    std::unique_ptr<CYuvExpandYuyv> m_expand;
    std::unique_ptr<CShuffle> m_shuffle;
    std::unique_ptr<CHuffmanEstimator> m_estimator;
    std::unique_ptr<CDctForward> m_dctForward;
    std::unique_ptr<uint64_t[]> m_scratch; // written by the squeeze or the proxy reduction before it is read
    std::vector<SHuffBlock> m_pictureTable;
    std::vector<SHuffBlock> m_alphaTable;
    std::vector<uint32_t> m_partStarts;
    CompressionTrackStore m_tracks;
    std::vector<std::unique_ptr<CompressionThread>> m_workers;
    VlnTaskPass m_pass;

    VlnThreadDispatcher<Mpeg2IFrameCodecCompression> m_scheduler;
    VlnEvent m_start{true};
    VlnEvent m_done{true};
    std::atomic<bool> m_stop{false};

    SKvMpeg2CompressionOptions m_options{};
    uint32_t m_framesPerSecond = 30;
    uint32_t m_bytesPerFrame = 0;
    uint32_t m_scanIndex = 1;
    uint32_t m_dcPrecisionIndex = 0;
    uint32_t m_roundingFlag = 1;
    uint32_t m_progressive = 1;

    SKvSurfaceDescription m_sourceDescription{};
    SKvSurfaceDescription m_destinationDescription{};
    SKvLockSurfaceDescription m_sourceLock{};
    SKvLockSurfaceDescription m_destinationLock{};
    IKvSurface* m_source = nullptr;
    IKvSurface* m_destination = nullptr;
    stCompInfo m_frame{};
};

} // namespace com_velnor_kdt_SDK
