/*
 * Opens a QuickTime movie and works out what playback needs to know about it. The movie is opened
 * twice: once plainly for its natural size, then with the picture and sound contexts made from
 * that. The picture checks and the frame count and rate follow in a fixed order, since later steps
 * use the members earlier ones set; a step that fails leaves its reason in m_refusal. Afterwards
 * the timing methods take a frame index to media time and on to the periods of an output. Frames
 * count from 0 here, but toolbox samples from 1, hence the index + 1 in the lookups.
 */
#include "PlaylistElementClass.h"

#include <CoreAudio/CoreAudio.h>
#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Codes hold their first character in the highest byte, the same value readBigEndian32 gives for
// those four bytes in file order.
constexpr OSType k2vuy = 0x32767579;     // '2vuy'
constexpr OSType kDvcProHd = 0x64766370;  // 'dvcp'
constexpr OSType kPasp = 0x70617370;     // 'pasp'
constexpr OSType kFiel = 0x6669656C;     // 'fiel'
constexpr OSType kCpix = 0x63706978;     // 'cpix'
constexpr OSType kImdc = 0x696D6463;     // 'imdc'
constexpr OSErr kParamErr = -50;

uint32_t readBigEndian32(const uint8_t* bytes)
{
    // The bytes are widened before the shift because a uint8_t is promoted to int, where 0x80 or
    // more shifted by 24 reaches the sign bit. The bytes 00 00 01 02 give 258.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// A codec type as its four characters, unprintable ones as '?'.
std::string fourCharacters(OSType type)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(type >> shift & 0xFF);
        // Bytes from 0x80 up become '?' whether char is signed or not: as negative values they
        // fail the first test, as positive ones the second.
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// The bytes of an image description extension, empty when it has none.
std::vector<uint8_t> extensionBytes(ImageDescriptionHandle description, OSType type)
{
    Handle extension = nullptr;
    if (GetImageDescriptionExtension(description, &extension, long(type), 1) != noErr || !extension)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(*extension);
    // Copied out so that the handle can be disposed of here and callers need only check the size
    // of the result.
    std::vector<uint8_t> result(bytes, bytes + GetHandleSize(extension));
    DisposeHandle(extension);
    return result;
}

bool setNumber(CFMutableDictionaryRef dictionary, CFStringRef key, int32_t value)
{
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
    if (!number)
        return false;
    CFDictionarySetValue(dictionary, key, number);
    // The dictionary retains the number, so the reference from the create call is given up here.
    CFRelease(number);
    return true;
}

// The unique identifier of the first audio device that is not the box, or null when every device is the box.
CFStringRef copyComputerAudioDeviceUid()
{
    AudioObjectPropertyAddress devices = {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeOutput, 0};
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &devices, 0, nullptr, &size) != noErr)
        return nullptr;
    // The size call answers in bytes, so it is divided by the size of one id to get the number of
    // devices.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &devices, 0, nullptr, &size, ids.data()) != noErr)
        return nullptr;
    for (AudioObjectID device : ids) {
        AudioObjectPropertyAddress nameAddress = {kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, 0};
        CFStringRef name = nullptr;
        UInt32 nameSize = sizeof(name);
        if (AudioObjectGetPropertyData(device, &nameAddress, 0, nullptr, &nameSize, &name) != noErr || !name)
            continue;
        char text[1024] = {};
        CFStringGetCString(name, text, sizeof(text), kCFStringEncodingUTF8);
        CFRelease(name);
        // The text may stand anywhere in the name, and case matters. A device whose name cannot be
        // read has already been passed over.
        if (strstr(text, "Velnor"))
            continue;
        AudioObjectPropertyAddress uidAddress = {kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal, 0};
        CFStringRef uid = nullptr;
        UInt32 uidSize = sizeof(uid);
        if (AudioObjectGetPropertyData(device, &uidAddress, 0, nullptr, &uidSize, &uid) != noErr)
            return nullptr;
        // The caller owns this string and must release it.
        return uid;
    }
    return nullptr;
}

