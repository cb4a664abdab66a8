// The movie writer's files: the header and 'mdat' size by the byte, the description extensions, the starts and ends
// of video and sound, the last partial audio chunk, recordings without sound or frames, the temporary name, a slow
// disk, overflow, and a disk that fills or a file-size limit met at each stage of a recording (the movie still plays
// up to the failure).
#include "CaptureTestSupport.h"
#include "ShowError.h"

#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <thread>

using namespace CaptureTest;

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr TimeScale kScale = 3000;  // 100 units a frame: 30 frames a second

uint64_t big64(const std::vector<uint8_t>& bytes, size_t at)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i)
        value = value << 8 | bytes[at + i];
    return value;
}

// The sound frames written into the media data: what the 'mdat' holds beyond the frames and the timecode sample
// (the track may play less of them, to end with the video).
uint64_t soundFramesWritten(const std::string& path, int frames, uint32_t channels)
{
    uint64_t media = big64(readFile(path), 48) - 16;
    return (media - uint64_t(frames) * kWidth * kHeight * 2 - 4) / (3 * channels);
}

class MovieWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnterMovies();
        setShowErrorObserver([this](const std::string& text) { alerts.push_back(text); });
        writer = VlnMovieWriter::initWithWidth(kWidth, kHeight);
        ASSERT_TRUE(writer);
    }
    void TearDown() override
    {
        writer.reset();
        HL40SetFileSpaceLimit(-1);
        HL40SetFileWriteDelay(0);
        setShowErrorObserver(nullptr);
    }

    // A recording of `frames` numbered frames and `audioFrames` frames of sound (its first heard `soundLate`
    // nanoseconds after the first picture's, when not 0), stopped and finished.
    OSErr record(const std::string& path, int frames, uint32_t audioFrames, uint32_t channels = 2, int64_t soundLate = 0)
    {
        EXPECT_EQ(noErr, writer->setupMovie(path));
        writer->startRecording();
        if (soundLate) {
            writer->setVideoStartTime(5'000'000'000);
            writer->setAudioStartTime(5'000'000'000 + soundLate);
        }
        writer->setTimecodeParameters(TimeCodeDef{tcDropFrame, 2997, 100, 30, 0}, TimeCodeTime{1, 0, 0, 2});
        FrameFeeder feeder(*writer, kWidth, kHeight, kScale);
        TestSoundSource sound(channels);
        for (int n = 0; n < frames; ++n)
            feeder.encode(n);
        if (audioFrames) {
            EXPECT_EQ(noErr, feedAudio(*writer, sound, channels, 0, audioFrames));
        }
        writer->stopCompression();
        feeder.complete();
        drain(*writer);
        return writer->finishOutputMovie();
    }

    std::string alertAbout(const char* key, const std::string& path)
    {
        return std::string(alertText(key)->UTF8String()) + "\n" + path;
    }

    TempFolder folder{"writer"};
    std::unique_ptr<VlnMovieWriter> writer;
    std::vector<std::string> alerts;
};

TEST_F(MovieWriter, HeaderMediaDataAndMovieAtomAsFFmpegReadsThem)
{
    std::string path = folder.file("movie.mov");
    ASSERT_EQ(noErr, record(path, 10, 16000));
    std::vector<uint8_t> bytes = readFile(path);
    ASSERT_GT(bytes.size(), 56u);
    const uint8_t header[48] = {0, 0, 0, 32, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0x20, 0x05, 0x03, 0x00, 'q', 't',
        ' ', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 1, 'm', 'd', 'a', 't'};
    EXPECT_EQ(0, memcmp(header, bytes.data(), sizeof header));
    // The media data ends where the movie atom starts, and the movie atom ends the file.
    uint64_t mdatSize = big64(bytes, 48);
    size_t moov = size_t(40 + mdatSize);
    ASSERT_LT(moov + 8, bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data() + moov + 4, "moov", 4));
    uint32_t moovSize = uint32_t(big64(bytes, moov - 4) & 0xFFFFFFFFu);
    EXPECT_EQ(bytes.size(), moov + moovSize);
    EXPECT_TRUE(alerts.empty());

    ProbedMovie movie = probe(path);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(1, movie.videoStreams);
    EXPECT_EQ(1, movie.audioStreams);
    EXPECT_EQ(1, movie.dataStreams);
    EXPECT_EQ("pcm_s24le", movie.audioCodec);
    EXPECT_EQ(2, movie.audioChannels);
    EXPECT_EQ(48000, movie.sampleRate);
    EXPECT_EQ(30, movie.frameRateNum);  // the time scale / 100
    EXPECT_EQ(1, movie.frameRateDen);
    EXPECT_EQ("tb", movie.fieldOrder);  // 'fiel' 2, 9: upper field first
    EXPECT_EQ("01:00:00;02", movie.timecode);
    // 10 frames (1,000 units) against 16,000 sound frames (1,000 units): nothing is cut; every byte as sent.
    ASSERT_EQ(10u, movie.frames.size());
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(framePicture(kWidth, kHeight, n), movie.frames[size_t(n)]) << n;
    EXPECT_EQ(packed24(audioBlock(2, 0, 16000)), movie.audio);
}

