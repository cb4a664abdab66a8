// Movies built in memory the way the capture program writes its files: a header and 'mdat' written through File
// Manager forks by two threads at offsets they reserve, the movie's samples referring to those bytes, a timecode
// sample added after the fork is closed, and the flattened 'moov' appended. FFmpeg then reads every track, every
// sample's bytes and the timecode.
#include "FFmpeg.h"
#include "TestMovies.h"

#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

constexpr int kWidth = 64, kHeight = 48, kVideoFrames = 12, kChannels = 2;
constexpr TimeScale kVideoScale = 3000;  // 100 units a frame at 30 frames a second
constexpr uint32_t kAudioChunk = 800;  // frames of sound a chunk
constexpr int kChunks = 10;  // 8000 frames of sound: 1/6 s at 48 kHz, shorter than the video
constexpr size_t kFrameBytes = kWidth * kHeight * 2;

// Frame n is a ramp shifted by 31 * n modulo 256: byte 0 of frame 3 is 93. For the twelve frames
// used here the shifts all differ, so a frame that lands at another frame's offset fails the
// comparison at its first byte.
std::vector<uint8_t> frameBytes(int n)
{
    std::vector<uint8_t> frame(kFrameBytes);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(n) * 31);
    return frame;
}

// A chunk is 800 frames of 2 channels of 3 bytes, 4800 bytes in all. The step of 5 between chunks
// gives the ten chunks different bytes at every position, so two that change places are noticed.
std::vector<uint8_t> audioBytes(int chunk)
{
    std::vector<uint8_t> bytes(kAudioChunk * kChannels * 3);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + static_cast<size_t>(chunk) * 5);
    return bytes;
}

// Atom sizes and the timecode sample are big-endian whatever the host's order. The shifts run 24,
// 16, 8, 0, so 56 becomes 00 00 00 38.
void putBig32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The caller owns the handle and disposes of it. The checks are EXPECT because gtest's ASSERT
// returns without a value and so cannot stand in a function that returns one.
ImageDescriptionHandle videoDescription()
{
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    (**desc).idSize = sizeof(ImageDescription);
    (**desc).cType = '2vuy';
    (**desc).version = 2;
    (**desc).vendor = 'test';
    (**desc).spatialQuality = codecLosslessQuality;
    (**desc).width = kWidth;
    (**desc).height = kHeight;
    (**desc).hRes = (**desc).vRes = 72 << 16;
    (**desc).frameCount = 1;
    (**desc).depth = 24;
    (**desc).clutID = -1;
    // Two fields with detail 14. FFmpeg reports this pair as AV_FIELD_BT, and the reader test gets
    // the same two numbers back.
    FieldInfoImageDescriptionExtension2 fiel{2, 14};
    // Four fractions: a clean width of 60/1 out of the 64 encoded, a height of 48/1, and both
    // offsets 0/1, which leaves the clean area centred.
    CleanApertureImageDescriptionExtension clap{60, 1, 48, 1, 0, 1, 0, 1};
    // Not square on purpose: FFmpeg must return 40:33 as the sample aspect ratio, which a dropped
    // extension could not give.
    PixelAspectRatioImageDescriptionExtension pasp{40, 33};
    // After the type come primaries 6, transfer function 1 and matrix 6; the reader test checks
    // the first and the last.
    NCLCColorInfoImageDescriptionExtension nclc{'nclc', 6, 1, 6};
    EXPECT_EQ(
        noErr, ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription, 'fiel', sizeof fiel, &fiel));
    EXPECT_EQ(
        noErr, ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription, 'clap', sizeof clap, &clap));
    EXPECT_EQ(
        noErr, ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription, 'pasp', sizeof pasp, &pasp));
    EXPECT_EQ(
        noErr, ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription, 'nclc', sizeof nclc, &nclc));
    return desc;
}

