// Movie audio extraction as the audio reader drives it: every channel of every sound track kept discrete, laid out
// on the box's output channels with the caption channel exchanged, 48 kHz interleaved 32-bit integers aligned
// high, equal sample for sample to what was put into the movie; positioned by time; complete at the end.
#include "TestMovies.h"

#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sound tracks are filled from a generator that depends on channel and time, and what the
// extraction delivers is compared with the same generator, so a lost, shifted or misplaced channel
// shows as a mismatch. A path from makeMovie goes to openMovie, the Movie to beginExtraction, and
// the configured session to extractAll, with expected as the model of the channel exchange. These
// helpers return values, so they check with EXPECT: gtest's ASSERT works just in functions
// returning void. A failed step therefore still hands its result to the caller. Sessions are ended
// before their movie is disposed of.
constexpr uint64_t kFrames = 9600;  // 0.2 s at 48 kHz

// A movie of five pictures and sound tracks of these channel counts; discrete channel c of the movie (counted over
// the tracks in order) carries TestMovies::sample(c, t).
std::string makeMovie(const std::string& name, const std::vector<uint32_t>& tracks)
{
    std::string arguments = "-f lavfi -i testsrc2=size=64x48:rate=25";
    std::string maps = " -map 0:v";
    // Number of the first movie channel in the next track. Tracks of 2, 8 and 6 channels start at
    // 0, 2 and 10, so no two channels of a movie share a generator index.
    uint32_t first = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        std::string raw = TestMovies::writeFile(name + std::to_string(i) + ".raw", TestMovies::samples(tracks[i], kFrames, first));
        arguments += " -f s32le -ar 48000 -ac " + std::to_string(tracks[i]) + " -i " + raw;
        // Input 0 is the picture source, so sound track i is ffmpeg input i + 1. Without explicit
        // maps ffmpeg would pick a single audio stream and drop the other tracks.
        maps += " -map " + std::to_string(i + 1) + ":a";
        first += tracks[i];
    }
    // The tracks store the upper 24 bits of each 32-bit sample, so an exact comparison later
    // relies on generated samples whose low eight bits are zero. At 25 pictures a second, 0.2 s
    // gives the five pictures and matches the 9600 sound frames.
    return TestMovies::make(name, arguments + maps + " -t 0.2 -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s24le");
}

Movie openMovie(const std::string& path)
{
    CFStringRef location = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    // The property value is the string reference itself, passed by address, so the size is that of
    // a pointer and the string must live until the call has returned.
    QTNewMoviePropertyElement property{kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringNativePath,
        sizeof location, &location, 0};
    Movie movie = nullptr;
    EXPECT_EQ(noErr, NewMovieFromProperties(1, &property, 0, nullptr, &movie));
    CFRelease(location);
    return movie;
}

// The reader's set-up: discrete, n output channels with output channel `swapped` exchanged with the last, 48 kHz
// signed integers aligned high.
MovieAudioExtractionRef beginExtraction(Movie movie, uint32_t n, uint32_t swapped)
{
    MovieAudioExtractionRef session = nullptr;
    EXPECT_EQ(noErr, MovieAudioExtractionBegin(movie, 0, &session));
    Boolean discrete = true;
    EXPECT_EQ(noErr, MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Movie,
                         kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete, sizeof discrete, &discrete));
    ByteCount size = 0;
    EXPECT_EQ(noErr, MovieAudioExtractionGetPropertyInfo(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                         kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout, nullptr, &size, nullptr));
    // An AudioChannelLayout has a 12-byte head followed by 20 bytes for each description, which
    // makes 332 bytes for 16 channels. The vector starts zeroed, so the bitmap, channel flags and
    // coordinates that are not set below are 0.
    std::vector<uint8_t> layout(12 + 20 * n);
    auto* l = reinterpret_cast<AudioChannelLayout*>(layout.data());
    l->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    l->mNumberChannelDescriptions = n;
    for (uint32_t i = 0; i < n; ++i)
        l->mChannelDescriptions[i].mChannelLabel = kAudioChannelLabel_Discrete | i;
    // With n = 16 and swapped = 2, description 2 asks for channel 15 and description 15 for
    // channel 2. Passing n - 1 swaps a label with itself and leaves the order straight. Both
    // indices must be below n, since nothing here checks them.
    std::swap(l->mChannelDescriptions[swapped].mChannelLabel, l->mChannelDescriptions[n - 1].mChannelLabel);
    EXPECT_EQ(noErr, MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                         kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout, layout.size(), layout.data()));
    AudioStreamBasicDescription format{};
    // The session's own format is the starting point, so the fields not assigned below, such as
    // the format ID and the frames per packet, stay as the session gave them.
    EXPECT_EQ(noErr, MovieAudioExtractionGetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                         kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription, sizeof format, &format, nullptr));
    format.mSampleRate = 48000;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh;
    format.mBitsPerChannel = 32;
    format.mChannelsPerFrame = n;
    // All channels are interleaved in one buffer, so a frame holds n four-byte samples: 64 bytes
    // for 16 channels. These sizes must follow any change to the channel count or sample width.
    format.mBytesPerFrame = format.mBytesPerPacket = 4 * n;
    EXPECT_EQ(noErr, MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                         kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription, sizeof format, &format));
    return session;
}

