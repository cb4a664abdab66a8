// The recorder's movie file on libavformat: stream parameters set by hand, packets written as they come, no codec.
#include "MovieFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace KernelHost {

namespace {

// FFmpeg's 'v210' decoder takes lines padded to groups of 48 pixels (128 bytes); 8-bit lines are 2 bytes a pixel.
// Written bytes go to the disk in steps of this, and leave the page cache once they are this far behind.
constexpr off_t kFlushStep = 16 << 20;
constexpr off_t kDropBehind = 32 << 20;

size_t rowBytesOf(const MovieFile::Format& format)
{
    if (format.packing == 3)
        return size_t((format.width + 47) / 48) * 128;
    return size_t(format.width + format.width % 2) * 2;
}

// Writes all of the pieces, however many the system takes at a time.
int writeAll(int fd, iovec* pieces, size_t count)
{
    while (count > 0) {
        ssize_t wrote = ::writev(fd, pieces, int(std::min<size_t>(count, IOV_MAX)));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? AVERROR(errno) : AVERROR(EIO);
        for (size_t left = size_t(wrote); left > 0;) {
            const size_t step = std::min(left, pieces->iov_len);
            pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + step;
            pieces->iov_len -= step;
            left -= step;
            if (pieces->iov_len == 0) {
                ++pieces;
                --count;
            }
        }
    }
    return 0;
}

}  // namespace

std::unique_ptr<MovieFile> MovieFile::create(const std::string& path, const Format& format, std::string& error)
{
    std::unique_ptr<MovieFile> movie(new MovieFile);
    movie->m_rowBytes = rowBytesOf(format);
    movie->m_pictureBytes = movie->m_rowBytes * size_t(format.height);
    movie->m_standIn.resize(movie->m_pictureBytes);
    movie->m_zeros.resize(movie->m_rowBytes);
    int code = avformat_alloc_output_context2(&movie->m_context, nullptr, "mov", path.c_str());
    if (code < 0 || !movie->m_context) {
        error = path + ": " + (movie->fail("cannot make a movie", code), movie->m_error);
        return nullptr;
    }
    movie->m_video = avformat_new_stream(movie->m_context, nullptr);
    movie->m_audio = avformat_new_stream(movie->m_context, nullptr);
    if (!movie->m_video || !movie->m_audio) {
        error = path + ": out of memory";
        return nullptr;
    }
    AVCodecParameters* video = movie->m_video->codecpar;
    video->codec_type = AVMEDIA_TYPE_VIDEO;
    if (format.packing == 3) {
        video->codec_id = AV_CODEC_ID_V210;
    } else {
        video->codec_id = AV_CODEC_ID_RAWVIDEO;
        video->format = format.packing == 0 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422;
        video->codec_tag = format.packing == 0 ? MKTAG('y', 'u', 'v', 's') : MKTAG('2', 'v', 'u', 'y');
    }
    video->width = format.width;
    video->height = format.height;
    video->field_order = !format.interlaced ? AV_FIELD_PROGRESSIVE : format.upperFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
    movie->m_video->time_base = AVRational{int(format.rateDenominator), int(format.rateNumerator)};
    movie->m_video->avg_frame_rate = AVRational{int(format.rateNumerator), int(format.rateDenominator)};

    AVCodecParameters* audio = movie->m_audio->codecpar;
    audio->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codec_id = AV_CODEC_ID_PCM_S32LE;
    audio->sample_rate = kSampleRate;
    av_channel_layout_default(&audio->ch_layout, kAudioChannels);
    audio->bits_per_coded_sample = 32;
    audio->block_align = 4 * kAudioChannels;
    movie->m_audio->time_base = AVRational{1, kSampleRate};

    code = movie->openFile(path);
    if (code >= 0)
        code = avformat_write_header(movie->m_context, nullptr);
    if (code < 0) {
        error = path + ": " + (movie->fail("cannot be written", code), movie->m_error);
        return nullptr;
    }
    movie->m_headerWritten = true;
    return movie;
}

// The file behind an I/O context of our own that writes each packet straight from its buffer: nothing is copied
// again into an I/O buffer on its way out.
int MovieFile::openFile(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return AVERROR(errno);
    constexpr int kBufferSize = 65536;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    m_context->pb = buffer ? avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, writeFile, seekFile) : nullptr;
    if (!m_context->pb) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    m_context->pb->direct = 1;
    return 0;
}