// The capture program's file: header, media data from two writer threads, then the movie.
class BuiltMovie : public ::testing::Test {
protected:
    // Leaves three things for a test to use: a fork open for writing with the 56-byte header in
    // it, a data reference to that file, and an empty movie. The fork stays open so that the
    // writer threads can share it; a test closes it before it calls finish().
    void SetUp() override
    {
        // The seed file serves to find the folder: its parent path is where the movie goes.
        std::string seed = TestMovies::writeFile("seed", {});
        std::string folder = std::filesystem::path(seed).parent_path();
        ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &m_folder, nullptr));
        // File Manager names are UTF-16 with an explicit length, here 9 and no terminator. The
        // name must agree with the "/built.mov" in m_path, by which FFmpeg and the reader open the
        // file.
        const UniChar name[] = {'b', 'u', 'i', 'l', 't', '.', 'm', 'o', 'v'};
        FSRef file;
        OSErr created = FSCreateFileUnicode(&m_folder, 9, name, 0, nullptr, &file, nullptr);
        if (created == dupFNErr) {  // a movie of that name is replaced
            ASSERT_EQ(noErr, FSMakeFSRefUnicode(&m_folder, 9, name, 0, &file));
            ASSERT_EQ(noErr, FSDeleteObject(&file));
            created = FSCreateFileUnicode(&m_folder, 9, name, 0, nullptr, &file, nullptr);
        }
        ASSERT_EQ(noErr, created);
        m_file = file;
        m_path = folder + "/built.mov";
        ASSERT_EQ(noErr, FSOpenFork(&m_file, 0, nullptr, fsWrPerm, &m_fork));
        // Layout: 'ftyp' in bytes 0 to 31, an empty 'wide' atom of 8 bytes at 32, and the 'mdat'
        // header at 40. Fields not set below stay zero.
        uint8_t header[56] = {};
        putBig32(header, 32);
        memcpy(header + 4, "ftypqt  ", 8);
        putBig32(header + 12, 0x20050300);
        memcpy(header + 16, "qt  ", 4);
        putBig32(header + 32, 8);
        memcpy(header + 36, "wide", 4);
        // A size of 1 says that the real size is the 64-bit number after the type, at bytes 48 to
        // 55. This makes the 'mdat' header 16 bytes long and puts the first media byte at 56.
        putBig32(header + 40, 1);
        memcpy(header + 44, "mdat", 4);
        // The low byte of the 64-bit size: an 'mdat' of 16 bytes, header alone, is well formed
        // while there is no media. finish() overwrites the field.
        header[55] = 16;
        ASSERT_EQ(noErr, FSWriteFork(m_fork, fsFromStart, 0, sizeof header, header, nullptr));
        // The first offset reserve() hands out is the byte after the header.
        m_dataOffset = sizeof header;
        // Every media the fixture's tests create in m_movie uses this one reference, which is also
        // the one finish() flattens for; a media with its data elsewhere would be refused there.
        ASSERT_EQ(noErr, QTNewDataReferenceFromFSRef(&m_file, 0, &m_dataRef, &m_dataRefType));
        m_movie = NewMovie(0);
    }

    // Releases what SetUp made apart from the fork, whose closing belongs to the test bodies and
    // finish().
    void TearDown() override
    {
        DisposeMovie(m_movie);
        DisposeHandle(m_dataRef);
    }

    // Hands out byte ranges that do not overlap. The lock covers the arithmetic alone, so the
    // writes themselves can run at the same time. From 56, a frame of 6144 bytes moves the next
    // offset to 6200, and a sound chunk after it to 11000. How the two kinds interleave varies
    // from run to run.
    int64_t reserve(size_t bytes)
    {
        std::lock_guard<std::mutex> guard(m_offsetLock);
        int64_t offset = m_dataOffset;
        m_dataOffset += static_cast<int64_t>(bytes);
        return offset;
    }

    // Frames and sound chunks written by their own threads at the offsets they reserve; the references kept.
    void writeMedia(
        QTMutableSampleTableRef table, QTSampleDescriptionID descriptionId, std::vector<SampleReference64Record>& audio)
    {
        // The table belongs to this thread and the audio vector to the other; what they share is
        // the fork and the offset counter. An ASSERT that fails in here ends this lambda, not the
        // test, which is why the caller counts the samples in the table afterwards.
        std::thread video([&] {
            for (int n = 0; n < kVideoFrames; ++n) {
                std::vector<uint8_t> frame = frameBytes(n);
                int64_t offset = reserve(frame.size());
                ByteCount written = 0;
                // The position is absolute (fsFromStart), so neither thread depends on where the
                // other left the fork's mark.
                ASSERT_EQ(noErr, FSWriteFork(m_fork, fsFromStart, offset, frame.size(), frame.data(), &written));
                ASSERT_EQ(frame.size(), written);
                // The reference goes in after the bytes are written: one sample lasting 100 units,
                // with no display offset. Twelve of them make 1200 units at a scale of 3000, or
                // 0.4 s.
                ASSERT_EQ(noErr,
                    QTSampleTableAddSampleReferences(
                        table, offset, frame.size(), 100, 0, 1, 0, descriptionId, nullptr));
            }
        });
        std::thread sound([&] {
            for (int n = 0; n < kChunks; ++n) {
                std::vector<uint8_t> chunk = audioBytes(n);
                int64_t offset = reserve(chunk.size());
                ASSERT_EQ(noErr, FSWriteFork(m_fork, fsFromStart, offset, chunk.size(), chunk.data(), nullptr));
                SampleReference64Record ref{};
                // The record holds the 64-bit offset as two halves, the high one signed and the
                // low one unsigned.
                ref.dataOffset.hi = static_cast<int32_t>(offset >> 32);
                ref.dataOffset.lo = static_cast<uint32_t>(offset);
                ref.dataSize = static_cast<uint32_t>(chunk.size());
                // A sample is one frame of sound lasting one unit at the media's scale of 48000.
                // The record describes 800 of them in 4800 bytes, 6 bytes each.
                ref.durationPerSample = 1;
                ref.numberOfSamples = kAudioChunk;
                audio.push_back(ref);
            }
        });
        // Both threads must end before this returns: they hold references to its parameters, and
        // the caller goes on to read the table and the vector.
        video.join();
        sound.join();
    }

    // Turns the filled sample table into a track. It also sets the movie's time scale, so it comes
    // before addSound and addTimecode, whose track durations are counted in that scale.
    Track addVideo(QTMutableSampleTableRef table)
    {
        Track track = NewMovieTrack(m_movie, Long2Fix(kWidth), Long2Fix(kHeight), kNoVolume);
        // With movie and media both at 3000 units a second, a media duration can be used as a
        // track duration without conversion.
        SetMovieTimeScale(m_movie, kVideoScale);
        Media media = NewTrackMedia(track, VideoMediaType, kVideoScale, m_dataRef, m_dataRefType);
        EXPECT_EQ(noErr, BeginMediaEdits(media));
        // Takes the whole table, from sample 1 (samples count from 1) to its last. The bytes are
        // already in the file, so this adds references and copies no media.
        EXPECT_EQ(noErr, AddSampleTableToMedia(media, table, 1, QTSampleTableGetNumberOfSamples(table), nullptr));
        EXPECT_EQ(noErr, EndMediaEdits(media));
        EXPECT_EQ(noErr, ExtendMediaDecodeDurationToDisplayEndTime(media, nullptr));
        // The display duration is 64-bit and is narrowed to the TimeValue this call takes; 1200
        // units fit easily.
        EXPECT_EQ(
            noErr, InsertMediaIntoTrack(track, 0, 0, static_cast<TimeValue>(GetMediaDisplayDuration(media)), fixed1));
        Fixed size[2] = {Long2Fix(kWidth), Long2Fix(kHeight)};
        // All three dimensions are set to the full 64 by 48, as Fixed numbers, although the
        // description's clean aperture is 60 wide.
        for (QTPropertyID id : {'cadi', 'prdi', 'endi'})
            EXPECT_EQ(noErr, QTSetTrackProperty(track, kQTPropertyClass_VisualTrack, id, sizeof size, size));
        return track;
    }

    // Describes the chunks as packed 24-bit PCM and adds them as references in the vector's order.
    // That is playing order whatever the offsets are, because a single thread filled the vector.
    Track addSound(std::vector<SampleReference64Record>& audio)
    {
        AudioStreamBasicDescription asbd{};
        asbd.mSampleRate = 48000;
        asbd.mFormatID = 'lpcm';
        asbd.mFormatFlags = 1 << 2 | 1 << 3;  // signed integer, packed, little-endian
        asbd.mChannelsPerFrame = kChannels;
        asbd.mBitsPerChannel = 24;
        // Uncompressed sound has one frame to a packet, so both sizes are 3 * 2 = 6 bytes, the
        // same 6 that the references imply.
        asbd.mBytesPerFrame = asbd.mBytesPerPacket = 3 * kChannels;
        asbd.mFramesPerPacket = 1;
        SoundDescriptionHandle desc = nullptr;
        EXPECT_EQ(noErr,
            QTSoundDescriptionCreate(&asbd, nullptr, 0, nullptr, 0, kQTSoundDescriptionKind_Movie_AnyVersion, &desc));
        Track track = NewMovieTrack(m_movie, 0, 0, kFullVolume);
        // At a scale of 48000 one sample is one unit, so ten chunks give a media duration of 8000.
        Media media = NewTrackMedia(track, SoundMediaType, 48000, m_dataRef, m_dataRefType);
        EXPECT_EQ(noErr,
            AddMediaSampleReferences64(media, reinterpret_cast<SampleDescriptionHandle>(desc),
                static_cast<long>(audio.size()), audio.data(), nullptr));
        EXPECT_EQ(noErr, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1));
        DisposeHandle(reinterpret_cast<Handle>(desc));
        return track;
    }

    // The timecode of the first frame, 01:00:00;02 at 29.97 drop-frame, as the one sample over the video's length.
    Track addTimecode(Track video)
    {
        Track track = NewMovieTrack(m_movie, Long2Fix(kWidth), Long2Fix(20), kNoVolume);
        SetTrackEnabled(track, true);
        // The scale equals the movie's, so the video's track duration can be given below as this
        // sample's duration unchanged.
        Media media = NewTrackMedia(track, TimeCodeMediaType, kVideoScale, m_dataRef, m_dataRefType);
        auto desc = reinterpret_cast<TimeCodeDescriptionHandle>(NewHandleClear(sizeof(TimeCodeDescription)));
        (**desc).descSize = sizeof(TimeCodeDescription);
        (**desc).dataFormat = TimeCodeMediaType;
        (**desc).timeCodeDef = TimeCodeDef{tcDropFrame, 2997, 100, 30, 0};
        TimeCodeRecord record{};
        record.t = TimeCodeTime{1, 0, 0, 2};
        long frameNumber = 0;
        // The sample stores a frame count, not hours and minutes. One hour of drop-frame is 107892
        // frames, so 01:00:00;02 is 107894.
        EXPECT_EQ(noErr, TCTimeCodeToFrameNumber(GetMediaHandler(media), &(**desc).timeCodeDef, &record, &frameNumber));
        uint8_t sample[4];
        // 107894 is written as 00 01 A5 76.
        putBig32(sample, static_cast<uint32_t>(frameNumber));
        EXPECT_EQ(noErr, BeginMediaEdits(media));
        // Unlike the video and sound, these bytes are handed over to be written into the movie's
        // file, so the test has closed its own fork by now.
        EXPECT_EQ(noErr,
            AddMediaSample2(media, sample, sizeof sample, GetTrackDuration(video), 0,
                reinterpret_cast<SampleDescriptionHandle>(desc), 1, 0, nullptr));
        EXPECT_EQ(noErr, EndMediaEdits(media));
        EXPECT_EQ(noErr, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1));
        // The reference runs from the video to the timecode track. It ties the two together, and
        // lets FFmpeg show the timecode in the video stream's metadata.
        EXPECT_EQ(noErr, AddTrackReference(video, track, TimeCodeMediaType, nullptr));
        DisposeHandle(reinterpret_cast<Handle>(desc));
        return track;
    }

    // Appends the movie atom after the media data and sets the 'mdat' size.
    void finish()
    {
        // Starts empty; the flattened movie is put into it and its size is read back afterwards.
        Handle moov = NewHandle(0);
        ASSERT_EQ(noErr, PutMovieForDataRefIntoHandle(m_movie, m_dataRef, m_dataRefType, moov));
        // Opens the file anew into m_fork, so the test must have closed the fork that SetUp
        // opened.
        ASSERT_EQ(noErr, FSOpenFork(&m_file, 0, nullptr, fsWrPerm, &m_fork));
        SInt64 size = 0;
        // The length is taken now, when all media is in and the movie atom is not: it is both
        // where 'moov' goes and where 'mdat' ends.
        ASSERT_EQ(noErr, FSGetForkSize(m_fork, &size));
        ASSERT_EQ(
            noErr, FSWriteFork(m_fork, fsFromStart, size, static_cast<ByteCount>(GetHandleSize(moov)), *moov, nullptr));
        uint8_t mdatSize[8] = {};
        // The 'mdat' atom starts at 40, so its size is the old length less 40: a file of 56 +
        // 73728 + 48000 = 121784 bytes gives 121744. Only the low half is filled in, which holds
        // while the atom stays under 4 GiB.
        putBig32(mdatSize + 4, static_cast<uint32_t>(size - 40));
        // Byte 48 is the 64-bit size field, after the atom's 32-bit size and its type.
        ASSERT_EQ(noErr, FSWriteFork(m_fork, fsFromStart, 48, sizeof mdatSize, mdatSize, nullptr));
        ASSERT_EQ(noErr, FSCloseFork(m_fork));
        DisposeHandle(moov);
    }

    FSRef m_folder{}, m_file{};
    std::string m_path;
    // Open from SetUp until the test closes it, then reused by finish().
    FSIORefNum m_fork = 0;
    // Guards m_dataOffset and nothing else.
    std::mutex m_offsetLock;
    // The next unreserved byte of the file. Bytes added through AddMediaSample2 do not move it.
    int64_t m_dataOffset = 0;
    Handle m_dataRef = nullptr;
    OSType m_dataRefType = 0;
    Movie m_movie = nullptr;
};

