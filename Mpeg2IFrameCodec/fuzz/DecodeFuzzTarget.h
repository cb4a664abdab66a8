// One fuzz input through the decompression codec: the first byte picks the surfaces, the rest is the frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "KvCodecInterface.h"

namespace decode_fuzz {

using namespace com_velnor_kdt_SDK;

// The surface pairs the codec accepts, one per kind of work it does for them.
struct Target {
    // The compressed source: its surface format and the picture size it is declared with.
    uint32_t type, sourceWidth, sourceHeight;
    // The destination picture. Its size may differ from the source's, which makes the decoder
    // crop, pad or scale.
    uint32_t format, width, height;
    // Applied to both surfaces.
    uint32_t polarity;
};

// The position of a row is part of the input format, since the first input byte selects it modulo
// the row count. With 14 rows, byte 20 picks index 6, the SD format with alpha. Inserting or
// reordering rows changes what saved inputs test.
constexpr Target kTargets[] = {
    {kKvFormatMpeg2Sd, 720, 480, kKvFormat2vuy, 720, 480, kKvPolarityInterlacedFrame},
    {kKvFormatMpeg2Sd, 720, 480, kKvFormat2vuy, 720, 486, kKvPolarityInterlacedFrame},
    {kKvFormatMpeg2Sd, 720, 486, kKvFormat2vuy, 720, 486, kKvPolarityProgressiveFrame},
    {kKvFormatMpeg2Sd, 720, 576, kKvFormat2vuy, 720, 576, kKvPolarityInterlacedFrame},
    {kKvFormatD10, 720, 608, kKvFormat2vuy, 720, 576, kKvPolarityInterlacedFrame},
    {kKvFormatD10, 720, 512, kKvFormatYuv422Alpha, 720, 486, kKvPolarityInterlacedFrame},
    {kKvFormatMpeg2SdAlpha, 720, 576, kKvFormatYuv422Alpha, 720, 576, kKvPolarityInterlacedFrame},
    {kKvFormatMpeg2Sd, 720, 576, kKvFormat2vuy, 1920, 1080, kKvPolarityInterlacedFrame},
    {kKvFormatMpeg2Hd, 1920, 1080, kKvFormat2vuy, 1920, 1080, kKvPolarityInterlacedFrame},
    {kKvFormatMpeg2Hd, 1440, 1080, kKvFormat2vuy, 1920, 1080, kKvPolarityInterlacedFrame},
    {kKvFormatMpeg2HdAlpha, 1920, 1080, kKvFormatYuv422Alpha, 720, 486, kKvPolarityInterlacedFrame},
    {kKvFormatMpeg2Hd, 1280, 720, kKvFormat2vuy, 1280, 720, kKvPolarityProgressiveFrame},
    {kKvFormatMpeg2Proxy, 1280, 720, kKvFormat2vuy, 1280, 720, kKvPolarityInterlacedFrame},
    {kKvFormatMpeg2Proxy, 1920, 1080, kKvFormat2vuy, 1440, 1080, kKvPolarityInterlacedFrame},
};
constexpr size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];
constexpr size_t kGuardBytes = 4096;

// A destination with guard bytes on both sides that the decoder must never touch.
class Destination {
public:
    // Lays the picture out between two guard areas and fills the whole storage with the guard
    // value.
    explicit Destination(const Target& t)
    {
        const uint32_t bytesPerTwoPixels = t.format == kKvFormatYuv422Alpha ? 6 : 4;
        // Rounds the width up to a multiple of 32 pixels, counted in pairs. A width of 720 gives
        // 23 * 16 = 368 pairs, so 1472 bytes in 2vuy and 2208 with alpha; 1920 gives 3840. The
        // lower bound of 1472 matches the 720-pixel case.
        pitch = std::max(1472u, (t.width + 31) / 32 * 16 * bytesPerTwoPixels);
        bytes = size_t{pitch} * t.height;
        m_storage.assign(bytes + 2 * kGuardBytes + 16, kGuard);
        // Aligns the picture to 16 bytes. The shift of 0 to 15 bytes lengthens the front guard and
        // comes out of the 16 spare bytes at the back, so both guards keep at least 4096 bytes.
        data = m_storage.data() + kGuardBytes + (16 - reinterpret_cast<uintptr_t>(m_storage.data() + kGuardBytes) % 16) % 16;
    }
    // Checks everything before and after the picture, alignment padding included. The guards are
    // filled once, in the constructor, so one object can be checked after any number of decodes.
    bool GuardsIntact() const
    {
        const auto intact = [](const uint8_t* p, size_t n) { return std::all_of(p, p + n, [](uint8_t b) { return b == kGuard; }); };
        return intact(m_storage.data(), static_cast<size_t>(data - m_storage.data())) &&
               intact(data + bytes, static_cast<size_t>(m_storage.data() + m_storage.size() - (data + bytes)));
    }