// Opens the movie at a native path, with both contexts or with neither: the choice hangs on the
// visual context alone.
OSErr openMovie(CFStringRef path, QTVisualContextRef visual, QTAudioContextRef audio, Movie* movie)
{
    Boolean active = true;
    QTNewMoviePropertyElement properties[4] = {
        {kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringNativePath, sizeof(path), &path, 0},
        {kQTPropertyClass_NewMovieProperty, kQTNewMoviePropertyID_Active, sizeof(active), &active, 0},
        {kQTPropertyClass_Context, kQTContextPropertyID_VisualContext, sizeof(visual), &visual, 0},
        {kQTPropertyClass_Context, kQTContextPropertyID_AudioContext, sizeof(audio), &audio, 0},
    };
    // A count of 2 passes just the location and the active flag, so the two context entries must
    // stay last in the array.
    return NewMovieFromProperties(visual ? 4 : 2, properties, 0, nullptr, movie);
}

} // namespace

PlaylistElementClass::PlaylistElementClass() = default;

PlaylistElementClass::~PlaylistElementClass()
{
    // The movie goes before the contexts it plays into. Each is tested because an open that failed
    // part way leaves the later ones null.
    if (m_movie)
        DisposeMovie(m_movie);
    if (m_visualContext)
        QTVisualContextRelease(m_visualContext);
    if (m_audioContext)
        QTAudioContextRelease(m_audioContext);
}

PlaylistElementClass* PlaylistElementClass::elementWithPath(NSString* path, std::string* refusal)
{
    PlaylistElementClass* element = (new PlaylistElementClass)->initWithPath(path, refusal);
    // A failed initWithPath has already released the element, so only a successful one goes to the
    // pool.
    if (element)
        element->autorelease();
    return element;
}

PlaylistElementClass* PlaylistElementClass::initWithPath(NSString* path, std::string* refusal)
{
    m_ccAudioTrack = 1;
    m_afdAudioTrack = 1;
    m_isFirstFieldTop = true;
    m_filePath = path;
    if (!path || EnterMovies() != noErr || open() != noErr) {
        // An empty reason means that open() was not reached: the path was null or the toolbox did
        // not start.
        if (refusal)
            *refusal = m_refusal.empty() ? "the movie toolbox cannot be used" : m_refusal;
        // Gives up the reference from new, which can destroy this object; the reason is copied out
        // first and no member may be touched afterwards.
        release();
        return nullptr;
    }
    return this;
}

// Hands the error back so that a failing step can record its reason and return in one statement.
// The error must not be noErr, which the callers take as success.
OSStatus PlaylistElementClass::refuse(OSStatus err, const std::string& why)
{
    m_refusal = why;
    return err;
}

OSStatus PlaylistElementClass::open()
{
    // The natural size, from the movie opened once without contexts.
    Movie probe = nullptr;
    // The picture context needs a width and height before the movie can be opened into it, so this
    // first copy serves just to read them.
    if (OSErr err = openMovie(m_filePath->cfString(), nullptr, nullptr, &probe))
        return refuse(err, "the file cannot be read as a movie");
    Rect natural{};
    GetMovieNaturalBoundsRect(probe, &natural);
    DisposeMovie(probe);
    if (OSStatus err = _createPixelBufferContext(k2vuy, natural.right - natural.left, natural.bottom - natural.top))
        return refuse(err, "no picture context can be made for its size");
    if (OSStatus err = createAudioContext())
        return refuse(err, "no sound context can be made for it");
    if (OSErr err = openMovie(m_filePath->cfString(), m_visualContext, m_audioContext, &m_movie))
        return refuse(err, "the file cannot be read as a movie");
    SetMoviePlayHints(m_movie, hintsHighQuality, hintsHighQuality);

    m_track = GetMovieIndTrackType(m_movie, 1, VideoMediaType, movieTrackMediaType);
    if (!m_track)
        return refuse(kParamErr, "it has no video track");
    m_media = GetTrackMedia(m_track);
    m_timeScale = GetMediaTimeScale(m_media);
    // Must come before GetTrackDuration, which answers in the movie's time scale. With both scales
    // equal, the duration can be compared with frame times: ten seconds at a media scale of 30000
    // read as 300000, where a movie scale of 600 would give 6000.
    SetMovieTimeScale(m_movie, m_timeScale);
    m_duration = GetTrackDuration(m_track);

    // Owned here rather than in checkPicture, so that its many early returns need no clean-up of
    // their own.
    auto description = reinterpret_cast<ImageDescriptionHandle>(NewHandle(sizeof(ImageDescription)));
    const OSStatus err = checkPicture(description);
    DisposeHandle(reinterpret_cast<Handle>(description));
    if (err != noErr)
        return err;

    TimeValue64 secondTime = 0;
    TimeValue64 secondDuration = 0;
    // Sample 2 is the second frame. Its duration becomes the fallback step for frames whose own
    // sample lookup gives nothing.
    SampleNumToMediaDisplayTime(m_media, 2, &secondTime, &secondDuration);
    m_timeStep = secondDuration;
    if (m_timeStep <= 0)
        return refuse(kParamErr, "it has no second video frame to time its frames by");
    // Each sample is a frame, however long it lasts: a step of one duration miscounts a movie whose durations
    // differ.
    m_sampleCount = countFramesBeforeEnd();
    if (!m_track || !m_media || !m_timeScale || !m_sampleCount || !m_duration || !m_width || !m_height)
        return refuse(kParamErr, "its video has no frames, duration, time scale or picture size");
    // Relies on the test above: with no frames the rate would be 0 divided by 0.
    m_movieFps = _computeMovieFps();
    m_inPoint = 0;
    m_outPoint = m_sampleCount;
    m_audioChannelCount = _getChannelCount();
    m_displayTime = 0;
    return noErr;
}

