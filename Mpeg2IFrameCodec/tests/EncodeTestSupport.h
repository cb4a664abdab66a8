// Helpers of the encoder tests: generated pictures, encoding through the public interface, stream parsing.
#pragma once

#include "KvCodecInterface.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace encode_test {

using namespace com_velnor_kdt_SDK;

// A 16-byte-aligned packed picture.
struct Frame {
    uint32_t width, height, pitch, bytesPerPixel;
    std::vector<uint8_t> storage;
    uint8_t* data;

    Frame(uint32_t w, uint32_t h, uint32_t bpp = 2, uint32_t pitchBytes = 0)
        : width(w), height(h), pitch(pitchBytes != 0 ? pitchBytes : std::max<uint32_t>(1472, (w * bpp + 63) / 64 * 64)),
          bytesPerPixel(bpp), storage(size_t(pitch) * h + 16, 0)
    {
        data = storage.data() + ((16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16);
    }
    uint8_t* Line(uint32_t y) { return data + size_t(y) * pitch; }
    size_t Bytes() const { return size_t(pitch) * height; }
};

// A '2vuy' picture with smooth gradients, edges and a little noise (so that every stage has work to do).
inline Frame MakePicture(uint32_t width, uint32_t height, uint32_t seed = 1)
{
    Frame f(width, height);
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* line = f.Line(y);
        for (uint32_t x = 0; x < width; x += 2) {
            int noise = static_cast<int>(random() % 7) - 3;
            int luma = 60 + (x * 120) / width + ((y / 24 + x / 40) % 2) * 40 + noise;
            line[2 * x + 0] = static_cast<uint8_t>(128 + ((x * 64) / width) - 32);        // Cb
            line[2 * x + 1] = static_cast<uint8_t>(std::clamp(luma, 16, 235));           // Y0
            line[2 * x + 2] = static_cast<uint8_t>(128 + ((y * 64) / height) - 32);       // Cr
            line[2 * x + 3] = static_cast<uint8_t>(std::clamp(luma + 2, 16, 235));       // Y1
        }
    }
    return f;
}

// A constant-colour '2vuy' picture.
inline Frame MakeConstant(uint32_t width, uint32_t height, uint8_t y, uint8_t cb, uint8_t cr)
{
    Frame f(width, height);
    for (uint32_t line = 0; line < height; ++line) {
        for (uint32_t x = 0; x < width; x += 2) {
            uint8_t* p = f.Line(line) + 2 * x;
            p[0] = cb;
            p[1] = y;
            p[2] = cr;
            p[3] = y;
        }
    }
    return f;
}

inline SKvUserBufferSurfaceDescription Describe(uint32_t width, uint32_t height, uint32_t format, uint32_t pitch, void* buffer,
                                                uint32_t bytes, uint32_t polarity = kKvPolarityInterlacedFrame)
{
    SKvUserBufferSurfaceDescription d{};
    d.size = sizeof(d);
    d.width = width;
    d.height = height;
    d.memoryLocation = 1;
    d.pitch = pitch;
    d.bitDepth = 8;
    d.bufferSize = bytes;
    d.buffer = buffer;
    d.surfaceFormat = format;
    d.surfaceKind = 1;
    d.polarity = polarity;
    d.faceCount = 1;
    d.colorimetry = width > 720 ? 2 : 1;
    return d;
}

inline SKvMpeg2CompressionOptions Options(uint32_t type, uint32_t bitRate, uint32_t frameRateCode = 5, bool progressive = false)
{
    SKvMpeg2CompressionOptions o{};
    o.size = sizeof(o);
    o.bitRate = bitRate;
    o.frameRateCode = frameRateCode;
    o.scanMode = 2;
    o.quantScaleMode = 2;
    o.intraDcPrecision = 1;
    o.progressive = progressive ? 1 : 0;
    o.compressionType = type;
    return o;
}

// Keeps the calling thread (and codecs created while it lives) on one processor, so a codec has one worker
// and its output does not depend on how tracks were shared out.
class OneProcessor {
public:
    OneProcessor()
    {
        sched_getaffinity(0, sizeof(m_saved), &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof(m_saved), &m_saved); }

private:
    cpu_set_t m_saved;
};

// One compression codec with its two surfaces, as a QuickTime component holds them.
class Encoder {
public:
    Encoder()
    {
        m_codec = createCompressionCodec();
        m_codec->createSurface(&m_source, kKvScanModeQuickTime);
        m_codec->createSurface(&m_destination, kKvScanModeQuickTime);
    }
    ~Encoder()
    {
        m_source->Release();
        m_destination->Release();
        m_codec->release();
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    IKvCodecCompressionInterface* codec() { return m_codec; }

    // Encodes `source` into a destination of `width` x `height` and `capacity` bytes; the result code, and the
    // produced frame in `out`.
    KvResult Encode(Frame& source, uint32_t type, uint32_t width, uint32_t height, size_t capacity, std::vector<uint8_t>* out,
                    uint32_t polarity = kKvPolarityInterlacedFrame, uint32_t sourceFormat = kKvFormat2vuy)
    {
        m_coded.assign(capacity + 64, 0xA5);
        auto in = Describe(source.width, source.height, sourceFormat, source.pitch, source.data, static_cast<uint32_t>(source.Bytes()), polarity);
        auto dst = Describe(width, height, type, 0, m_coded.data(), static_cast<uint32_t>(capacity), polarity);
        KvResult result = m_source->AssignUserBufferReference(&in);
        if (result == KV_NOERROR)
            result = m_destination->AssignUserBufferReference(&dst);
        if (result == KV_NOERROR)
            result = m_codec->compressFrame(m_source, m_destination);
        if (result != KV_NOERROR)
            return result;
        SKvSurfaceDescription produced{};
        produced.size = sizeof(produced);
        m_destination->GetSurfaceDescription(&produced);
        for (size_t i = capacity; i < m_coded.size(); ++i)
            EXPECT_EQ(m_coded[i], 0xA5) << "stored beyond the destination at " << i;
        out->assign(m_coded.begin(), m_coded.begin() + produced.dataSize);
        return KV_NOERROR;
    }

private:
    IKvCodecCompressionInterface* m_codec;
    IKvSurface* m_source;
    IKvSurface* m_destination;
    std::vector<uint8_t> m_coded;
};

// Offsets of every byte pattern 00 00 01 xx (xx = the start code value) in a stream.
struct StartCode {
    size_t offset;
    uint8_t value;
};
inline std::vector<StartCode> StartCodes(const std::vector<uint8_t>& s)
{
    std::vector<StartCode> codes;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
            codes.push_back({i, s[i + 3]});
    }
    return codes;
}

// Reads bits most significant first.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t bytes) : m_data(data), m_bytes(bytes) {}
    uint32_t Read(uint32_t n)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i, ++m_position) {
            uint32_t bit = m_position / 8 < m_bytes ? (m_data[m_position / 8] >> (7 - m_position % 8)) & 1 : 0;
            value = value << 1 | bit;
        }
        return value;
    }
    size_t position() const { return m_position; }

private:
    const uint8_t* m_data;
    size_t m_bytes;
    size_t m_position = 0;
};

} // namespace encode_test
