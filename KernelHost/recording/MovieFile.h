// A QuickTime movie of one output connector, written with FFmpeg's libavformat: uncompressed pictures ('2vuy',
// 'yuvs' or 'v210') with their times, and the 16 channels of the box's audio as 32-bit PCM at 48 kHz.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

    // Writes a picture at `frame` frame periods from the start, each of its `height` rows gathered from where it
    // lies: `lineBytes` from rows[i], then zeros up to the row's length as FFmpeg's decoder of the packing reads
    // it (v210 lines padded to groups of 48 pixels). Written before it returns.
    bool writePicture(int64_t frame, const uint8_t* const* rows, size_t lineBytes);
    // Interleaved samples of kAudioChannels channels, the first at `sample` samples from the start; written
    // before it returns.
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
    bool write(AVStream* stream, const uint8_t* data, size_t size, int64_t pts, int64_t duration);
    int writePictureRows(int size);
    void passWrittenBytesOn();

    AVFormatContext* m_context = nullptr;
    int m_fd = -1;
    AVStream* m_video = nullptr;
    AVStream* m_audio = nullptr;
    size_t m_rowBytes = 0;  // between the starts of two rows of a picture in the file
    size_t m_pictureBytes = 0;
    // A picture goes to the muxer as this stand-in of its size; the file's write recognises it and writes the
    // picture's rows from where they lie, so that fields are never woven by a copy of their lines.
    std::vector<uint8_t> m_standIn;
    const uint8_t* const* m_rows = nullptr;
    size_t m_lineBytes = 0;
    std::vector<uint8_t> m_zeros;
    std::vector<iovec> m_pieces;
    off_t m_flushedTo = 0;   // the disk was asked to take the bytes before this
    off_t m_droppedTo = 0;   // the page cache was asked to let go of the bytes before this
    bool m_headerWritten = false;
    bool m_finished = false;
    std::string m_error;
};

}  // namespace KernelHost