// The picture's description, sizes, aspect, decompressor, a test render and the fields.
OSStatus PlaylistElementClass::checkPicture(ImageDescriptionHandle description)
{
    if (OSStatus err = readSampleDescription(description))
        return refuse(err, "its video sample table cannot be read");
    applySizeRules();
    // Buffers take the coded width, while m_width holds the shown one. For a 960 x 720 track with
    // a coded width of 960 that is 960 against 1280, and the pixel aspect ratio makes up the
    // difference.
    setBufferWidth((*description)->width);
    m_codecWidth = m_width;
    m_codecHeight = m_height;
    // Cleared before the steps below, which do not set them in every case: a picture wider than
    // 720 without a 'fiel' extension keeps m_isInterlaced as it is here.
    m_isSdAnamorphic = false;
    m_isInterlaced = false;
    // The description's width divides below: a file that gives 0 is no movie the player can show.
    if ((*description)->width <= 0)
        return refuse(kParamErr, "its video description gives no picture width");
    applyPixelAspectRatio(description);
    if (!hasDecompressorTo2vuy((*description)->cType))
        return refuse(kParamErr, "no decompressor makes 2vuy pictures of its codec '" +
                                     fourCharacters((*description)->cType) + "'");
    if (OSStatus err = testRender(description))
        return refuse(err, "its first picture cannot be rendered");
    applyFields(description);
    // Comes after applyPixelAspectRatio because it may replace the ratio set there.
    applyCleanAperture();
    return noErr;
}

int64_t PlaylistElementClass::frameTime(int64_t index) const
{
    // The -1 marks a lookup that found nothing. The time is then counted in steps: with a step of
    // 1001, frame 300 past the samples falls at 300300.
    TimeValue64 time = -1;
    if (m_media && index >= 0)
        SampleNumToMediaDisplayTime(m_media, long(index + 1), &time, nullptr);
    return time >= 0 ? time : index * m_timeStep;
}

// Stops at the first frame that starts at or after the track's end, so media running on past the
// track is left out. With 100 samples of 1001 and a duration of 90090, frame 90 starts exactly at
// the end and the count is 90.
int64_t PlaylistElementClass::countFramesBeforeEnd() const
{
    const long samples = GetMediaSampleCount(m_media);
    int64_t frames = 0;
    while (frames < samples && frameTime(frames) < m_duration)
        frames++;
    return frames;
}