// The extensions by frame size, scan mode and SD anamorphic, read back from the file by the platform's reader.
struct DescriptionCase {
    int width, height, scan;
    bool anamorphic;
    uint16_t primaries, matrix;
    uint32_t cleanWidth, cleanHeight;
    uint32_t paspH, paspV;  // 0: no 'pasp'
    uint8_t fields, detail;
};

class MovieDescription : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(MovieDescription, ExtensionsFollowSizeScanAndAnamorphic)
{
    const DescriptionCase& c = GetParam();
    EnterMovies();
    TempFolder folder("description");
    std::unique_ptr<VlnMovieWriter> writer = VlnMovieWriter::initWithWidth(c.width, c.height);
    writer->setCompressionProperties(c.width, c.height, 100, c.scan);
    writer->setSDAnamorphic(c.anamorphic);
    std::string path = folder.file("d.mov");
    ASSERT_EQ(noErr, writer->setupMovie(path));
    writer->startRecording();
    {
        FrameFeeder feeder(*writer, c.width, c.height, 2997);
        feeder.encode(0);
        feeder.complete();
    }
    drain(*writer);
    ASSERT_EQ(noErr, writer->finishOutputMovie());

    Movie movie = openMovie(path);
    ASSERT_TRUE(movie);
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType));
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    GetMediaSampleDescription(media, 1, reinterpret_cast<Handle>(desc));
    NCLCColorInfoImageDescriptionExtension colr{};
    CleanApertureImageDescriptionExtension clap{};
    PixelAspectRatioImageDescriptionExtension pasp{};
    FieldInfoImageDescriptionExtension2 fiel{};
    ASSERT_EQ(noErr, ICMImageDescriptionGetProperty(desc, kQTPropertyClass_ImageDescription, 'nclc', sizeof colr, &colr,
                         nullptr));
    EXPECT_EQ(c.primaries, colr.primaries);
    EXPECT_EQ(1, colr.transferFunction);
    EXPECT_EQ(c.matrix, colr.matrix);
    ASSERT_EQ(noErr, ICMImageDescriptionGetProperty(desc, kQTPropertyClass_ImageDescription, 'clap', sizeof clap, &clap,
                         nullptr));
    EXPECT_EQ(c.cleanWidth, clap.cleanApertureWidthN);
    EXPECT_EQ(c.cleanHeight, clap.cleanApertureHeightN);
    OSStatus hasPasp = ICMImageDescriptionGetProperty(
        desc, kQTPropertyClass_ImageDescription, 'pasp', sizeof pasp, &pasp, nullptr);
    if (c.paspH) {
        ASSERT_EQ(noErr, hasPasp);
        EXPECT_EQ(c.paspH, pasp.hSpacing);
        EXPECT_EQ(c.paspV, pasp.vSpacing);
    } else {
        EXPECT_NE(noErr, hasPasp);
    }
    ASSERT_EQ(noErr, ICMImageDescriptionGetProperty(desc, kQTPropertyClass_ImageDescription, 'fiel', sizeof fiel, &fiel,
                         nullptr));
    EXPECT_EQ(c.fields, fiel.fields);
    EXPECT_EQ(c.detail, fiel.detail);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeMovie(movie);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MovieDescription,
    ::testing::Values(DescriptionCase{1920, 1080, 0, false, 1, 1, 1888, 1062, 0, 0, 2, 9},
        DescriptionCase{1920, 1080, 0, true, 1, 1, 1888, 1062, 0, 0, 2, 9},  // anamorphic is for SD only
        DescriptionCase{1440, 1080, 3, false, 1, 1, 1440, 1080, 0, 0, 1, 0},
        DescriptionCase{1280, 720, 2, false, 1, 1, 1248, 702, 0, 0, 1, 0},
        DescriptionCase{720, 486, 1, true, 6, 6, 704, 486, 40, 33, 2, 14},
        DescriptionCase{720, 486, 1, false, 6, 6, 704, 486, 0, 0, 2, 14},
        DescriptionCase{720, 576, 0, true, 6, 6, 702, 576, 118, 81, 2, 9}));

