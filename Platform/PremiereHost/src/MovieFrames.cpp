// A movie timeline's pictures and sound through the movie toolbox.
#include "MovieFrames.h"

#include "Timeline.h"

#include <QuickTime/QuickTime.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace PremiereHost {

namespace {

// Opens a movie, describes it in the Timeline, and serves its pictures and sound on request.
// picture moves the movie to a frame's time and tasks it; the toolbox then calls imageAvailable,
// which leaves the converted image in m_image for picture to scale. sound reads through an audio
// extraction that seekSound begins when first needed. Public calls hold m_mutex, while
// imageAvailable takes no lock because picture already holds it while waiting for the image.
CFNumberRef number(int32_t value)
{
    return CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
}

// A '2vuy' context of the movie's size, rows aligned to 16 bytes.
QTVisualContextRef makeContext(int32_t width, int32_t height)
{
    const void* keys[] = {kCVPixelBufferPixelFormatTypeKey, kCVPixelBufferWidthKey, kCVPixelBufferHeightKey,
                          kCVPixelBufferBytesPerRowAlignmentKey};
    const void* values[] = {number(int32_t(kCVPixelFormatType_422YpCbCr8)), number(width), number(height), number(16)};
    CFDictionaryRef buffer = CFDictionaryCreate(nullptr, keys, values, 4, &kCFTypeDictionaryKeyCallBacks,
                                                &kCFTypeDictionaryValueCallBacks);
    // The dictionary has retained the numbers through the CFType callbacks, so the references
    // created here are released.
    for (const void* value : values)
        CFRelease(value);
    const void* outerKeys[] = {kQTVisualContextPixelBufferAttributesKey};
    const void* outerValues[] = {buffer};
    CFDictionaryRef attributes = CFDictionaryCreate(nullptr, outerKeys, outerValues, 1, &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks);
    CFRelease(buffer);
    QTVisualContextRef context = nullptr;
    if (QTPixelBufferContextCreate(nullptr, attributes, &context) != noErr)
        context = nullptr;
    CFRelease(attributes);
    return context;
}

}  // namespace

MovieFrames& MovieFrames::shared()
{
    static MovieFrames movie;
    return movie;
}

MovieFrames::~MovieFrames()
{
    closeLocked();
}

void MovieFrames::close()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

// Callers that can meet other threads hold m_mutex already, which is why open uses this and not
// close, which would lock it again.
void MovieFrames::closeLocked()
{
    // The extraction reads from the movie and the movie draws into the context, so they are ended
    // in that order. Clearing the pointers makes a second call do nothing.
    if (m_extraction)
        MovieAudioExtractionEnd(m_extraction);
    if (m_movie)
        DisposeMovie(m_movie);
    if (m_context)
        QTVisualContextRelease(m_context);
    m_extraction = nullptr;
    m_movie = nullptr;
    m_media = nullptr;
    m_context = nullptr;
}