// The rate the box's display mode is chosen for and the movie's frames and sound are counted in. Durations within a
// few percent of the shortest only round one rate to the media's units (33 and 34 ms at 29.97) and average to it.
// Frames that all last whole numbers of those show each for its own number of periods; frames of other rates (24 then
// 30 frames a second: 1.25 periods) fall between the periods and take twice the rate, at which they last whole
// periods or two and three in turn, as a 59.94 output shows 23.976 frames, rather than one and two.
float PlaylistElementClass::_computeMovieFps() const
{
    // Zero stands for "none yet". frameDuration gives more than 0 here because open() has refused
    // a step of 0 or less, so the divisions below are sound.
    int64_t shortest = 0;
    for (int64_t index = 0; index < m_sampleCount; ++index) {
        const int64_t duration = frameDuration(index);
        shortest = shortest == 0 ? duration : std::min(shortest, duration);
    }
    int64_t frames = 0;
    int64_t total = 0;
    bool wholePeriods = true;
    for (int64_t index = 0; index < m_sampleCount; ++index) {
        const int64_t duration = frameDuration(index);
        // Within five percent of the shortest, in whole numbers: against 33, a 34 passes as 3400
        // <= 3465. The shortest passes its own test, so total cannot stay 0.
        if (100 * duration <= 105 * shortest) {
            frames++;
            total += duration;
        }
        // The last frame's duration is often only the file's guess.
        const int64_t periods = std::max<int64_t>(1, (duration + shortest / 2) / shortest);
        wholePeriods = wholePeriods && (index == m_sampleCount - 1 ||
                                        100 * std::abs(duration - periods * shortest) <= 5 * periods * shortest);
    }
    // Averages the near-equal durations: 33, 33 and 34 at a scale of 1000 give 1000 x 3 / 100 =
    // 30.
    const double rate = double(m_timeScale) * double(frames) / double(total);
    return float(wholePeriods ? rate : 2 * rate);
}

// A movie within a percent of a whole or half multiple of the output's rate (30 frames a second at 29.97, 23.976 at
// 59.94) plays that little slower or faster, as its sound does, every frame kept; other rates in the output's own
// time.
double PlaylistElementClass::countingRate(double outputRate) const
{
    if (m_movieFps <= 0 || outputRate <= 0)
        return outputRate;
    const double periodsPerFrame = outputRate / double(m_movieFps);
    // Doubling before rounding lets halves through: 59.94 / 23.976 = 2.5 stays 2.5. For 24 frames
    // at 50, 2.083 goes to 2, over four percent off, so the output's own 50 is returned.
    const double nearest = std::round(2 * periodsPerFrame) / 2;
    // The nearest multiple is 0 when the movie runs at more than four times the output's rate, and
    // must not be divided by.
    return nearest > 0 && std::abs(periodsPerFrame / nearest - 1) < 0.01 ? double(m_movieFps) * nearest : outputRate;
}

// Falls back to the time step when the sample is not found or reports no length, so the result
// stays above 0 as long as the step is.
int64_t PlaylistElementClass::frameDuration(int64_t index) const
{
    TimeValue64 time = -1;
    TimeValue64 duration = 0;
    if (m_media && index >= 0)
        SampleNumToMediaDisplayTime(m_media, long(index + 1), &time, &duration);
    return time >= 0 && duration > 0 ? duration : m_timeStep;
}

int64_t PlaylistElementClass::outputPeriodAt(int64_t time, double outputRate) const
{
    // Rounds to the nearest period, as a plain floor would lose one to tiny shortfalls: 1001 /
    // 30000 x 29.97 is 0.999999, which has to count as 1.
    return int64_t(std::floor(double(time) / double(m_timeScale) * outputRate + 0.5));
}

int64_t PlaylistElementClass::outputPeriods(int64_t index, double outputRate) const
{
    if (m_timeScale <= 0 || outputRate <= 0)
        return 1;
    const int64_t start = frameTime(index);
    // Takes the difference of two rounded positions instead of rounding the duration, so errors do
    // not add up. At 25 frames a second on a 60 output, the ends 2.4, 4.8, 7.2, 9.6 and 12 round
    // to 2, 5, 7, 10 and 12, and the frames last 2, 3, 2, 3 and 2 periods.
    const int64_t periods =
        outputPeriodAt(start + frameDuration(index), outputRate) - outputPeriodAt(start, outputRate);
    return index == m_sampleCount - 1 ? std::max<int64_t>(periods, 1) : periods;
}

