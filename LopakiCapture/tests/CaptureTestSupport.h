// What the capture program's tests share: a folder of their own, numbered frames encoded as the compressor encodes
// them, known audio, and the finished file read back by FFmpeg and by the platform's movie reader.
#pragma once

#include "VlnMovieWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CaptureTest {

// A fresh empty folder under the build's temporary folder, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The '2vuy' picture of frame n: every byte derived from the frame number and its place.
std::vector<uint8_t> framePicture(int width, int height, int n);

// Encodes numbered frames with the built-in '2vuy' compressor and hands them to the writer, as the compressor's
// output callback does; each frame lasts 100 units of the time scale.
class FrameFeeder {
public:
    FrameFeeder(VlnMovieWriter& writer, int width, int height, TimeScale timeScale);
    ~FrameFeeder();
    // The writer's answers to the frames delivered by this call.
    std::vector<OSErr> encode(int n);
    std::vector<OSErr> complete();

private:
    static OSStatus deliver(void* refCon, ICMCompressionSessionRef, OSStatus error, ICMEncodedFrameRef frame, void*);
    VlnMovieWriter& m_writer;
    int m_width, m_height;
    ICMCompressionSessionRef m_session = nullptr;
    std::vector<OSErr> m_answers;
};

// The audio channel's format: N channels of 32-bit integers at 48 kHz.
class TestSoundSource : public VlnSoundFormatSource {
public:
    explicit TestSoundSource(uint32_t channels) : m_channels(channels) {}
    OSErr getSoundFormat(TimeScale* timeScale, AudioStreamBasicDescription* format) override;

private:
    uint32_t m_channels;
};

// Interleaved 24-in-32-bit samples of frames [first, first + count): a distinct value per frame and channel.
std::vector<int32_t> audioBlock(uint32_t channels, uint32_t first, uint32_t count);
// The same samples as the movie holds them: the upper three bytes of each, little-endian.
std::vector<uint8_t> packed24(const std::vector<int32_t>& samples);

// Hands audio to the writer in blocks of 2,048 frames (the last one shorter), as the sequence grabber does.
OSErr feedAudio(VlnMovieWriter& writer, TestSoundSource& source, uint32_t channels, uint32_t first, uint32_t count);
// Stops the writer as the sequence grabber does: the stop request, then a wait until everything is written.
void drain(VlnMovieWriter& writer);

std::vector<uint8_t> readFile(const std::string& path);

// The movie as the platform's movie toolbox opens it (null on failure, reported).
Movie openMovie(const std::string& path);
// The video frames in the media data, and those the track plays after its edits; the movie's length.
struct VideoFrames {
    long written = 0, shown = 0;
    double seconds = 0;
    double unit = 0;  // the movie's time unit, in seconds
};
VideoFrames videoFrames(const std::string& path);

// The finished movie as FFmpeg reads it.
struct ProbedMovie {
    bool opened = false;
    int videoStreams = 0, audioStreams = 0, dataStreams = 0;
    std::string videoCodec, audioCodec;
    int audioChannels = 0, sampleRate = 0;
    int frameRateNum = 0, frameRateDen = 0;
    std::string fieldOrder;  // "tt", "bb", "tb", "bt", "progressive", "unknown"
    std::string timecode;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> audio;
};
ProbedMovie probe(const std::string& path);
// The video packets decoded as MPEG-2 (as `ffmpeg -c:v mpeg2video -i` does), each picture packed as '2vuy' rows;
// a packet that does not decode gives an empty picture.
std::vector<std::vector<uint8_t>> decodeMpeg2(const ProbedMovie& movie, int width, int height);

}  // namespace CaptureTest