// The ends of video and sound, in movie time units (video 100 a frame at 3,000 a second; sound at 48 kHz).
struct AlignmentCase {
    int frames;
    uint32_t soundFrames;
    TimeValue video, sound;
};

class TrackEnds : public MovieWriter, public ::testing::WithParamInterface<AlignmentCase> {};

TEST_P(TrackEnds, VideoLosesWholeHundredsAndSoundEndsWithIt)
{
    const AlignmentCase& c = GetParam();
    std::string path = folder.file("ends.mov");
    ASSERT_EQ(noErr, record(path, c.frames, c.soundFrames));
    Movie movie = openMovie(path);
    ASSERT_TRUE(movie);
    Track video = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
    Track sound = GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType);
    ASSERT_TRUE(video && sound);
    EXPECT_EQ(c.video, GetTrackDuration(video) * kScale / GetMovieTimeScale(movie));
    EXPECT_EQ(c.sound, GetTrackDuration(sound) * kScale / GetMovieTimeScale(movie));
    DisposeMovie(movie);
}

INSTANTIATE_TEST_SUITE_P(Writer, TrackEnds,
    ::testing::Values(AlignmentCase{10, 15200, 900, 900},  // sound 950: video loses 100, sound cut to 900
        AlignmentCase{10, 14400, 800, 800},  // sound 900: a difference of 100 cuts 200
        AlignmentCase{10, 17600, 1000, 1000}));  // sound longer: cut at the video's end

TEST_F(MovieWriter, LastPartialChunkIsWrittenOnceAtTheEnd)
{
    for (uint32_t soundFrames : {5000u, 20000u}) {
        std::string path = folder.file("partial" + std::to_string(soundFrames) + ".mov");
        ASSERT_EQ(noErr, record(path, 14, soundFrames));
        EXPECT_EQ(soundFrames, soundFramesWritten(path, 14, 2)) << soundFrames;
        std::vector<uint8_t> played = probe(path).audio, sent = packed24(audioBlock(2, 0, soundFrames));
        ASSERT_LE(played.size(), sent.size());
        EXPECT_TRUE(std::equal(played.begin(), played.end(), sent.begin())) << soundFrames;
    }
}