// Runs the writer's whole sequence, then checks the file through a reader that shares none of the
// code that wrote it. The order matters: the writers fill the table and vector, the fork is
// closed, the video is cut before the timecode takes its length, and finish() comes last.
TEST_F(BuiltMovie, FFmpegReadsEveryTrackItsSamplesAndTheTimecode)
{
    QTMutableSampleTableRef table = nullptr;
    ASSERT_EQ(noErr, QTSampleTableCreateMutable(nullptr, kVideoScale, nullptr, &table));
    ImageDescriptionHandle desc = videoDescription();
    QTSampleDescriptionID descriptionId = 0;
    ASSERT_EQ(noErr,
        QTSampleTableAddSampleDescription(table, reinterpret_cast<SampleDescriptionHandle>(desc), 0, &descriptionId));
    std::vector<SampleReference64Record> audio;
    writeMedia(table, descriptionId, audio);
    // Catches a video thread that stopped early on a failed check.
    ASSERT_EQ(kVideoFrames, QTSampleTableGetNumberOfSamples(table));
    // addTimecode adds its data through the movie, and finish() opens the file itself; both come
    // after the writers' fork is closed.
    ASSERT_EQ(noErr, FSCloseFork(m_fork));

    Track video = addVideo(table);
    Track soundTrack = addSound(audio);
    // The sound is shorter: the video loses its end so that both end together, as the writer aligns them.
    TimeValue soundEnd = GetTrackDuration(soundTrack) * kVideoScale / 48000;
    ASSERT_EQ(noErr, DeleteTrackSegment(video, soundEnd, GetTrackDuration(video) - soundEnd));
    EXPECT_EQ(soundEnd, GetTrackDuration(video));
    // Comes after the cut, because the timecode sample takes its duration from the video track as
    // it is now.
    addTimecode(video);
    finish();
    QTSampleTableRelease(table);
    DisposeHandle(reinterpret_cast<Handle>(desc));

    AVFormatContext* opened = nullptr;
    ASSERT_EQ(0, avformat_open_input(&opened, m_path.c_str(), nullptr, nullptr));
    // Takes ownership once the open has succeeded; from here a failed ASSERT still closes the
    // file.
    std::unique_ptr<AVFormatContext, QuickTimeLayer::FormatCloser> context(opened);
    ASSERT_GE(avformat_find_stream_info(opened, nullptr), 0);
    ASSERT_EQ(3u, opened->nb_streams);
    // The streams stand in the order in which the tracks were created: video, sound, timecode.
    const AVStream* v = opened->streams[0];
    const AVStream* a = opened->streams[1];
    const AVStream* tc = opened->streams[2];
    EXPECT_EQ(AVMEDIA_TYPE_VIDEO, v->codecpar->codec_type);
    EXPECT_EQ(kWidth, v->codecpar->width);
    EXPECT_EQ(kHeight, v->codecpar->height);
    EXPECT_EQ(AV_FIELD_BT, v->codecpar->field_order);
    EXPECT_EQ(40, v->sample_aspect_ratio.num);
    EXPECT_EQ(33, v->sample_aspect_ratio.den);
    // The codec follows from the sound description: 24 bits, signed, and little-endian because no
    // big-endian flag was set.
    EXPECT_EQ(AV_CODEC_ID_PCM_S24LE, a->codecpar->codec_id);
    EXPECT_EQ(kChannels, a->codecpar->ch_layout.nb_channels);
    EXPECT_EQ(48000, a->codecpar->sample_rate);
    EXPECT_EQ(AVMEDIA_TYPE_DATA, tc->codecpar->codec_type);
    // Looked up on the video stream, not on the timecode's own, so this also proves the track
    // reference.
    const AVDictionaryEntry* timecode = av_dict_get(v->metadata, "timecode", nullptr, 0);
    ASSERT_NE(nullptr, timecode);
    EXPECT_STREQ("01:00:00;02", timecode->value);

    // Every frame and every sound byte as written, in order.
    std::vector<std::vector<uint8_t>> frames;
    // Sound is compared as one run of bytes, since FFmpeg may cut its packets at other places than
    // the chunks.
    std::vector<uint8_t> sound, expectedSound;
    std::unique_ptr<AVPacket, QuickTimeLayer::PacketFreer> packet(av_packet_alloc());
    // Reads until an error or the end of the file. Packets of the timecode stream fall through
    // both branches.
    while (av_read_frame(opened, packet.get()) >= 0) {
        if (packet->stream_index == 0)
            frames.emplace_back(packet->data, packet->data + packet->size);
        else if (packet->stream_index == 1)
            sound.insert(sound.end(), packet->data, packet->data + packet->size);
        // The packet is reused, so its data is let go of before the next read; the bytes have been
        // copied by then.
        av_packet_unref(packet.get());
    }
    // Rebuilds the ten chunks in playing order, 48000 bytes, although in the file they lie between
    // the frames.
    for (int n = 0; n < kChunks; ++n) {
        std::vector<uint8_t> chunk = audioBytes(n);
        expectedSound.insert(expectedSound.end(), chunk.begin(), chunk.end());
    }
    int playedFrames = soundEnd / 100;
    ASSERT_GE(frames.size(), static_cast<size_t>(playedFrames));
    for (int n = 0; n < playedFrames; ++n)
        EXPECT_EQ(frameBytes(n), frames[static_cast<size_t>(n)]) << "frame " << n;
    EXPECT_EQ(expectedSound, sound);
}