int64_t PlaylistElementClass::outputPeriodOf(int64_t index, double outputRate) const
{
    if (m_timeScale <= 0 || outputRate <= 0)
        return index;
    // Any index past the last frame gives the end of that frame; the inner call is below the
    // count, so it goes no deeper. For five such frames at 25 on a 60 output, the last starts at
    // 10 and lasts 2, giving 12.
    if (index >= m_sampleCount && m_sampleCount > 0)
        return outputPeriodOf(m_sampleCount - 1, outputRate) + outputPeriods(m_sampleCount - 1, outputRate);
    return outputPeriodAt(frameTime(index), outputRate);
}

OSStatus PlaylistElementClass::readSampleDescription(ImageDescriptionHandle description)
{
    QTMutableSampleTableRef table = nullptr;
    TimeValue64 start = 0;
    if (OSErr err = CopyMediaMutableSampleTable(m_media, 0, &start, 0, m_duration, &table))
        return err;
    long index = 0;
    // The table names the first sample's description by an id, while GetMediaSampleDescription
    // wants an index, so the id is translated first.
    const QTSampleDescriptionID id = QTSampleTableGetSampleDescriptionID(table, 1);
    OSStatus err = QTSampleTableCopySampleDescription(table, id, &index, nullptr);
    // Released before the error is looked at, so that both outcomes free the table.
    QTSampleTableRelease(table);
    if (err != noErr)
        return err;
    m_mediaDescriptionIndex = int32_t(index);
    GetMediaSampleDescription(m_media, index, reinterpret_cast<Handle>(description));
    // GetMediaSampleDescription returns nothing itself; its failure shows up here.
    return GetMoviesError();
}

void PlaylistElementClass::applySizeRules()
{
    Fixed width = 0;
    Fixed height = 0;
    GetTrackDimensions(m_track, &width, &height);
    // Track dimensions are 16.16 fixed point, so the shift keeps the whole pixels and drops the
    // fraction.
    m_width = width >> 16;
    m_height = height >> 16;
    // These sizes are stored narrower than they are shown, so the width is raised to the full 16:9
    // one: 1440 x 1080 becomes 1920 x 1080. The height is left alone.
    if (m_width == 960 && m_height == 720)
        m_width = 1280;
    else if ((m_width == 1280 || m_width == 1440) && m_height == 1080)
        m_width = 1920;
}

void PlaylistElementClass::setBufferWidth(int16_t width)
{
    CFDictionaryRef attributes = nullptr;
    if (QTVisualContextGetAttribute(m_visualContext, kQTVisualContextPixelBufferAttributesKey, &attributes) != noErr ||
        !attributes)
        return;
    // The attributes come back as a read-only dictionary, so a copy is changed and set in its
    // place, which keeps the format, height and row alignment. If a step before that fails, the
    // context keeps its earlier width.
    CFMutableDictionaryRef changed = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, attributes);
    CFRelease(attributes);
    if (!changed)
        return;
    setNumber(changed, kCVPixelBufferWidthKey, width);
    QTVisualContextSetAttribute(m_visualContext, kQTVisualContextPixelBufferAttributesKey, changed);
    CFRelease(changed);
}