// The preview's stop before a recording starts must not end the recording's audio early or leave the final
// flush undone: the stop would otherwise poll forever.
TEST_F(MovieWriter, AStopBeforeTheRecordingStartsIsForgotten)
{
    std::string path = folder.file("restart.mov");
    ASSERT_EQ(noErr, writer->setupMovie(path));
    drain(*writer);  // the preview stopped after the file was made
    writer->startRecording();
    writer->setTimecodeParameters(TimeCodeDef{0, 3000, 100, 30, 0}, TimeCodeTime{0, 0, 0, 0});
    FrameFeeder feeder(*writer, kWidth, kHeight, kScale);
    TestSoundSource sound(8);
    for (int n = 0; n < 6; ++n)
        feeder.encode(n);
    ASSERT_EQ(noErr, feedAudio(*writer, sound, 8, 0, 9000));
    writer->stopCompression();
    feeder.complete();
    drain(*writer);
    ASSERT_EQ(noErr, writer->finishOutputMovie());
    EXPECT_EQ(9000u, soundFramesWritten(path, 6, 8));
    EXPECT_EQ(8, probe(path).audioChannels);
}

TEST_F(MovieWriter, ARecordingWithoutSoundAfterOneWithHasNoSoundTrack)
{
    ASSERT_EQ(noErr, record(folder.file("with.mov"), 4, 4000));
    ASSERT_EQ(noErr, record(folder.file("without.mov"), 4, 0));
    ProbedMovie movie = probe(folder.file("without.mov"));
    EXPECT_EQ(1, movie.videoStreams);
    EXPECT_EQ(0, movie.audioStreams);
    EXPECT_EQ(1, movie.dataStreams);
    EXPECT_EQ(4u, movie.frames.size());
}

// No frame came (no signal, another standard): the sound recorded is a movie of its own, and the person is told.
// Neither picture nor sound: the movie of that name stays as it was, nothing is left beside it, and the person is
// told.
TEST_F(MovieWriter, ARecordingWithoutFramesKeepsItsSoundAndOneWithNothingKeepsThePreviousMovie)
{
    std::string path = folder.file("noframe.mov");
    EXPECT_EQ(noErr, record(path, 0, 5000));
    EXPECT_EQ(std::vector<std::string>{alertAbout("SoundOnlyRecorded", path)}, alerts);
    ProbedMovie movie = probe(path);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(0, movie.videoStreams);
    EXPECT_EQ(0, movie.dataStreams);
    EXPECT_EQ(1, movie.audioStreams);
    EXPECT_EQ(packed24(audioBlock(2, 0, 5000)), movie.audio);

    alerts.clear();
    const std::vector<uint8_t> previous = readFile(path);
    EXPECT_EQ(invalidMovie, record(path, 0, 0));
    EXPECT_EQ(std::vector<std::string>{alertAbout("NothingRecorded", path)}, alerts);
    EXPECT_EQ(previous, readFile(path));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.path()), {}));
}

// Sound heard after the first picture is preceded by silence, sound heard before it is left out: both start
// together and nothing of the picture is cut at the end.
TEST_F(MovieWriter, SoundAndPictureStartTogether)
{
    struct Case {
        const char* name;
        int64_t soundLate;  // nanoseconds
        uint32_t soundFrames, silence, skipped;
    };
    for (const Case& c : {Case{"late", 500'000'000, 24000, 24000, 0}, Case{"early", -250'000'000, 60000, 0, 12000}}) {
        std::string path = folder.file(std::string(c.name) + ".mov");
        ASSERT_EQ(noErr, record(path, 30, c.soundFrames, 2, c.soundLate)) << c.name;
        ProbedMovie movie = probe(path);
        ASSERT_TRUE(movie.opened) << c.name;
        EXPECT_EQ(30u, movie.frames.size()) << c.name;
        std::vector<uint8_t> expected(size_t(c.silence) * 2 * 3, 0);
        std::vector<uint8_t> heard = packed24(audioBlock(2, c.skipped, c.soundFrames - c.skipped));
        expected.insert(expected.end(), heard.begin(), heard.end());
        EXPECT_TRUE(expected == movie.audio) << c.name << ": " << movie.audio.size() << " bytes of sound";
    }
    EXPECT_TRUE(alerts.empty());
}