// The same file made the other way: the movie writes its own sample data, and the library's reader
// opens the result by path. The description's extensions must survive both flattening and reading.
TEST_F(BuiltMovie, OurOwnReaderReadsTheFlattenedMovie)
{
    ImageDescriptionHandle desc = videoDescription();
    Track track = NewMovieTrack(m_movie, Long2Fix(kWidth), Long2Fix(kHeight), kNoVolume);
    Media media = NewTrackMedia(track, VideoMediaType, kVideoScale, m_dataRef, m_dataRefType);
    // AddMediaSample2 writes to the file below, so the fixture's fork is closed first; finish()
    // needs it closed too.
    ASSERT_EQ(noErr, FSCloseFork(m_fork));
    for (int n = 0; n < 3; ++n) {
        std::vector<uint8_t> frame = frameBytes(n);
        ASSERT_EQ(noErr,
            AddMediaSample2(media, frame.data(), frame.size(), 100, 0, reinterpret_cast<SampleDescriptionHandle>(desc),
                1, 0, nullptr));
    }
    ASSERT_EQ(noErr, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1));
    finish();
    DisposeHandle(reinterpret_cast<Handle>(desc));

    CFStringRef path = CFStringCreateWithCString(nullptr, m_path.c_str(), kCFStringEncodingUTF8);
    // Only the path is given, so the reader depends on the 'moov' that finish() appended.
    QTNewMoviePropertyElement properties[]
        = {{kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringPosixPath, sizeof path, &path, 0}};
    Movie read = nullptr;
    ASSERT_EQ(noErr, NewMovieFromProperties(1, properties, 0, nullptr, &read));
    CFRelease(path);
    // Tracks, like sample descriptions, count from 1.
    Media readMedia = GetTrackMedia(GetMovieIndTrack(read, 1));
    EXPECT_EQ(3, GetMediaSampleCount(readMedia));
    Handle readDesc = NewHandle(0);
    GetMediaSampleDescription(readMedia, 1, readDesc);
    FieldInfoImageDescriptionExtension2 fiel{};
    EXPECT_EQ(noErr,
        ICMImageDescriptionGetProperty(reinterpret_cast<ImageDescriptionHandle>(readDesc),
            kQTPropertyClass_ImageDescription, 'fiel', sizeof fiel, &fiel, nullptr));
    EXPECT_EQ(2, fiel.fields);
    EXPECT_EQ(14, fiel.detail);
    NCLCColorInfoImageDescriptionExtension nclc{};
    EXPECT_EQ(noErr,
        ICMImageDescriptionGetProperty(reinterpret_cast<ImageDescriptionHandle>(readDesc),
            kQTPropertyClass_ImageDescription, 'nclc', sizeof nclc, &nclc, nullptr));
    EXPECT_EQ(6, nclc.primaries);
    EXPECT_EQ(6, nclc.matrix);
    DisposeHandle(readDesc);
    DisposeMovie(read);
}