void PlaylistElementClass::applyPixelAspectRatio(ImageDescriptionHandle description)
{
    // The three sizes 720 wide have fixed ratios: 720 x 480 is 1.5, and 1.5 x 0.8889 gives 4:3.
    // Other sizes take shown width over coded width, such as 1920 / 1440 = 1.333.
    if (m_width == 720 && m_height == 480)
        m_pixelAspectRatio = 0.888888896f;
    else if (m_width == 720 && m_height == 486)
        m_pixelAspectRatio = 0.900008976f;
    else if (m_width == 720 && m_height == 576)
        m_pixelAspectRatio = 1.02564108f;
    else
        m_pixelAspectRatio = float(m_width) / float((*description)->width);

    // The extension holds the horizontal and then the vertical spacing, four bytes each. It is
    // used just for pictures up to 720 wide; wider ones keep the ratio from above.
    const std::vector<uint8_t> pasp = extensionBytes(description, kPasp);
    if (pasp.size() < 8 || m_width > 720)
        return;
    const uint32_t horizontal = readBigEndian32(pasp.data());
    const uint32_t vertical = readBigEndian32(pasp.data() + 4);
    // A spacing of 0 says nothing about the pixels' shape.
    if (horizontal == 0 || vertical == 0)
        return;
    // Reduces the spacing to lowest terms first, so that 80:66 counts as 40:33 and gives 40. The
    // divisor cannot be 0, as both numbers are above 0 here.
    const uint32_t q = horizontal / _findGreatestCommonDivisor(horizontal, vertical);
    m_isSdAnamorphic = q == 4 || q == 40 || q == 118;
    // Widens a 4:3 picture to 16:9: for 720 x 480 the ratio goes from 0.8889 to 1.1852.
    if (m_isSdAnamorphic)
        m_pixelAspectRatio = m_pixelAspectRatio * 4.0f / 3.0f;
}

uint32_t PlaylistElementClass::_findGreatestCommonDivisor(uint32_t number1, uint32_t number2)
{
    // For 80 and 66 the rests are 14, 10, 4, 2 and 0, which leaves 2. A smaller first number is
    // just swapped by the first round.
    while (number2 != 0) {
        const uint32_t rest = number1 % number2;
        number1 = number2;
        number2 = rest;
    }
    return number1;
}

bool PlaylistElementClass::hasDecompressorTo2vuy(OSType codecType) const
{
    // The zero fields match any manufacturer and flags, so every decompressor for this codec is
    // looked at until one fits.
    ComponentDescription looking = {kImdc, codecType, 0, 0, 0};
    for (Component component = FindNextComponent(nullptr, &looking); component;
         component = FindNextComponent(component, &looking)) {
        Handle formats = nullptr;
        if (GetComponentPublicResource(component, kCpix, 1, &formats) != noErr || !formats)
            continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(*formats);
        const Size size = GetHandleSize(formats);
        bool found = false;
        // The resource is read as a run of four-byte pixel format codes; fewer than four bytes
        // left at the end are ignored.
        for (Size offset = 0; offset + 4 <= size && !found; offset += 4)
            found = readBigEndian32(bytes + offset) == k2vuy;
        DisposeHandle(formats);
        if (found)
            return true;
    }
    return false;
}

OSStatus PlaylistElementClass::testRender(ImageDescriptionHandle description)
{
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The movie's own drawing target is saved here and put back below before the offscreen one is
    // disposed of, so the movie is not left pointing at freed memory.
    GetMovieGWorld(m_movie, &savedPort, &savedDevice);
    Rect box{};
    GetMovieBox(m_movie, &box);
    GWorldPtr world = nullptr;
    if (OSErr err = QTNewGWorld(&world, (*description)->cType, &box, nullptr, nullptr, 0))
        return err;
    PixMapHandle pixels = GetGWorldPixMap(world);
    LockPixels(pixels);
    SetMovieGWorld(m_movie, world, nullptr);
    // Gives the movie one turn to draw into the offscreen world; the status read next tells
    // whether a track had trouble doing so.
    MoviesTask(m_movie, 0);
    const ComponentResult status = GetMovieStatus(m_movie, nullptr);
    SetMovieGWorld(m_movie, savedPort, savedDevice);
    UnlockPixels(pixels);
    DisposeGWorld(world);
    return OSStatus(status);
}

void PlaylistElementClass::applyFields(ImageDescriptionHandle description)
{
    const std::vector<uint8_t> fiel = extensionBytes(description, kFiel);
    // What the file says about its fields wins. Without it the width decides: 720 and narrower
    // count as interlaced, with the top field first except at 720 wide when the height is 486 or
    // the codec is 'dvcp'. Wider pictures keep the progressive setting from checkPicture.
    if (fiel.size() >= 2) {
        m_scanMode = fiel[0];
        m_fieldDominance = fiel[1];
        m_isInterlaced = fiel[0] == 2;
        m_isFirstFieldTop = fiel[1] != 14;
    } else if (m_width == 720) {
        m_isInterlaced = true;
        m_isFirstFieldTop = !(m_height == 486 || (*description)->cType == kDvcProHd);
    } else if (m_width < 720) {
        m_isInterlaced = true;
        m_isFirstFieldTop = true;
    }
}