    // Points into m_storage, so a copied object would still refer to the first one's buffer.
    // Harness holds these objects by pointer.
    uint8_t* data = nullptr;
    uint32_t pitch = 0;
    size_t bytes = 0;

private:
    static constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> m_storage;
};

// Keeps one codec and one pair of surfaces for its whole life, so inputs run one after another
// through the same decoder and its state carries over between them. The surfaces are released
// before the codec that made them.
class Harness {
public:
    Harness()
    {
        m_codec = createDecompressionCodec();
        m_codec->createSurface(&m_source, kKvScanModeQuickTime);
        m_codec->createSurface(&m_destination, kKvScanModeQuickTime);
    }
    ~Harness()
    {
        m_source->Release();
        m_destination->Release();
        m_codec->release();
    }

    // Decodes one input; aborts when the decoder touched memory outside the destination's picture.
    KvResult Run(const uint8_t* data, size_t size)
    {
        // An empty input has no selector byte. An input of one byte does go on, as a frame of
        // length 0.
        if (size < 1)
            return KV_NOERROR;
        const Target& t = kTargets[data[0] % kTargetCount];
        // Buffers are made when a row is first selected and then kept, which spares allocating and
        // filling a whole picture for each input.
        if (!m_destinations[data[0] % kTargetCount])
            m_destinations[data[0] % kTargetCount] = std::make_unique<Destination>(t);
        Destination& out = *m_destinations[data[0] % kTargetCount];
        // The frame in a buffer of its own size, so that any read past it is caught.
        std::unique_ptr<uint8_t[]> frame(new uint8_t[std::max<size_t>(size - 1, 1)]);
        std::memcpy(frame.get(), data + 1, size - 1);
        SKvUserBufferSurfaceDescription s{};
        s.size = sizeof s;
        s.width = t.sourceWidth;
        s.height = t.sourceHeight;
        s.memoryLocation = kKvMemoryLocationHost;
        s.bitDepth = 8;
        s.bufferSize = static_cast<uint32_t>(size - 1);
        s.buffer = frame.get();
        s.surfaceFormat = t.type;
        s.surfaceKind = kKvSurfaceKindDefault;
        s.polarity = t.polarity;
        s.faceCount = kKvFaceCountDefault;
        s.colorimetry = 1;
        // Starts from the source record, so bit depth, polarity, colorimetry and memory location
        // agree. The compressed source keeps a pitch of 0, while the destination needs its real
        // one.
        SKvUserBufferSurfaceDescription d = s;
        d.width = t.width;
        d.height = t.height;
        d.pitch = out.pitch;
        d.bufferSize = static_cast<uint32_t>(out.bytes);
        d.buffer = out.data;
        d.surfaceFormat = t.format;
        // A refused description ends the run, so it cannot be mistaken for a frame that failed to
        // decode. Both surfaces are assigned anew on each call, because the frame buffer is freed
        // on return.
        if (m_source->AssignUserBufferReference(&s) != KV_NOERROR ||
            m_destination->AssignUserBufferReference(&d) != KV_NOERROR)
            std::abort();
        // An error code is an ordinary outcome for a damaged frame and goes back to the caller.
        // Changed guard bytes abort the process, whatever the result was.
        const KvResult result = m_codec->decompressFrame(m_source, m_destination);
        if (!out.GuardsIntact())
            std::abort();
        return result;
    }

private:
    IKvCodecDecompressionInterface* m_codec = nullptr;
    IKvSurface* m_source = nullptr;
    IKvSurface* m_destination = nullptr;
    // One slot per row of kTargets, null until that row is first used.
    std::unique_ptr<Destination> m_destinations[kTargetCount];
};

} // namespace decode_fuzz