TEST_F(MovieWriter, ASlowDiskReportsDroppedFramesForTheRestOfTheRecording)
{
    ASSERT_EQ(noErr, writer->setupMovie(folder.file("slow.mov")));
    writer->startRecording();
    FrameFeeder feeder(*writer, kWidth, kHeight, kScale);
    HL40SetFileWriteDelay(60000);  // twice a frame's 33 ms
    feeder.encode(0);
    EXPECT_EQ(std::vector<OSErr>{noErr}, feeder.encode(1));
    writer->stopCompression();
    drain(*writer);  // the first frame took too long
    HL40SetFileWriteDelay(0);
    EXPECT_EQ(std::vector<OSErr>{codecDroppedFrameErr}, feeder.encode(2));
    feeder.complete();
    drain(*writer);
    EXPECT_EQ(noErr, writer->finishOutputMovie());
    // A new movie starts with a clean record.
    ASSERT_EQ(noErr, writer->setupMovie(folder.file("fast.mov")));
    writer->startRecording();
    FrameFeeder next(*writer, kWidth, kHeight, kScale);
    next.encode(0);
    EXPECT_EQ(std::vector<OSErr>{noErr}, next.encode(1));
    next.complete();
    drain(*writer);
    EXPECT_EQ(noErr, writer->finishOutputMovie());
}

// While the disk is stuck, audio that would overwrite unwritten audio and frames past the queue's bound are
// dropped and reported; what was taken is all in the movie. More than 16 channels are refused.
TEST_F(MovieWriter, OverflowDropsAndReportsInsteadOfOverwriting)
{
    std::string path = folder.file("overflow.mov");
    ASSERT_EQ(noErr, writer->setupMovie(path));
    writer->startRecording();
    TestSoundSource sixteen(16);
    // Stuck for longer than the queue takes to fill, however slow the build.
    HL40SetFileWriteDelay(300000 * HL40_TIMEOUT_SCALE);
    FrameFeeder feeder(*writer, kWidth, kHeight, kScale);
    std::vector<OSErr> answers;
    for (int n = 0; n < int(VlnMovieWriter::kMaxQueuedFrames) + 4; ++n)
        for (OSErr answer : feeder.encode(n))
            answers.push_back(answer);
    EXPECT_EQ(codecDroppedFrameErr, answers.back());
    EXPECT_EQ(codecDroppedFrameErr, feedAudio(*writer, sixteen, 16, 0, VlnMovieWriter::kAudioRingFrames));
    HL40SetFileWriteDelay(0);
    writer->stopCompression();
    feeder.complete();
    drain(*writer);
    ASSERT_EQ(noErr, writer->finishOutputMovie());
    ProbedMovie movie = probe(path);
    EXPECT_EQ(16, movie.audioChannels);
    // The ring took every block up to the one that did not fit: whole blocks, none overwritten.
    size_t taken = movie.audio.size() / (16 * 3);
    EXPECT_EQ(0u, taken % 2048);
    EXPECT_LT(taken, size_t(VlnMovieWriter::kAudioRingFrames));
    EXPECT_EQ(packed24(audioBlock(16, 0, uint32_t(taken))), movie.audio);
    size_t kept = movie.frames.size();
    EXPECT_GE(kept, VlnMovieWriter::kMaxQueuedFrames);
    for (size_t n = 0; n < VlnMovieWriter::kMaxQueuedFrames; ++n)
        EXPECT_EQ(framePicture(kWidth, kHeight, int(n)), movie.frames[n]) << n;

    TestSoundSource seventeen(17);
    ASSERT_EQ(noErr, writer->setupMovie(folder.file("seventeen.mov")));
    EXPECT_EQ(paramErr, feedAudio(*writer, seventeen, 17, 0, 2048));
    drain(*writer);
    writer->finishOutputMovie();
}