int MovieFile::writeFile(void* opaque, uint8_t* bytes, int size)
{
    auto* movie = static_cast<MovieFile*>(opaque);
    const uint8_t* standIn = movie->m_standIn.data();
    if (bytes == standIn && movie->m_rows && size_t(size) == movie->m_pictureBytes)
        return movie->writePictureRows(size);
    // Any other write from the stand-in would put its zeros in the movie in place of a picture.
    if (bytes >= standIn && bytes < standIn + movie->m_standIn.size())
        return AVERROR_BUG;
    for (int done = 0; done < size;) {
        ssize_t wrote = ::write(movie->m_fd, bytes + done, size_t(size - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? AVERROR(errno) : AVERROR(EIO);
        done += int(wrote);
    }
    return size;
}

int64_t MovieFile::seekFile(void* opaque, int64_t offset, int whence)
{
    auto* movie = static_cast<MovieFile*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat status{};
        return fstat(movie->m_fd, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
    }
    off_t at = lseek(movie->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

MovieFile::~MovieFile()
{
    finish();
    if (m_context && m_context->pb) {
        av_freep(&m_context->pb->buffer);
        avio_context_free(&m_context->pb);
    }
    if (m_fd >= 0)
        ::close(m_fd);
    avformat_free_context(m_context);
}

bool MovieFile::fail(const char* what, int code)
{
    if (m_error.empty()) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        m_error = std::string(what) + " (" + text + ")";
    }
    return false;
}

// The packet's data is written before the muxer returns (no interleaving queue holds it).
bool MovieFile::write(AVStream* stream, const uint8_t* data, size_t size, int64_t pts, int64_t duration)
{
    if (!m_headerWritten || m_finished || !m_error.empty())
        return false;
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return fail("a write failed", AVERROR(ENOMEM));
    packet->data = const_cast<uint8_t*>(data);
    packet->size = int(size);
    packet->stream_index = stream->index;
    packet->pts = packet->dts = pts;
    packet->duration = duration;
    packet->flags |= AV_PKT_FLAG_KEY;
    // The stream's time base is ours until the header is written; the muxer may have changed it.
    av_packet_rescale_ts(packet, stream == m_video ? AVRational{m_video->avg_frame_rate.den,
                                                                m_video->avg_frame_rate.num}
                                                   : AVRational{1, kSampleRate},
                         stream->time_base);
    const int code = av_write_frame(m_context, packet);
    av_packet_free(&packet);
    return code >= 0 || fail("a write failed", code);
}

bool MovieFile::writePicture(int64_t frame, const uint8_t* const* rows, size_t lineBytes)
{
    if (lineBytes > m_rowBytes)
        return fail("a write failed", AVERROR(EINVAL));
    m_rows = rows;
    m_lineBytes = lineBytes;
    const bool written = write(m_video, m_standIn.data(), m_pictureBytes, frame, 1);
    m_rows = nullptr;
    return written;
}

// The picture's rows, each padded to the row's length, in as few system calls as the system allows.
int MovieFile::writePictureRows(int size)
{
    const size_t height = m_pictureBytes / m_rowBytes, padding = m_rowBytes - m_lineBytes;
    m_pieces.clear();
    for (size_t row = 0; row < height; row++) {
        m_pieces.push_back(iovec{const_cast<uint8_t*>(m_rows[row]), m_lineBytes});
        if (padding)
            m_pieces.push_back(iovec{m_zeros.data(), padding});
    }
    const int code = writeAll(m_fd, m_pieces.data(), m_pieces.size());
    if (code < 0)
        return code;
    passWrittenBytesOn();
    return size;
}

// A recording writes 120 MB a second that nothing reads back. Left to the page cache, those pages are reclaimed
// in bulk and each new write lands in memory that must be found anew (several times the cost of the copy itself
// on a virtual machine); started on their way to the disk early and let go of once written, they are the pages
// the next writes get back. Only pages the disk has taken are let go of: nothing written is lost.
void MovieFile::passWrittenBytesOn()
{
    const off_t end = lseek(m_fd, 0, SEEK_CUR);
    if (end < m_flushedTo + kFlushStep)
        return;
    sync_file_range(m_fd, m_flushedTo, end - m_flushedTo, SYNC_FILE_RANGE_WRITE);
    m_flushedTo = end;
    if (m_flushedTo - kDropBehind > m_droppedTo) {
        posix_fadvise(m_fd, m_droppedTo, m_flushedTo - kDropBehind - m_droppedTo, POSIX_FADV_DONTNEED);
        m_droppedTo = m_flushedTo - kDropBehind;
    }
}

bool MovieFile::writeAudio(const int32_t* samples, size_t frames, int64_t sample)
{
    if (frames == 0)
        return true;
    return write(m_audio, reinterpret_cast<const uint8_t*>(samples), frames * 4 * kAudioChannels, sample,
                 int64_t(frames));
}

bool MovieFile::finish()
{
    if (m_headerWritten && !m_finished) {
        m_finished = true;
        int code = av_write_trailer(m_context);
        if (code >= 0 && m_context->pb)
            avio_flush(m_context->pb);
        if (code >= 0 && m_context->pb && m_context->pb->error < 0)
            code = m_context->pb->error;
        if (code < 0)
            fail("the movie could not be finished", code);
    }
    return m_error.empty();
}

}  // namespace KernelHost