void PlaylistElementClass::applyCleanAperture()
{
    if (m_width <= 720)
        return;
    // Starts as the picture's own size in 16.16 fixed point; an aperture is used below only if it
    // is wider than that.
    Fixed clean[2] = {Fixed(m_width) << 16, Fixed(m_height) << 16};
    if (QTGetTrackProperty(m_track, kQTPropertyClass_Visual, kQTVisualPropertyID_CleanApertureDimensions,
                           sizeof(clean), clean, nullptr) != noErr)
        return;
    // An aperture of no height has no shape to take.
    if ((clean[0] >> 16) <= m_width || clean[1] == 0)
        return;
    const double cleanWidth = clean[0] / 65536.0;
    const double cleanHeight = clean[1] / 65536.0;
    // The ratio that stretches the picture's shape to the aperture's: 1000 x 500 with an aperture
    // of 1200 x 500 gives 2.4 / 2.0 = 1.2.
    m_pixelAspectRatio = float((cleanWidth / cleanHeight) / (double(m_width) / double(m_height)));
}

OSStatus PlaylistElementClass::_createPixelBufferContext(OSType pixelFormat, int32_t width, int32_t height)
{
    if (pixelFormat == 0)
        return kParamErr;
    constexpr OSStatus kCreateFailed = -4960;
    CFMutableDictionaryRef buffer = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
    CFMutableDictionaryRef context = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks);
    // Stays a failure unless the whole chain below succeeds, so a dictionary or number that could
    // not be made is reported without a branch of its own.
    OSStatus err = kCreateFailed;
    if (buffer && context && setNumber(buffer, kCVPixelBufferPixelFormatTypeKey, int32_t(pixelFormat)) &&
        setNumber(buffer, kCVPixelBufferWidthKey, width) && setNumber(buffer, kCVPixelBufferHeightKey, height) &&
        setNumber(buffer, kCVPixelBufferBytesPerRowAlignmentKey, 16)) {
        CFDictionarySetValue(context, kQTVisualContextPixelBufferAttributesKey, buffer);
        err = QTPixelBufferContextCreate(kCFAllocatorDefault, context, &m_visualContext);
    }
    // Released on success and failure alike; the context dictionary holds its own reference to the
    // buffer attributes.
    if (buffer)
        CFRelease(buffer);
    if (context)
        CFRelease(context);
    return err;
}

OSStatus PlaylistElementClass::createAudioContext()
{
    CFStringRef uid = copyComputerAudioDeviceUid();
    // A null identifier asks QuickTime for the default output device, so finding no other device
    // is not an error here.
    const OSStatus err = QTAudioContextCreateForAudioDevice(kCFAllocatorDefault, uid, nullptr, &m_audioContext);
    if (uid)
        CFRelease(uid);
    return err;
}

// Adds up the channels of all sound tracks, so one stereo track and six mono ones give 8. Only a
// track's first sample description is read, and a track whose format cannot be read adds nothing.
int32_t PlaylistElementClass::_getChannelCount() const
{
    int32_t channels = 0;
    const long tracks = GetMovieTrackCount(m_movie);
    for (long index = 1; index <= tracks; ++index) {
        Media media = GetTrackMedia(GetMovieIndTrack(m_movie, index));
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != SoundMediaType)
            continue;
        // Starts empty because GetMediaSampleDescription resizes the handle to fit the
        // description.
        Handle description = NewHandle(0);
        GetMediaSampleDescription(media, 1, description);
        AudioStreamBasicDescription format{};
        if (QTSoundDescriptionGetProperty(reinterpret_cast<SoundDescriptionHandle>(description),
                                          kQTPropertyClass_SoundDescription,
                                          kQTSoundDescriptionPropertyID_AudioStreamBasicDescription, sizeof(format),
                                          &format, nullptr) == noErr)
            channels += int32_t(format.mChannelsPerFrame);
        DisposeHandle(description);
    }
    return channels;
}
