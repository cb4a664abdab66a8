// A movie file read from its start, frame after frame, again from its start after its end: each picture fitted
// to a raster, packed as the box's board memory holds it or as a picture, and the audio of that frame's period at
// 48 kHz in 16 channels. A frame whose picture nobody will see is passed over without converting its picture
// (and, in a movie of intra-coded pictures, without decoding it). Everything FFmpeg gives about the file is
// checked before use: it is outside input.
#pragma once

#include <Emulator/Pixels.h>
#include <Emulator/Signals.h>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace KernelHost {

class MovieDecoder {
public:
    static constexpr int kChannels = 16;
    static constexpr int kSampleRate = 48000;

    static std::unique_ptr<MovieDecoder> open(const std::string& path, const Emulator::StandardRaster& raster,
                                              std::string& error);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // The next frame's audio (interleaved samples) and timecode (when the movie has one), its picture kept for
    // packed() or picture() unless `passOver`; false once the file cannot be read any more.
    bool next(bool passOver, std::vector<int32_t>& audio, std::optional<Emulator::TimecodeWords>& timecode);
    // The picture of the frame next() gave last (not passed over), fitted to the raster: in line packing `format`
    // (0-3), or as a picture. Null when it could not be converted (a damaged frame).
    std::shared_ptr<const std::vector<uint8_t>> packed(int format);
    std::shared_ptr<const Emulator::Picture> picture();
    const std::string& error() const { return m_error; }
    // Video packets given to the decoder (from any thread).
    uint64_t decodedPictures() const { return m_decodedPictures; }
    // From any thread: the frame under way ends as an error after the packet it reads, so that an input being
    // closed waits for no more of the file. A packet is never cut short: the demuxer would take it for a damaged
    // one and the audio decoder for a short packet.
    void interrupt() { m_interrupted = true; }

private:
    MovieDecoder() = default;
    bool openVideo(std::string& error);
    void openAudio();
    void findTimecode();
    // Reads and decodes until a picture and the audio of its period are there; false at an error for good.
    bool fill(size_t samplesWanted);
    bool readPacket();
    AVFrame* decodeIntra();
    bool pictureThere() const { return !m_pictures.empty() || !m_intraPackets.empty(); }
    void receiveVideo();
    void receiveAudio();
    bool startAgain();
    // The last picture given, fitted to the raster by libswscale in FFmpeg's pixel format `format`.
    bool scale(int format, uint8_t* const planes[], const int strides[]);
    // The last picture given, fitted to the raster as planar 4:2:2 10-bit (m_fitted); false for a damaged one.
    bool fit();
    bool fail(const std::string& what, int code);

    Emulator::StandardRaster m_raster;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    int m_videoStream = -1;
    int m_audioStream = -1;
    int m_audioChannels = 0;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    bool m_intraOnly = false;       // every picture decodes alone: one passed over need not be decoded
    SwsContext* m_scaler = nullptr;
    SwrContext* m_resampler = nullptr;
    std::deque<AVFrame*> m_pictures;      // decoded, not converted
    std::deque<AVPacket*> m_intraPackets;  // intra-coded pictures read, not decoded yet (after those decoded)
    AVFrame* m_given = nullptr;       // the picture of the frame given last
    AVFrame* m_fitted = nullptr;
    std::deque<int32_t> m_samples;  // interleaved in kChannels
    bool m_ended = false;           // the pass through the file reached its end
    uint64_t m_framesThisPass = 0;
    uint64_t m_frameCount = 0;      // frames given out
    std::optional<uint64_t> m_timecodeStart;
    int m_timecodeRate = 0;
    bool m_timecodeDropFrame = false;
    std::string m_error;
    std::atomic<bool> m_interrupted{false};
    std::atomic<uint64_t> m_decodedPictures{0};
};

}  // namespace KernelHost