bool MovieFrames::open(const std::string& path, Timeline& timeline, std::string& why)
{
    std::lock_guard lock(m_mutex);
    // The previous movie goes first, so after a failed open none is open. The timeline is written
    // only at the end and keeps its old values on failure.
    closeLocked();
    CFStringRef location = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    QTNewMoviePropertyElement property{kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringNativePath,
                                       sizeof location, &location, 0};
    // A path that cannot become a CFString, such as one that is not valid UTF-8, is reported as
    // paramErr.
    OSErr error = location ? NewMovieFromProperties(1, &property, 0, nullptr, &m_movie) : OSErr(paramErr);
    if (location)
        CFRelease(location);
    if (error != noErr || !m_movie) {
        why = "not a movie the movie toolbox reads (error " + std::to_string(error) + ")";
        m_movie = nullptr;
        return false;
    }
    Track track = GetMovieIndTrackType(m_movie, 1, VideoMediaType, movieTrackMediaType);
    Media media = track ? GetTrackMedia(track) : nullptr;
    Rect bounds{};
    GetMovieNaturalBoundsRect(m_movie, &bounds);
    int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    m_frameCount = media ? GetMediaSampleCount(media) : 0;
    m_mediaScale = media ? GetMediaTimeScale(media) : 0;
    // The mean length of a frame in media time units: 3 samples over 3003 units give 1001. With
    // uneven samples it is only an average, but picture looks up each sample's own time.
    m_frameDuration = m_frameCount > 0 ? int64_t(GetMediaDuration(media)) / m_frameCount : 0;
    if (!media || m_frameCount < 1 || m_mediaScale < 1 || m_frameDuration < 1 || width < 1 || height < 1 ||
        width > 8192 || height > 8192) {
        why = "no video track with a usable size and rate";
        closeLocked();
        return false;
    }
    m_context = makeContext(width, height);
    if (!m_context || SetMovieVisualContext(m_movie, m_context) != noErr) {
        why = "no visual context for its pictures";
        closeLocked();
        return false;
    }
    // `this` comes back as refCon, which is how the static callback reaches the object.
    QTVisualContextSetImageAvailableCallback(m_context, &MovieFrames::imageAvailable, this);
    // In the media's own scale a frame's time is its sample's start, with nothing lost to a coarser movie scale.
    SetMovieTimeScale(m_movie, m_mediaScale);
    m_media = media;
    // Reduces the rate to lowest terms: scale 30000 with frames of 1000 becomes 30/1, while frames
    // of 1001 leave 30000/1001.
    int64_t divisor = std::gcd(int64_t(m_mediaScale), m_frameDuration);
    timeline.width = width;
    timeline.height = height;
    timeline.timebaseRate = uint32_t(m_mediaScale / divisor);
    timeline.timebaseSampleSize = uint32_t(m_frameDuration / divisor);
    timeline.frameCount = m_frameCount;
    timeline.moviePath = path;
    // No valid request has a negative time, so the first call to sound has to seek.
    m_soundPosition = -1;
    return true;
}

void MovieFrames::imageAvailable(QTVisualContextRecord* context, const CVTimeStamp* stamp, void* refCon)
{
    auto* self = static_cast<MovieFrames*>(refCon);
    CVImageBufferRef image = nullptr;
    // A non-zero status from the copy is an error; returning here leaves m_imageArrived false,
    // which picture reports as no picture.
    if (!QTVisualContextIsNewImageAvailable(context, stamp) || QTVisualContextCopyImageForTime(context, nullptr, stamp, &image))
        return;
    // The base address may be used only while the buffer is locked, so the pixels are read into
    // m_image before the unlock.
    CVPixelBufferLockBaseAddress(image, 0);
    // '2vuy' lies in memory as "uyvy" does.
    self->m_imageArrived = readPicture(kPlayerFormatUYVY, int32_t(CVPixelBufferGetWidth(image)),
                                       int32_t(CVPixelBufferGetHeight(image)), int32_t(CVPixelBufferGetBytesPerRow(image)),
                                       static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(image)), false, self->m_image);
    CVPixelBufferUnlockBaseAddress(image, 0);
    // The copy call handed over a reference, which is given up here before the context is tasked
    // to reclaim its buffers.
    CVPixelBufferRelease(image);
    QTVisualContextTask(context);
}

bool MovieFrames::picture(int64_t index, int32_t width, int32_t height, Picture& out)
{
    std::lock_guard lock(m_mutex);
    if (!m_movie || index < 0 || index >= m_frameCount || width < 1 || height < 1)
        return false;
    TimeValue64 at = -1;
    // Sample numbers start at 1, so frame 0 is sample 1. The time returned is in the media's
    // scale, which open also made the movie's scale.
    SampleNumToMediaDisplayTime(m_media, long(index + 1), &at, nullptr);
    // SetMovieTimeValue takes a 32-bit time, so a later one is refused rather than cut short.
    if (at < 0 || at > INT32_MAX)
        return false;
    // Cleared before tasking, so an image left from an earlier request is not taken for this one.
    m_imageArrived = false;
    SetMovieTimeValue(m_movie, TimeValue(at));
    MoviesTask(m_movie, 0);
    if (!m_imageArrived && UpdateMovie(m_movie) == noErr)
        MoviesTask(m_movie, 0);  // the same time again: the context still wants this frame
    if (!m_imageArrived)
        return false;
    // m_image keeps the size the movie delivered; only the copy handed out is scaled.
    out = scaledPicture(m_image, width, height);
    return true;
}