// A full disk, from the file layer's seam, met while making the file, in the frames, in the sound: the first
// failure ends the recording; what was written before it is a movie that plays.
TEST_F(MovieWriter, AFullDiskEndsTheRecordingAndLeavesAMovieThatPlays)
{
    HL40SetFileSpaceLimit(1000);
    std::string refused = folder.file("refused.mov");
    EXPECT_EQ(dskFulErr, writer->setupMovie(refused));
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_FALSE(std::filesystem::exists(refused + VlnMovieWriter::kTemporarySuffix));

    const size_t frameBytes = size_t(kWidth) * kHeight * 2;
    struct Stage {
        const char* name;
        uint32_t channels;
        int64_t room;  // what the disk holds beyond the header and the movie atom's room
    };
    for (const Stage& stage : {Stage{"frames", 0, int64_t(frameBytes * 5 + 100)}, Stage{"sound", 2, 200000}}) {
        HL40SetFileSpaceLimit(56 + 256 * 1024 + 64 * 20 + stage.room);
        std::string path = folder.file(std::string(stage.name) + ".mov");
        ASSERT_EQ(noErr, writer->setupMovie(path));
        writer->startRecording();
        writer->setTimecodeParameters(TimeCodeDef{0, 3000, 100, 30, 0}, TimeCodeTime{10, 0, 0, 0});
        FrameFeeder feeder(*writer, kWidth, kHeight, kScale);
        TestSoundSource sound(2);
        OSErr failure = noErr;
        for (int n = 0; n < 40 && !failure; ++n) {
            for (OSErr answer : feeder.encode(n))
                failure = failure ? failure : answer;
            if (stage.channels && !failure)
                failure = feedAudio(*writer, sound, 2, uint32_t(n) * 8192, 8192);  // one chunk, written at once
            while (!failure && !writer->isWritingDone())  // lets the disk take each frame in turn
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            failure = failure ? failure : writer->writeError();
        }
        EXPECT_EQ(dskFulErr, failure) << stage.name;
        EXPECT_EQ(dskFulErr, writer->writeError());
        feeder.complete();
        drain(*writer);
        EXPECT_EQ(noErr, writer->finishOutputMovie()) << stage.name;
        ProbedMovie movie = probe(path);
        ASSERT_TRUE(movie.opened) << stage.name;
        EXPECT_EQ("10:00:00:00", movie.timecode);
        ASSERT_GE(movie.frames.size(), 2u) << stage.name;
        for (size_t n = 0; n < movie.frames.size(); ++n)
            EXPECT_EQ(framePicture(kWidth, kHeight, int(n)), movie.frames[n]) << stage.name << " " << n;
    }
    EXPECT_TRUE(alerts.empty());
}