// The first half passes one bad argument at a time and checks that nothing was added; the second
// adds a good sample and tries to flatten the movie for a different file.
TEST_F(BuiltMovie, BadSamplesAndForeignDataAreRefused)
{
    Track track = NewMovieTrack(m_movie, Long2Fix(kWidth), Long2Fix(kHeight), kNoVolume);
    Media media = NewTrackMedia(track, VideoMediaType, kVideoScale, m_dataRef, m_dataRefType);
    ImageDescriptionHandle desc = videoDescription();
    auto sd = reinterpret_cast<SampleDescriptionHandle>(desc);
    EXPECT_EQ(paramErr, AddMediaSampleReference(media, 56, 100, 100, sd, 0, 0, nullptr));  // no samples
    EXPECT_EQ(paramErr, AddMediaSampleReference(media, 56, 100, 100, sd, 3, 0, nullptr));  // 100 bytes over 3 samples
    // No sample can begin before the start of the file.
    EXPECT_EQ(paramErr, AddMediaSampleReference(media, -1, 100, 100, sd, 1, 0, nullptr));
    // Eight bytes cannot hold an ImageDescription, whatever its size field says.
    Handle tooShort = NewHandleClear(8);
    EXPECT_EQ(badImageDescription,
        AddMediaSampleReference(
            media, 56, 100, 100, reinterpret_cast<SampleDescriptionHandle>(tooShort), 1, 0, nullptr));
    (**desc).idSize = 100000;  // says more than the handle holds
    EXPECT_EQ(badImageDescription, AddMediaSampleReference(media, 56, 100, 100, sd, 1, 0, nullptr));
    // A refused call must leave the media as it was, not half changed.
    EXPECT_EQ(0, GetMediaSampleCount(media));
    EXPECT_EQ(paramErr, InsertMediaIntoTrack(track, 0, 0, 100, fixed1));  // beyond the media
    // The track is still empty, so even one unit lies beyond its end.
    EXPECT_EQ(paramErr, DeleteTrackSegment(track, 0, 1));

    // A media whose data lies in another file cannot be put into this one.
    Handle otherRef = nullptr;
    OSType otherType = 0;
    CFStringRef other = CFStringCreateWithCString(nullptr, (m_path + ".other").c_str(), kCFStringEncodingUTF8);
    ASSERT_EQ(noErr, QTNewDataReferenceFromFullPathCFString(other, kQTPOSIXPathStyle, 0, &otherRef, &otherType));
    (**desc).idSize = sizeof(ImageDescription);
    // With its size put right the same description is accepted. The sample is needed here: it
    // gives the movie data in m_dataRef's file for the next call to object to. Its 100 bytes from
    // offset 56 were never written, and adding a reference does not require them.
    ASSERT_EQ(noErr, AddMediaSampleReference(media, 56, 100, 100, sd, 1, 0, nullptr));
    Handle moov = NewHandle(0);
    EXPECT_EQ(invalidDataRef, PutMovieForDataRefIntoHandle(m_movie, otherRef, otherType, moov));
    EXPECT_EQ(noErr, FSCloseFork(m_fork));
    // The first close gave the reference number up, so a second one must not find a fork under it.
    EXPECT_EQ(rfNumErr, FSCloseFork(m_fork));
    CFRelease(other);
    DisposeHandle(otherRef);
    DisposeHandle(moov);
    DisposeHandle(tooShort);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// A full disk, from the test seam: space set aside before the disk fills is still there to write into; past it
// writes, allocations and a longer fork answer dskFulErr. Shortening the fork gives the space back.
TEST(FileManager, SpaceSetAsideOutlastsAFullDisk)
{
    std::string path = TestMovies::writeFile("full-disk", {});
    FSRef file;
    FSIORefNum fork = 0;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr));
    ASSERT_EQ(noErr, FSOpenFork(&file, 0, nullptr, fsWrPerm, &fork));
    // The limit is 4096 bytes, and the offsets below are chosen to fall just under, on or past it.
    HL40SetFileSpaceLimit(4096);
    UInt64 allocated = 0;
    // Sets aside bytes 1000 to 3999, 3000 in all, which stays under the limit.
    EXPECT_EQ(noErr, FSAllocateFork(fork, kFSAllocDefaultFlags, fsFromStart, 1000, 3000, &allocated));
    EXPECT_EQ(3000u, allocated);
    SInt64 size = -1;
    ASSERT_EQ(noErr, FSGetForkSize(fork, &size));
    EXPECT_EQ(0, size);  // space set aside leaves the length alone
    std::vector<uint8_t> bytes(4000, 7);
    // Ends at 4000, the end of the space set aside.
    EXPECT_EQ(noErr, FSWriteFork(fork, fsFromStart, 0, bytes.size(), bytes.data(), nullptr));
    // 4000 + 97 = 4097, one byte past the limit.
    EXPECT_EQ(dskFulErr, FSWriteFork(fork, fsFromStart, 4000, 97, bytes.data(), nullptr));
    // Would reach 4100. The count must come back as 0 and not keep the 3000 from the first call.
    EXPECT_EQ(dskFulErr, FSAllocateFork(fork, kFSAllocDefaultFlags, fsFromStart, 4000, 100, &allocated));
    EXPECT_EQ(0u, allocated);
    EXPECT_EQ(dskFulErr, FSSetForkSize(fork, fsFromStart, 5000));
    // 4000 + 96 ends exactly on the limit and succeeds, which also shows that the refused calls
    // used nothing up.
    EXPECT_EQ(noErr, FSWriteFork(fork, fsFromStart, 4000, 96, bytes.data(), nullptr));
    // Lifts the limit, which is set for no particular fork and would otherwise still hold for
    // whatever runs next.
    HL40SetFileSpaceLimit(-1);
    EXPECT_EQ(noErr, FSSetForkSize(fork, fsFromStart, 10));
    ASSERT_EQ(noErr, FSGetForkSize(fork, &size));
    EXPECT_EQ(10, size);
    // A length that no signed 64-bit offset can reach is a bad parameter, not a full disk.
    EXPECT_EQ(paramErr, FSAllocateFork(fork, kFSAllocDefaultFlags, fsFromStart, 1, UINT64_MAX, nullptr));
    EXPECT_EQ(noErr, FSCloseFork(fork));
}

