// The decompression codec: checks the surfaces, parses a frame's headers and hands its rows to the workers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DctInverse.h"
#include "DecompressionThread.h"
#include "HuffmanDecode.h"
#include "KvCodecInterface.h"
#include "KvDecompressionResults.h"
#include "VlnSynchro.h"
#include "VlnThread.h"
#include "YUV_Expand.h"
#include "YUV_Linear422.h"
#include "YUV_Planar.h"

namespace com_velnor_kdt_SDK {

// How a frame travels from its rows to the destination (chosen per frame from the surfaces and the stream).
enum class EDecodeStep : uint32_t {
    Direct,        // rows straight into the destination (with clipping and line offsets)
    Expand,        // 1440-pixel rows widened to 1920 as they are written
    Zoom,          // half-size proxy, doubled in place
    ZoomTwice,     // quarter-size proxy, doubled twice
    ProxyUpscale,  // quarter-size proxy resampled to 1440 x 1080
    UpConvert,     // SD to HD
    DownConvert,   // HD to SD
    Squeeze,       // 1920 to 1440
};

struct SDecodeLayout {
    EDecodeStep step;
    uint32_t pictureLines;    // lines of the coded picture that are real (vertical size, 1088 taken as 1080)
    int32_t lineOffset;       // coded line c goes to output line c - lineOffset
    uint32_t outputLines;     // lines of the first stage's output
    uint8_t* output;          // first stage's output: the destination or an internal buffer
    uint32_t outputPitch;
    bool alphaLayout;         // the first stage writes the alpha layout
    bool finalAlphaPack;      // the result is '2vuy' in the final buffer and goes to an alpha destination
    uint8_t* result;          // where the 2vuy result of the later steps goes (destination or final buffer)
    uint32_t resultPitch;
    uint32_t resultLines;     // lines of the result picture placed at resultFirstLine of the destination
    uint32_t resultFirstLine;
};

class Mpeg2IFrameCodecDecompression final : public IKvCodecDecompressionInterface {
public:
    Mpeg2IFrameCodecDecompression();

    KvResult createSurface(IKvSurface** out, EKvScanMode scanMode) override;
    int32_t addRef() override;
    int32_t release() override;
    KvResult decompressFrame(IKvSurface* source, IKvSurface* destination) override;

    // True when the inverse quantiser has to be set up again for `matrix` (null: the default matrix).
    bool NeedToCallDequantization(const uint8_t* matrix);
    // Black lines in the destination's format (transparent black for the alpha layout).
    void MakeBlackYuyv(uint8_t* address, uint32_t width, uint32_t lines, uint32_t pitch, bool alpha) const;

private:
    ~Mpeg2IFrameCodecDecompression();

    KvResult CheckSurfaces(IKvSurface* source, IKvSurface* destination);
    void _schedulerThread();
    KvResult DecodeFrame();
    KvResult ParseHeaders(const uint8_t* data, uint32_t size, SMpeg2FrameHeaders* headers);
    KvResult ChooseLayout(const SMpeg2FrameHeaders& headers);
    KvResult LocateRows(const uint8_t* data, uint32_t size, const SMpeg2FrameHeaders& headers);
    bool LocateRowsByIndex(const uint8_t* data, uint32_t size, const SMpeg2FrameHeaders& headers);
    void LocateAlphaRows(const uint8_t* data, uint32_t size, const SMpeg2FrameHeaders& headers);
    void PrepareWorkers(const SMpeg2FrameHeaders& headers);
    void PaintUncoveredLines();
    bool FillRowTask(uint32_t row, SDecodeRowTask* task) const;
    bool RunRows();
    // Wakes `workers` workers for `tasks` row tasks (or their own bands); false when any of them failed.
    bool RunPass(uint32_t tasks, uint32_t workers);
    bool PostProcess();
    bool Resample(EDecodeStep step);
    void ZoomProxy(bool twice);
    void PackOpaqueAlpha() const;
    uint8_t* Buffer(std::vector<uint8_t>& storage, size_t bytes);

    // Workers
    uint32_t m_workerCount;
    std::vector<std::unique_ptr<DecompParams>> m_params;
    std::vector<std::unique_ptr<VlnEvent>> m_workerEvents;
    VlnTaskPass m_pass;
    std::vector<SDecodeRowTask> m_rowTasks; // the rows of the frame that reach the output
    std::vector<std::unique_ptr<DecompressionThread>> m_workers;

    // Shared kernels
    CDctInverse m_idct;
    CYuy2_Yuv422 m_packer;
    CYuvExpandYuyv m_resampler;
    CYuv2YuvPlanar m_zoom;

    // Scheduler
    VlnThreadDispatcher<Mpeg2IFrameCodecDecompression> m_scheduler;
    VlnEvent m_startEvent{true};
    VlnEvent m_doneEvent{true};
    bool m_stop = false;
    std::atomic<int32_t> m_refCount{1};

    // Buffers, grown on first use
    std::vector<uint8_t> m_conversionStorage;
    std::vector<uint8_t> m_finalStorage;
    std::vector<uint8_t> m_stagingStorage;
    std::vector<uint8_t> m_lineStorage;

    // Dequantisation memory
    bool m_dequantisationValid = false;
    bool m_lastMatrixDefault = false;
    uint8_t m_lastIntraMatrix[64]{};
    alignas(16) uint8_t m_preScale[64]{};

    // Per frame
    SKvSurfaceDescription m_sourceDescription{};
    SKvSurfaceDescription m_destinationDescription{};
    SKvLockSurfaceDescription m_sourceLock{};
    SKvLockSurfaceDescription m_destinationLock{};
    IKvSurface* m_source = nullptr;
    IKvSurface* m_destination = nullptr;
    uint32_t m_sourceHeight = 0;          // 1088 taken as 1080
    bool m_progressiveSource = false;
    bool m_alphaOutput = false;
    KvResult m_frameResult = KV_NOERROR;
    SDecodeLayout m_layout{};
    uint32_t m_rows = 0;                  // macroblock rows of the coded picture
    uint32_t m_macroblocks = 0;           // per row
    uint32_t m_rowsFound = 0;
    std::vector<const uint8_t*> m_rowStart, m_rowEnd, m_alphaStart, m_alphaEnd;
    bool m_decodeAlpha = false;
    bool m_alphaComplete = true;          // every alpha row the stream announces was found
    uint32_t m_aspect = 0;                // 1: 4:3 picture (letterbox and pillarbox conversions)
};

} // namespace com_velnor_kdt_SDK