// The process's file-size limit, met mid-recording: the same ending as a full disk.
TEST_F(MovieWriter, AFileSizeLimitEndsTheRecordingLikeAFullDisk)
{
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 56 + 256 * 1024 + 64 * 20 + size_t(kWidth) * kHeight * 2 * 3;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    std::string path = folder.file("limited.mov");
    ASSERT_EQ(noErr, writer->setupMovie(path));
    writer->startRecording();
    FrameFeeder feeder(*writer, kWidth, kHeight, kScale);
    for (int n = 0; n < 12 && !writer->writeError(); ++n) {
        feeder.encode(n);
        while (!writer->isWritingDone())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    feeder.complete();
    drain(*writer);
    EXPECT_EQ(dskFulErr, writer->writeError());
    EXPECT_EQ(noErr, writer->finishOutputMovie());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    ProbedMovie movie = probe(path);
    ASSERT_TRUE(movie.opened);
    EXPECT_GE(movie.frames.size(), 2u);
    for (size_t n = 0; n < movie.frames.size(); ++n)
        EXPECT_EQ(framePicture(kWidth, kHeight, int(n)), movie.frames[n]) << n;
}

// The movie is written under a temporary name beside its destination, which keeps the previous movie of that name
// until the new one is finished and takes its place; a bad path makes no file.
TEST_F(MovieWriter, AnExistingMovieIsReplacedOnlyWhenTheNewOneIsFinished)
{
    std::string path = folder.file("again.mov");
    ASSERT_EQ(noErr, record(path, 3, 0));
    const std::vector<uint8_t> previous = readFile(path);
    ASSERT_EQ(noErr, writer->setupMovie(path));
    writer->startRecording();
    FrameFeeder feeder(*writer, kWidth, kHeight, kScale);
    for (int n = 0; n < 5; ++n)
        feeder.encode(n);
    writer->stopCompression();
    feeder.complete();
    drain(*writer);
    EXPECT_EQ(previous, readFile(path));
    EXPECT_TRUE(std::filesystem::exists(path + VlnMovieWriter::kTemporarySuffix));
    ASSERT_EQ(noErr, writer->finishOutputMovie());
    EXPECT_EQ(5u, probe(path).frames.size());
    EXPECT_FALSE(std::filesystem::exists(path + VlnMovieWriter::kTemporarySuffix));
    for (const std::string& bad : {std::string("relative.mov"), folder.file("missing/x.mov"), path + "/x.mov"})
        EXPECT_NE(noErr, writer->setupMovie(bad)) << bad;
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
    EXPECT_TRUE(alerts.empty());
}

// A file left under a temporary name by a run that ended mid-recording is never deleted, whatever the movie's name
// was then: each is kept under a name that says it was never finished (numbered once that name is taken), and the
// person is told where when the new recording ends, so that no alert stands before its Stop.
TEST_F(MovieWriter, ARecordingLeftUnfinishedIsKeptUnderItsOwnNameAndNamed)
{
    const std::string path = folder.file("crashed.mov");
    const std::string leftOver = path + VlnMovieWriter::kTemporarySuffix;
    const std::string earlier = folder.file("crashed 2026-12-16 10.00.00.mov");
    const std::string kept[]
        = {path + VlnMovieWriter::kUnfinishedSuffix, path + VlnMovieWriter::kUnfinishedSuffix + "-2"};
    for (const std::string& keptAs : kept) {
        SCOPED_TRACE(keptAs);
        const std::string media = "the media data of " + keptAs;
        { std::ofstream(leftOver) << media; }
        { std::ofstream(earlier + VlnMovieWriter::kTemporarySuffix) << media; }
        alerts.clear();
        ASSERT_EQ(noErr, writer->setupMovie(path));
        EXPECT_TRUE(alerts.empty());
        writer->startRecording();
        writer->stopCompression();
        drain(*writer);
        writer->finishOutputMovie();
        const std::string earlierKept = earlier + VlnMovieWriter::kUnfinishedSuffix + (keptAs == kept[0] ? "" : "-2");
        std::vector<std::string> expected{alertAbout("UnfinishedRecordingKept", keptAs),
            alertAbout("UnfinishedRecordingKept", earlierKept)};
        std::vector<std::string> told(alerts.begin(), alerts.begin() + std::min<size_t>(alerts.size(), 2));
        std::sort(expected.begin(), expected.end());
        std::sort(told.begin(), told.end());
        EXPECT_EQ(expected, told);
        for (const std::string& file : {keptAs, earlierKept}) {
            const std::vector<uint8_t> bytes = readFile(file);
            EXPECT_EQ(media, std::string(bytes.begin(), bytes.end())) << file;
        }
        EXPECT_FALSE(std::filesystem::exists(leftOver));
        EXPECT_FALSE(std::filesystem::exists(earlier + VlnMovieWriter::kTemporarySuffix));
    }
}

}  // namespace