// Writes kept out of the cache (a recording's) lose nothing: well past the distance behind which their pages are let
// go of, every byte reads back as written, the pieces given in any order.
TEST(FileManager, WritesKeptOutOfTheCacheReadBackWhole)
{
    std::string path = TestMovies::writeFile("no-cache", {});
    FSRef file;
    FSIORefNum fork = 0;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr));
    // Read and write permission, because the same fork reads the pieces back.
    ASSERT_EQ(noErr, FSOpenFork(&file, 0, nullptr, fsRdWrPerm, &fork));
    // Twelve pieces of 4 MiB, 48 MiB in all.
    constexpr size_t kPiece = 4 << 20, kPieces = 12;
    std::vector<uint8_t> piece(kPiece);
    // The position mode and the cache flag share one argument.
    const UInt16 mode = UInt16(fsFromStart) | UInt16(noCacheMask);
    // Pieces 0 and 1 change places, as do 10 and 11, so a write lands beyond the end of the file
    // and the gap is filled afterwards, both at the start and late in the run.
    for (size_t i : {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10}) {
        // Marks one byte in every 4096 and leaves the others zero. The mark mixes piece and
        // position: piece 1 at byte 4096 holds 31 + 1 = 32.
        for (size_t b = 0; b < kPiece; b += 4096)
            piece[b] = uint8_t(i * 31 + b / 4096);
        ASSERT_EQ(noErr, FSWriteFork(fork, mode, SInt64(i * kPiece), kPiece, piece.data(), nullptr));
    }
    std::vector<uint8_t> back(kPiece);
    for (size_t i = 0; i < kPieces; i++) {
        ASSERT_EQ(noErr, FSReadFork(fork, fsFromStart, SInt64(i * kPiece), kPiece, back.data(), nullptr));
        // Looks at the marked bytes, which is enough to notice a missing or misplaced stretch of
        // 4096.
        for (size_t b = 0; b < kPiece; b += 4096)
            ASSERT_EQ(back[b], uint8_t(i * 31 + b / 4096)) << "piece " << i << " byte " << b;
    }
    EXPECT_EQ(noErr, FSCloseFork(fork));
}