// Fills blocks in the NTSC cadence until the extraction completes; returns every frame delivered.
std::vector<int32_t> extractAll(MovieAudioExtractionRef session, uint32_t n, UInt32* lastFlags)
{
    // At 30000/1001 pictures a second a picture lasts 1601.6 sound frames; these five counts add
    // up to 8008, which is exactly five pictures. Of 9600 frames, 1592 are then left for the sixth
    // request of 1602, so a short last block is covered too.
    const uint32_t cadence[] = {1602, 1601, 1602, 1601, 1602};
    std::vector<int32_t> all, block(1602 * n);
    // The bound ends the loop if completion is never reported; the caller finds that out from
    // lastFlags.
    for (int i = 0; i < 100; ++i) {
        // Built anew for each call, because the call overwrites the byte size with what it
        // delivered, while on entry it must state the block's whole capacity.
        AudioBufferList list{1, {{n, static_cast<uint32_t>(block.size() * 4), block.data()}}};
        UInt32 frames = cadence[i % 5], flags = 0;
        EXPECT_EQ(noErr, MovieAudioExtractionFillBuffer(session, &frames, &list, &flags));
        EXPECT_EQ(frames * 4 * n, list.mBuffers[0].mDataByteSize);
        // Only the delivered frames are taken. After a short block the rest of the buffer still
        // holds samples of the previous one.
        all.insert(all.end(), block.begin(), block.begin() + frames * n);
        *lastFlags = flags;
        if (flags & kQTMovieAudioExtractionComplete)
            break;
    }
    return all;
}

// Exchanging two channels is its own inverse, so the mapping that set up the layout also leads
// from an output back to its source. With n = 16 and swapped = 2, output 15 carries source 2 and
// output 2 carries source 15.
int32_t expected(uint32_t outputChannel, uint64_t t, uint32_t n, uint32_t swapped, uint32_t movieChannels)
{
    uint32_t source = outputChannel == n - 1 ? swapped : outputChannel == swapped ? n - 1 : outputChannel;
    // Outputs beyond the movie's channels must be silent: in the stereo movie, sources 2 to 15
    // give 0.
    return source < movieChannels ? TestMovies::sample(source, t) : 0;
}

}  // namespace

TEST(AudioExtraction, ChannelsOfSeveralTracksComeOutDiscreteInTheLayoutSampleForSample)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> tracks;
        uint32_t outputs;
    };
    // The cases cover fewer channels than outputs, channels split over two tracks, all channels in
    // one track, and 16 channels asked for through 8 outputs, where the exchange reaches into the
    // second track and channels 8 to 15 are left out.
    for (const Case& c : {Case{"stereo.mov", {2}, 16}, Case{"two_eights.mov", {8, 8}, 16}, Case{"sixteen.mov", {16}, 16},
             Case{"three_tracks.mov", {2, 8, 6}, 8}}) {
        SCOPED_TRACE(c.name);
        Movie movie = openMovie(makeMovie(c.name, c.tracks));
        ASSERT_NE(nullptr, movie);
        uint32_t movieChannels = 0;
        for (uint32_t channels : c.tracks)
            movieChannels += channels;
        uint32_t swapped = 2;  // the caption track 3
        MovieAudioExtractionRef session = beginExtraction(movie, c.outputs, swapped);
        UInt32 flags = 0;
        std::vector<int32_t> all = extractAll(session, c.outputs, &flags);
        EXPECT_TRUE(flags & kQTMovieAudioExtractionComplete);
        // Checked fatally because the loop below indexes the vector by frame and output and would
        // read past its end if frames were missing.
        ASSERT_EQ(kFrames * c.outputs, all.size());
        // Counting gives one failure for a case instead of up to 153600 separate ones.
        size_t mismatches = 0;
        for (uint64_t t = 0; t < kFrames; ++t)
            for (uint32_t o = 0; o < c.outputs; ++o)
                mismatches += all[t * c.outputs + o] != expected(o, t, c.outputs, swapped, movieChannels);
        EXPECT_EQ(0u, mismatches);
        MovieAudioExtractionEnd(session);
        DisposeMovie(movie);
    }
}

