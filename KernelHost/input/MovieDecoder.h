// A movie file read from its start, frame after frame, again from its start after its end: each picture fitted
// to a raster as 10-bit Y'CbCr, and the audio of that frame's period at 48 kHz in 16 channels. Everything FFmpeg
// gives about the file is checked before use: it is outside input.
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

    // The next frame's picture, audio (interleaved samples) and timecode (when the movie has one); false once the
    // file cannot be read any more.
    bool next(std::shared_ptr<const Emulator::Picture>& picture, std::vector<int32_t>& audio,
              std::optional<Emulator::TimecodeWords>& timecode);
    const std::string& error() const { return m_error; }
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
    void receiveVideo();
    void receiveAudio();
    bool startAgain();
    bool convert(const AVFrame& frame);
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
    SwsContext* m_scaler = nullptr;
    SwrContext* m_resampler = nullptr;
    std::deque<std::shared_ptr<const Emulator::Picture>> m_pictures;
    std::deque<int32_t> m_samples;  // interleaved in kChannels
    bool m_ended = false;           // the pass through the file reached its end
    uint64_t m_framesThisPass = 0;
    uint64_t m_frameCount = 0;      // frames given out
    std::optional<uint64_t> m_timecodeStart;
    int m_timecodeRate = 0;
    bool m_timecodeDropFrame = false;
    std::string m_error;
    std::atomic<bool> m_interrupted{false};
};

}  // namespace KernelHost