// The movie runs at 1000 units a second and the media at 48000, so every length here also checks
// the conversion between the two scales.
TEST(TrackEdits, SegmentsInsertedAndDeletedGiveTheTrackItsLength)
{
    Movie movie = NewMovie(0);
    SetMovieTimeScale(movie, 1000);
    Track track = NewMovieTrack(movie, 0, 0, kFullVolume);
    // No data reference: the edits deal in durations and never read the sound.
    Media media = NewTrackMedia(track, SoundMediaType, 48000, nullptr, 0);
    Handle desc = NewHandleClear(sizeof(SoundDescription));
    (*reinterpret_cast<SoundDescriptionHandle>(desc))->descSize = sizeof(SoundDescription);
    // One second of sound: 48000 samples of 6 bytes, each lasting one unit.
    ASSERT_EQ(noErr,
        AddMediaSampleReference(
            media, 0, 48000 * 6, 1, reinterpret_cast<SampleDescriptionHandle>(desc), 48000, 0, nullptr));
    ASSERT_EQ(48000, GetMediaDuration(media));
    ASSERT_EQ(noErr, InsertMediaIntoTrack(track, 0, 0, 48000, fixed1));
    EXPECT_EQ(1000, GetTrackDuration(track));
    ASSERT_EQ(noErr, DeleteTrackSegment(track, 900, 100));  // the end
    // Removes 100 to 300. What followed moves up to close the gap, so 900 becomes 700, not a track
    // of 900 with a hole in it.
    ASSERT_EQ(noErr, DeleteTrackSegment(track, 100, 200));  // the middle
    EXPECT_EQ(700, GetTrackDuration(track));
    EXPECT_EQ(700, GetMovieDuration(movie));
    // A start of -1 appends. 4800 media units are 0.1 s, or 100 movie units, taking 700 to 800.
    ASSERT_EQ(noErr, InsertMediaIntoTrack(track, -1, 0, 4800, fixed1));  // at the end
    EXPECT_EQ(800, GetTrackDuration(track));
    // 700 + 101 = 801, one unit more than the track has.
    EXPECT_EQ(paramErr, DeleteTrackSegment(track, 700, 101));  // beyond the end
    DisposeHandle(desc);
    DisposeMovie(movie);
}

