// A QuickTime movie of one output connector, written with FFmpeg's libavformat: uncompressed pictures ('2vuy',
// 'yuvs' or 'v210') with their times, and the 16 channels of the box's audio as 32-bit PCM at 48 kHz.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVBufferPool;
struct AVBufferRef;
struct AVFormatContext;
struct AVStream;

namespace KernelHost {

class MovieFile {
public:
    struct Format {
        int width = 0;
        int height = 0;
        int packing = 0;             // the box's line packing: 0 ('2vuy'), 2 ('yuvs') or 3 ('v210')
        uint32_t rateNumerator = 0;  // frames per second = numerator / denominator
        uint32_t rateDenominator = 1;
        bool interlaced = false;
        bool upperFieldFirst = false;
    };
    static constexpr int kAudioChannels = 16;
    static constexpr int kSampleRate = 48000;

    // Null, with `error`, when the file cannot be made.
    static std::unique_ptr<MovieFile> create(const std::string& path, const Format& format, std::string& error);
    // Finishes the file when finish was not called.
    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Bytes between the starts of two lines of a picture, as FFmpeg's decoder of the packing reads them.
    size_t rowBytes() const { return m_rowBytes; }
    // The picture being made: rowBytes() x height bytes, null when out of memory.
    uint8_t* picture();
    // Writes it, at `frame` frame periods from the start; the next picture is made in another buffer (lines
    // not written keep what a previous picture had there).
    bool writePicture(int64_t frame);
    // Interleaved samples of kAudioChannels channels, the first at `sample` samples from the start.
    bool writeAudio(const int32_t* samples, size_t frames, int64_t sample);
    // Writes the movie's index; false when any write failed.
    bool finish();
    const std::string& error() const { return m_error; }

private:
    MovieFile() = default;
    bool fail(const char* what, int code);
    int openFile(const std::string& path);
    static int writeFile(void* opaque, uint8_t* bytes, int size);
    static int64_t seekFile(void* opaque, int64_t offset, int whence);
    bool write(AVStream* stream, AVBufferRef* buffer, int64_t pts, int64_t duration);

    AVFormatContext* m_context = nullptr;
    int m_fd = -1;
    AVStream* m_video = nullptr;
    AVStream* m_audio = nullptr;
    size_t m_rowBytes = 0;
    size_t m_pictureBytes = 0;
    // Pictures go to the muxer in buffers of a pool, so that none is copied again or allocated anew.
    AVBufferPool* m_pool = nullptr;
    AVBufferRef* m_picture = nullptr;
    bool m_headerWritten = false;
    bool m_finished = false;
    std::string m_error;
};

}  // namespace KernelHost