bool MovieFrames::seekSound(PlayerTime at)
{
    if (!m_extraction) {
        if (MovieAudioExtractionBegin(m_movie, 0, &m_extraction) != noErr)
            return false;
        // Keeps the movie's channels separate instead of mixing them down to a speaker layout.
        Boolean discrete = true;
        MovieAudioExtractionSetProperty(m_extraction, kQTPropertyClass_MovieAudioExtraction_Movie,
                                        kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete, sizeof discrete, &discrete);
        AudioStreamBasicDescription format{};
        if (MovieAudioExtractionGetProperty(m_extraction, kQTPropertyClass_MovieAudioExtraction_Audio,
                                            kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                            sizeof format, &format, nullptr) != noErr)
            return false;
        // Limited to the planes a player can pass, because sound indexes `planes` up to this
        // count.
        m_channels = std::clamp<uint32_t>(format.mChannelsPerFrame, 1, kPlayerAudioPlanes);
        format.mSampleRate = 48000;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        format.mBitsPerChannel = 32;
        format.mChannelsPerFrame = m_channels;
        format.mFramesPerPacket = 1;
        // The samples are interleaved, so one frame holds a 4-byte float for every channel: 8
        // bytes for stereo.
        format.mBytesPerFrame = format.mBytesPerPacket = 4 * m_channels;
        if (MovieAudioExtractionSetProperty(m_extraction, kQTPropertyClass_MovieAudioExtraction_Audio,
                                            kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                            sizeof format, &format) != noErr)
            return false;
    }
    // The extraction's time is in the movie's time scale.
    int64_t value = int64_t((__int128(at) * GetMovieTimeScale(m_movie) * 2 + kPlayerTicksPerSecond) /
                            (__int128(kPlayerTicksPerSecond) * 2));  // the nearest movie time
    // The 64-bit time is split into its signed upper and unsigned lower 32 bits.
    TimeRecord time{{int32_t(value >> 32), uint32_t(value)}, GetMovieTimeScale(m_movie), nullptr};
    if (MovieAudioExtractionSetProperty(m_extraction, kQTPropertyClass_MovieAudioExtraction_Movie,
                                        kQTMovieAudioExtractionMoviePropertyID_CurrentTime, sizeof time, &time) != noErr)
        return false;
    m_soundPosition = at;
    return true;
}

uint32_t MovieFrames::sound(PlayerTime at, float** planes, int32_t count)
{
    constexpr PlayerTime kTicksPerSample = kPlayerTicksPerSecond / 48000;
    std::lock_guard lock(m_mutex);
    if (!m_movie || count < 1)
        return 0;
    UInt32 frames = 0, flags = 0;
    // A block that starts where the last one ended continues without a seek. A negative time or a
    // failed seek leaves frames at 0, which the loop below turns into silence.
    if (at >= 0 && (at == m_soundPosition || seekSound(at))) {
        m_interleaved.assign(size_t(count) * m_channels, 0.0f);
        // Goes in as the number of frames wanted and comes back as the number delivered.
        frames = UInt32(count);
        AudioBufferList list{1, {{m_channels, UInt32(m_interleaved.size() * sizeof(float)), m_interleaved.data()}}};
        if (MovieAudioExtractionFillBuffer(m_extraction, &frames, &list, &flags) != noErr)
            frames = 0;
        // Advances by the full count even when the movie delivered less: after 480 samples from
        // time 0 the next block is expected at 480 * kTicksPerSample.
        m_soundPosition = at + PlayerTime(count) * kTicksPerSample;
    }
    // At least 1 even when no channel count is known yet, because AudioSource::getSamples reads 0
    // as "nothing was written".
    uint32_t channels = std::max<uint32_t>(m_channels, 1);
    // A null plane ends its inner loop at once. Samples past the delivered frames are set to 0, so
    // a block that crosses the end of the sound ends in silence.
    for (uint32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; planes[c] && i < count; ++i)
            planes[c][i] = UInt32(i) < frames ? m_interleaved[size_t(i) * m_channels + c] : 0.0f;
    return channels;
}

}  // namespace PremiereHost