// A time and the frame number it must equal, under the given flags and frames a second.
struct TimeCodeCase {
    int32_t flags;
    uint8_t fps;
    TimeCodeTime time;
    long frame;
};

TEST(TimeCodes, FrameNumbersAndTimesConvertBothWays)
{
    // Drop-frame skips numbers, not frames: two at 30 a second, four at 60, at each minute not
    // divisible by ten. Ten minutes are 18000 - 9 * 2 = 17982 frames, and an hour is 108000 - 54 *
    // 2 = 107892. In the last case the sign is a flag in the minutes.
    const TimeCodeCase cases[] = {
        {0, 25, {1, 0, 0, 0}, 90000},
        {0, 30, {0, 1, 0, 0}, 1800},
        {tcDropFrame, 30, {0, 0, 59, 29}, 1799},
        {tcDropFrame, 30, {0, 1, 0, 2}, 1800},  // ;00 and ;01 of minute 1 do not exist
        {tcDropFrame, 30, {0, 10, 0, 0}, 17982},  // every tenth minute keeps them
        {tcDropFrame, 30, {1, 0, 0, 0}, 107892},
        {tcDropFrame, 60, {0, 1, 0, 4}, 3600},
        {tcNegTimesOK, 30, {0, tctNegFlag | 1, 0, 0}, -1800},
    };
    for (const TimeCodeCase& c : cases) {
        // Scale and frame duration are the same in every case; the expected numbers follow from
        // the frames a second alone.
        TimeCodeDef def{c.flags, 3000, 100, c.fps, 0};
        TimeCodeRecord record{};
        record.t = c.time;
        long frame = 0;
        EXPECT_EQ(noErr, TCTimeCodeToFrameNumber(nullptr, &def, &record, &frame));
        EXPECT_EQ(c.frame, frame);
        TimeCodeRecord back{};
        // Starts from the table's number, not from the result above, so that two errors cannot
        // cancel out.
        EXPECT_EQ(noErr, TCFrameNumberToTimeCode(nullptr, c.frame, &def, &back));
        EXPECT_EQ(0, memcmp(&c.time, &back.t, sizeof back.t)) << c.frame;
    }
    // Every drop-frame number of an hour goes to a time and back to itself.
    TimeCodeDef dropFrame{tcDropFrame, 2997, 100, 30, 0};
    // A step of 7 keeps the loop short and, sharing no factor with 30, still falls on every frame
    // position within a second.
    for (long n = 0; n < 107892; n += 7) {
        TimeCodeRecord record{};
        long back = -1;
        ASSERT_EQ(noErr, TCFrameNumberToTimeCode(nullptr, n, &dropFrame, &record));
        ASSERT_EQ(noErr, TCTimeCodeToFrameNumber(nullptr, &dropFrame, &record, &back));
        ASSERT_EQ(n, back);
    }
    TimeCodeRecord skipped{};
    // Minute 1 begins at ;02 in drop-frame, so ;00 names no frame and is an error, not rounded to
    // a neighbour.
    skipped.t = TimeCodeTime{0, 1, 0, 0};
    long frame;
    EXPECT_EQ(TimeCodeMediaHandlerFrameError, TCTimeCodeToFrameNumber(nullptr, &dropFrame, &skipped, &frame));
    // Frames in a second run from 0 to 29.
    skipped.t = TimeCodeTime{0, 0, 0, 30};
    EXPECT_EQ(TimeCodeMediaHandlerFrameError, TCTimeCodeToFrameNumber(nullptr, &dropFrame, &skipped, &frame));
    // Negative numbers need tcNegTimesOK, which this definition lacks.
    EXPECT_EQ(TimeCodeMediaHandlerFrameError, TCFrameNumberToTimeCode(nullptr, -1, &dropFrame, &skipped));
}

}  // namespace