TEST(AudioExtraction, StartsAtTheTimeSetAndRefusesFormatsItCannotMake)
{
    Movie movie = openMovie(makeMovie("two_eights.mov", {8, 8}));
    // Output 15 is already the last, so this set-up exchanges nothing and output o carries movie
    // channel o.
    MovieAudioExtractionRef session = beginExtraction(movie, 16, 15);
    TimeRecord time{};
    time.value.lo = 2 * 1001;  // frame 3 of a 29.97 movie
    time.scale = 30000;
    ASSERT_EQ(noErr, MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Movie,
                         kQTMovieAudioExtractionMoviePropertyID_CurrentTime, sizeof time, &time));
    std::vector<int32_t> block(1602 * 16);
    AudioBufferList list{1, {{16, static_cast<uint32_t>(block.size() * 4), block.data()}}};
    UInt32 frames = 1602, flags = 0;
    ASSERT_EQ(noErr, MovieAudioExtractionFillBuffer(session, &frames, &list, &flags));
    ASSERT_EQ(1602u, frames);
    // The division gives 3203.2 and integer arithmetic cuts it to 3203, so the first frame
    // delivered must be the one at or just before the set time. From there 6397 frames remain,
    // enough for a full block of 1602.
    uint64_t start = 2 * 1001 * 48000 / 30000;
    for (uint32_t o = 0; o < 16; ++o)
        EXPECT_EQ(TestMovies::sample(o, start), block[o]) << o;

    AudioStreamBasicDescription format{};
    MovieAudioExtractionGetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
        kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription, sizeof format, &format, nullptr);
    // Only the sample width changes; the byte sizes of a frame and a packet stay as read back.
    format.mBitsPerChannel = 24;
    EXPECT_EQ(paramErr, MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                            kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription, sizeof format, &format));
    // Eight bytes cannot even hold the 12-byte head of a layout, so the size alone is the reason
    // to refuse it.
    uint8_t shortLayout[8] = {};
    EXPECT_EQ(kQTPropertyBadValueSizeErr, MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                                              kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout, 8, shortLayout));
    // The list claims two buffers while the struct has room for one, so the refusal has to come
    // from the count, before a second entry is looked at.
    AudioBufferList tooMany{2, {{16, 64, block.data()}}};
    EXPECT_EQ(paramErr, MovieAudioExtractionFillBuffer(session, &frames, &tooMany, &flags));
    MovieAudioExtractionEnd(session);

    // The sound description of each track tells its channels, as the player counts them.
    long total = 0;
    // QuickTime numbers tracks from 1. The picture track is skipped by its media type, which
    // leaves 8 + 8 channels for the total.
    for (long i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != SoundMediaType)
            continue;
        // An empty handle is enough, since GetMediaSampleDescription resizes it to fit the
        // description.
        Handle desc = NewHandle(0);
        GetMediaSampleDescription(media, 1, desc);
        AudioStreamBasicDescription asbd{};
        ASSERT_EQ(noErr, QTSoundDescriptionGetProperty(reinterpret_cast<SoundDescriptionHandle>(desc),
                             kQTPropertyClass_SoundDescription, kQTSoundDescriptionPropertyID_AudioStreamBasicDescription,
                             sizeof asbd, &asbd, nullptr));
        total += asbd.mChannelsPerFrame;
        CFStringRef text = nullptr;
        ASSERT_EQ(noErr, QTSoundDescriptionGetProperty(reinterpret_cast<SoundDescriptionHandle>(desc),
                             kQTPropertyClass_SoundDescription, kQTSoundDescriptionPropertyID_UserReadableText,
                             sizeof text, &text, nullptr));
        char readable[128] = {};
        CFStringGetCString(text, readable, sizeof readable, kCFStringEncodingUTF8);
        EXPECT_NE(std::string(readable).find("Hz"), std::string::npos) << readable;
        CFRelease(text);
        DisposeHandle(desc);
    }
    EXPECT_EQ(16, total);
    DisposeMovie(movie);
}

TEST(AudioExtraction, AMovieWithoutSoundHasNoExtraction)
{
    Movie movie = openMovie(TestMovies::make("silent.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 2 -c:v rawvideo -pix_fmt uyvy422"));
    MovieAudioExtractionRef session = nullptr;
    // The session must stay null on this error, which is why nothing is ended here.
    EXPECT_EQ(noSoundTrackInMovieErr, MovieAudioExtractionBegin(movie, 0, &session));
    EXPECT_EQ(nullptr, session);
    DisposeMovie(movie);
}
