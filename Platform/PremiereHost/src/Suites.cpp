// The standard parameters and every suite's function table, handed out by the basic suite.
#include "Suites.h"

#include "AudioSource.h"
#include "Frames.h"
#include "HostLog.h"
#include "RenderQueue.h"
#include "Timeline.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

struct PlayerSegments {
    std::vector<PremiereHost::TimelineSegment> segments;
};

namespace PremiereHost {

namespace {

std::atomic<uint32_t> s_processorCount{1};
std::atomic<int64_t> s_suitesHeld{0};
std::atomic<int64_t> s_segmentObjects{0};
std::mutex s_blocksMutex;
std::set<void*> s_blocks;

// A position with no work: it says so in the log and to the caller.
template <const char* Suite, int Position>
int32_t reserved()
{
    logLine("%s reserved%d -> %d", Suite, Position, kPlayerHostUnimplemented);
    return kPlayerHostUnimplemented;
}

int32_t logged(const char* what, int32_t result)
{
    logLine("%s -> %d", what, result);
    return result;
}

// ---- memory and utilities ----
void* newPtrClear(size_t size)
{
    void* block = size ? calloc(1, size) : nullptr;
    if (block) {
        std::lock_guard lock(s_blocksMutex);
        s_blocks.insert(block);
    }
    logLine("memory new size=%zu -> %s", size, block ? "block" : "null");
    return block;
}

void disposePtr(void* block)
{
    bool known;
    {
        std::lock_guard lock(s_blocksMutex);
        known = s_blocks.erase(block) > 0;
    }
    if (known)
        free(block);
    logLine("memory dispose -> %d", known || !block ? kPlayerHostOK : kPlayerHostNotFound);
}

const PlayerBasicSuite* getBasicSuite();
uint32_t getProcessorCount()
{
    return s_processorCount;
}

const PlayerMemoryFunctions kMemory{newPtrClear, disposePtr};
const PlayerUtilityFunctions kUtilities{getBasicSuite, getProcessorCount};

// ---- render ----
constexpr char kRender[] = "render";
int32_t requestRender(int32_t playerID, PlayerTime time, void* context, int32_t* requestID, PlayerPPixHand* frame,
                      const uint32_t* formats, int32_t formatCount, const PlayerRect16* rect, uint32_t, uint32_t, int32_t,
                      int32_t, int32_t)
{
    return RenderQueue::shared().request(playerID, time, context, requestID, frame, formats, formatCount, rect);
}
int32_t registerAsyncCallback(int32_t playerID, PlayerRenderCallback callback)
{
    return RenderQueue::shared().registerCallback(playerID, callback);
}
int32_t cancelRender(int32_t playerID, int32_t requestID)
{
    return RenderQueue::shared().cancel(playerID, requestID);
}
int32_t dropsReported(int32_t playerID)
{
    logLine("render drops-reported player=%d -> 0", playerID);
    return kPlayerHostOK;
}
const PlayerRenderSuite kRenderSuite{reserved<kRender, 1>, requestRender, registerAsyncCallback, reserved<kRender, 4>,
                                     cancelRender, reserved<kRender, 6>, reserved<kRender, 7>, reserved<kRender, 8>,
                                     reserved<kRender, 9>, reserved<kRender, 10>, reserved<kRender, 11>,
                                     reserved<kRender, 12>, reserved<kRender, 13>, dropsReported};

// ---- audio ----
constexpr char kAudio[] = "audio";
int32_t startAudio(int32_t playerID, int32_t mode, const PlayerAudioFormat* format)
{
    return AudioSource::shared().start(playerID, mode, format);
}
int32_t setPlayRange(int32_t playerID, const PlayerAudioRange* range, int32_t, float speed)
{
    return AudioSource::shared().setPlayRange(playerID, range, speed);
}
int32_t getSamples(int32_t playerID, int32_t, float** planes, int32_t count)
{
    return AudioSource::shared().getSamples(playerID, planes, count);
}
int32_t scrubTo(int32_t playerID, const PlayerTime* position, int32_t)
{
    return AudioSource::shared().scrubTo(playerID, position);
}
int32_t setAudioSpeed(int32_t playerID, float speed)
{
    return AudioSource::shared().setSpeed(playerID, speed);
}
int32_t stopAudio(int32_t playerID)
{
    return AudioSource::shared().stop(playerID);
}
const PlayerAudioSuite kAudioSuite{reserved<kAudio, 1>, startAudio, setPlayRange, getSamples, scrubTo,
                                   reserved<kAudio, 6>, reserved<kAudio, 7>, setAudioSpeed, stopAudio};

// ---- memory manager ----
constexpr char kMemoryManager[] = "memorymanager";
int32_t reserveMemory(int32_t playerID, uint64_t bytes)
{
    logLine("memorymanager reserve player=%d bytes=%llu -> 0", playerID, (unsigned long long)bytes);
    return kPlayerHostOK;
}
void disposeString(char* string)
{
    logLine("memorymanager dispose-string -> 0");
    if (string)
        --s_segmentObjects;
    free(string);
}
const PlayerMemoryManagerSuite kMemoryManagerSuite{
    reserveMemory,
    reserved<kMemoryManager, 2>,
    reserved<kMemoryManager, 3>,
    reserved<kMemoryManager, 4>,
    reserved<kMemoryManager, 5>,
    reserved<kMemoryManager, 6>,
    reserved<kMemoryManager, 7>,
    reserved<kMemoryManager, 8>,
    reserved<kMemoryManager, 9>,
    reserved<kMemoryManager, 10>,
    reserved<kMemoryManager, 11>,
    disposeString};

// ---- legacy and time ----
constexpr char kTime[] = "time";
PlayerTime ticksPerFrame(uint32_t rate, uint32_t sampleSize)
{
    PlayerTime ticks = rate ? kPlayerTicksPerSecond * PlayerTime(sampleSize) / PlayerTime(rate) : 0;
    logLine("legacy ticks-per-frame rate=%u sample-size=%u -> %lld", rate, sampleSize, (long long)ticks);
    return ticks;
}
const PlayerLegacySuite kLegacySuite{ticksPerFrame};

int32_t ticksPerSecond(PlayerTime* ticks)
{
    if (ticks)
        *ticks = kPlayerTicksPerSecond;
    return logged("time ticks-per-second", ticks ? kPlayerHostOK : kPlayerHostBadParameter);
}
int32_t ticksPerAudioSample(float rate, PlayerTime* ticks)
{
    bool usable = ticks && rate >= 1.0f && rate <= 1e6f;
    if (usable)
        *ticks = PlayerTime(double(kPlayerTicksPerSecond) / double(rate));
    logLine("time ticks-per-sample rate=%g -> %d ticks=%lld", double(rate), usable ? 0 : kPlayerHostBadParameter,
            usable ? (long long)*ticks : 0LL);
    return usable ? kPlayerHostOK : kPlayerHostBadParameter;
}
const PlayerTimeSuite kTimeSuite{ticksPerSecond, reserved<kTime, 2>, ticksPerAudioSample};

// ---- device control ----
int32_t deviceCall(const char* what, int32_t handle)
{
    logLine("devicecontrol %s handle=%d -> 0", what, handle);
    return kPlayerHostOK;
}
int32_t devicePrepare(int32_t handle) { return deviceCall("prepare", handle); }
int32_t devicePreroll(int32_t handle) { return deviceCall("preroll", handle); }
int32_t devicePlay(int32_t handle) { return deviceCall("play", handle); }
int32_t deviceStop(int32_t handle) { return deviceCall("stop", handle); }
const PlayerDeviceControlSuite kDeviceControlSuite{devicePrepare, devicePreroll, devicePlay, deviceStop};

// ---- PPix ----
constexpr char kPPix[] = "ppix";
int32_t ppixDispose(PlayerPPixHand frame)
{
    disposeFrame(frame);
    return logged("ppix dispose", frame ? kPlayerHostOK : kPlayerHostBadParameter);
}
int32_t ppixPixels(PlayerPPixHand frame, int32_t, char** pixels)
{
    if (frame && pixels)
        *pixels = reinterpret_cast<char*>(frame->pixels.data());
    return logged("ppix pixels", frame && pixels ? kPlayerHostOK : kPlayerHostBadParameter);
}
int32_t ppixBounds(PlayerPPixHand frame, PlayerRect16* bounds)
{
    if (frame && bounds)
        *bounds = PlayerRect16{0, 0, int16_t(frame->height), int16_t(frame->width)};
    return logged("ppix bounds", frame && bounds ? kPlayerHostOK : kPlayerHostBadParameter);
}
int32_t ppixRowBytes(PlayerPPixHand frame, int32_t* rowBytes)
{
    if (frame && rowBytes)
        *rowBytes = frame->rowBytes;
    return logged("ppix row-bytes", frame && rowBytes ? kPlayerHostOK : kPlayerHostBadParameter);
}
int32_t ppixFormat(PlayerPPixHand frame, uint32_t* format)
{
    if (frame && format)
        *format = frame->format;
    return logged("ppix pixel-format", frame && format ? kPlayerHostOK : kPlayerHostBadParameter);
}
int32_t ppixRenderTime(PlayerPPixHand frame, int32_t* milliseconds)
{
    if (frame && milliseconds)
        *milliseconds = frame->renderMilliseconds;
    return logged("ppix render-time", frame && milliseconds ? kPlayerHostOK : kPlayerHostBadParameter);
}
const PlayerPPixSuite kPPixSuite{ppixDispose, ppixPixels, ppixBounds, ppixRowBytes, reserved<kPPix, 5>,
                                 ppixFormat, reserved<kPPix, 7>, reserved<kPPix, 8>, ppixRenderTime};

// ---- image processing ----
constexpr char kImage[] = "imageprocessing";
int32_t convertAndScale(uint32_t srcFormat, int32_t srcWidth, int32_t srcHeight, int32_t srcRowBytes, int32_t,
                        const void* src, uint32_t dstFormat, int32_t dstWidth, int32_t dstHeight, int32_t dstRowBytes,
                        int32_t, void* dst, int32_t quality)
{
    bool rec709 = isRec709Format(srcFormat) || isRec709Format(dstFormat);
    Picture picture;
    bool done = dstHeight >= 1 && dstHeight <= 32767 && minimumRowBytes(dstFormat, dstWidth) &&
                dstRowBytes >= minimumRowBytes(dstFormat, dstWidth) &&
                readPicture(srcFormat, srcWidth, srcHeight, srcRowBytes, static_cast<const uint8_t*>(src), rec709, picture) &&
                writePicture(scaledPicture(std::move(picture), dstWidth, dstHeight), dstFormat, dstRowBytes,
                             static_cast<uint8_t*>(dst), rec709);
    logLine("imageprocessing convert %s %dx%d -> %s %dx%d quality=%d -> %d", fourCCText(srcFormat).c_str(), srcWidth,
            srcHeight, fourCCText(dstFormat).c_str(), dstWidth, dstHeight, quality, done ? 0 : kPlayerHostBadParameter);
    return done ? kPlayerHostOK : kPlayerHostBadParameter;
}
const PlayerImageProcessingSuite kImageSuite{reserved<kImage, 1>, reserved<kImage, 2>, reserved<kImage, 3>,
                                             reserved<kImage, 4>, convertAndScale};

// ---- scope render: the host draws no scopes ----
int32_t drawScope(const PlayerRect16*, int32_t, const void*, uint32_t format, const PlayerDisplayParameters* display,
                  uint64_t, const PlayerViewRect*, const PlayerRect16*)
{
    logLine("scope draw format=%s type=%d -> %d", fourCCText(format).c_str(), display ? display->displayType : -1,
            kPlayerHostUnimplemented);
    return kPlayerHostUnimplemented;
}
const PlayerScopeRenderSuite kScopeSuite{drawScope};

// ---- error ----
int32_t reportMessage(int32_t kind, const uint16_t* title, const uint16_t* message)
{
    logLine("error kind=%d title=\"%s\" message=\"%s\" -> 0", kind, utf8FromUTF16(title, 256).c_str(),
            utf8FromUTF16(message, 256).c_str());
    return kPlayerHostOK;
}
const PlayerErrorSuite kErrorSuite{reportMessage};

// ---- video segments ----
constexpr char kSegment[] = "segment";
int32_t acquireSegments(uint32_t timelineID, PlayerSegmentsRef* segments)
{
    if (!segments)
        return logged("segment acquire", kPlayerHostBadParameter);
    *segments = new PlayerSegments{Timeline::shared().segments(timelineID)};
    ++s_segmentObjects;
    logLine("segment acquire timeline=%u count=%zu -> 0", timelineID, (*segments)->segments.size());
    return kPlayerHostOK;
}
int32_t releaseSegments(PlayerSegmentsRef segments)
{
    if (segments)
        --s_segmentObjects;
    delete segments;
    return logged("segment release", segments ? kPlayerHostOK : kPlayerHostBadParameter);
}
int32_t segmentCount(PlayerSegmentsRef segments, int32_t* count)
{
    if (segments && count)
        *count = int32_t(segments->segments.size());
    return logged("segment count", segments && count ? kPlayerHostOK : kPlayerHostBadParameter);
}
int32_t segmentAt(PlayerSegmentsRef segments, int32_t index, PlayerTime* start, PlayerTime* end, PlayerTime* offset,
                  char key[kPlayerSegmentKeySize])
{
    if (!segments || !start || !end || !offset || !key || index < 0 || size_t(index) >= segments->segments.size())
        return logged("segment at", kPlayerHostBadParameter);
    const TimelineSegment& s = segments->segments[size_t(index)];
    *start = s.start;
    *end = s.end;
    *offset = s.offset;
    snprintf(key, kPlayerSegmentKeySize, "%s", s.key.c_str());
    logLine("segment at index=%d start=%lld end=%lld key=%s -> 0", index, (long long)s.start, (long long)s.end, key);
    return kPlayerHostOK;
}
int32_t acquiredNode(const char* what, uint32_t id, uint32_t* out)
{
    *out = id;
    ++s_segmentObjects;
    logLine("segment %s -> 0 node=%u", what, id);
    return kPlayerHostOK;
}
int32_t nodeForKey(const char* key, uint32_t* node)
{
    uint32_t id = 0;
    if (!key || !node || !Timeline::shared().nodeForKey(key, id))
        return logged("segment node-for-key", kPlayerHostNotFound);
    return acquiredNode("node-for-key", id, node);
}
int32_t releaseNode(uint32_t node)
{
    --s_segmentObjects;
    logLine("segment release-node node=%u -> 0", node);
    return kPlayerHostOK;
}
int32_t nodeType(uint32_t id, char type[kPlayerNodeTypeSize])
{
    TimelineNode node;
    if (!type || !Timeline::shared().node(id, node))
        return logged("segment node-type", kPlayerHostNotFound);
    snprintf(type, kPlayerNodeTypeSize, "%s", node.type.c_str());
    logLine("segment node-type node=%u -> 0 type=%s", id, type);
    return kPlayerHostOK;
}
int32_t childCount(const char* what, uint32_t id, int32_t* count, bool operators)
{
    TimelineNode node;
    if (!count || !Timeline::shared().node(id, node))
        return logged(what, kPlayerHostNotFound);
    *count = int32_t((operators ? node.operators : node.inputs).size());
    logLine("%s node=%u -> 0 count=%d", what, id, *count);
    return kPlayerHostOK;
}
int32_t inputCount(uint32_t node, int32_t* count) { return childCount("segment input-count", node, count, false); }
int32_t operatorCount(uint32_t node, int32_t* count) { return childCount("segment operator-count", node, count, true); }
int32_t inputAt(uint32_t id, int32_t index, PlayerTime* offset, uint32_t* input)
{
    TimelineNode node;
    if (!offset || !input || !Timeline::shared().node(id, node) || index < 0 || size_t(index) >= node.inputs.size())
        return logged("segment input-at", kPlayerHostNotFound);
    *offset = 0;
    return acquiredNode("input-at", node.inputs[size_t(index)], input);
}
int32_t operatorAt(uint32_t id, int32_t index, uint32_t* op)
{
    TimelineNode node;
    if (!op || !Timeline::shared().node(id, node) || index < 0 || size_t(index) >= node.operators.size())
        return logged("segment operator-at", kPlayerHostNotFound);
    return acquiredNode("operator-at", node.operators[size_t(index)], op);
}
int32_t nodeProperty(uint32_t id, const char* name, char** value)
{
    TimelineNode node;
    auto found = Timeline::shared().node(id, node) && name ? node.properties.find(name) : node.properties.end();
    if (!value || found == node.properties.end()) {
        logLine("segment property node=%u name=%s -> %d", id, name ? name : "", kPlayerHostNotFound);
        return kPlayerHostNotFound;
    }
    *value = strdup(found->second.c_str());
    ++s_segmentObjects;
    logLine("segment property node=%u name=%s -> 0 value=%s", id, name, *value);
    return kPlayerHostOK;
}
const PlayerVideoSegmentSuite kSegmentSuite{reserved<kSegment, 1>, acquireSegments, reserved<kSegment, 3>,
                                            releaseSegments, reserved<kSegment, 5>, segmentCount, segmentAt, nodeForKey,
                                            releaseNode, nodeType, inputCount, inputAt, operatorCount, operatorAt,
                                            reserved<kSegment, 15>, nodeProperty};

// ---- media accelerator and roll-crawl ----
constexpr char kAccelerator[] = "mediaaccelerator";
const PlayerMediaAcceleratorSuite kAcceleratorSuite{reserved<kAccelerator, 1>};

int32_t rollCrawlInfo(int32_t clipID, int32_t* isRollCrawl)
{
    if (isRollCrawl)
        *isRollCrawl = 1;
    logLine("rollcrawl info clip=%d -> %d", clipID, isRollCrawl ? 0 : kPlayerHostBadParameter);
    return isRollCrawl ? kPlayerHostOK : kPlayerHostBadParameter;
}
int32_t renderRollCrawl(int32_t clipID, uint32_t format, int32_t width, int32_t height, uint32_t, uint32_t,
                        PlayerPPixHand* frame)
{
    PlayerPPix* made = frame ? makeNumberedFrame(0, format, width, height) : nullptr;
    if (frame)
        *frame = made;
    logLine("rollcrawl render clip=%d format=%s size=%dx%d -> %d", clipID, fourCCText(format).c_str(), width, height,
            made ? 0 : kPlayerHostBadParameter);
    return made ? kPlayerHostOK : kPlayerHostBadParameter;
}
const PlayerRollCrawlSuite kRollCrawlSuite{rollCrawlInfo, renderRollCrawl};

// ---- the basic suite ----
struct SuiteEntry {
    const char* name;
    int32_t version;
    const void* suite;
};
const SuiteEntry kSuites[] = {
    {kPlayerRenderSuite, kPlayerRenderSuiteVersion, &kRenderSuite},
    {kPlayerAudioSuite, kPlayerAudioSuiteVersion, &kAudioSuite},
    {kPlayerMemoryManagerSuite, kPlayerMemoryManagerSuiteVersion, &kMemoryManagerSuite},
    {kPlayerLegacySuite, kPlayerLegacySuiteVersion, &kLegacySuite},
    {kPlayerDeviceControlSuite, kPlayerDeviceControlSuiteVersion, &kDeviceControlSuite},
    {kPlayerPPixSuite, kPlayerPPixSuiteVersion, &kPPixSuite},
    {kPlayerImageProcessingSuite, kPlayerImageProcessingSuiteVersion, &kImageSuite},
    {kPlayerScopeRenderSuite, kPlayerScopeRenderSuiteVersion, &kScopeSuite},
    {kPlayerTimeSuite, kPlayerTimeSuiteVersion, &kTimeSuite},
    {kPlayerErrorSuite, kPlayerErrorSuiteVersion, &kErrorSuite},
    {kPlayerVideoSegmentSuite, kPlayerVideoSegmentSuiteVersion, &kSegmentSuite},
    {kPlayerMediaAcceleratorSuite, kPlayerMediaAcceleratorSuiteVersion, &kAcceleratorSuite},
    {kPlayerRollCrawlSuite, kPlayerRollCrawlSuiteVersion, &kRollCrawlSuite},
};

const SuiteEntry* findSuite(const char* name, int32_t version)
{
    for (const SuiteEntry& entry : kSuites)
        if (name && !strcmp(entry.name, name) && entry.version == version)
            return &entry;
    return nullptr;
}

int32_t acquireSuite(const char* name, int32_t version, const void** suite)
{
    const SuiteEntry* entry = findSuite(name, version);
    if (suite)
        *suite = entry ? entry->suite : nullptr;
    int32_t result = entry && suite ? kPlayerHostOK : kPlayerHostNotFound;
    if (result == kPlayerHostOK)
        ++s_suitesHeld;
    logLine("suite acquire \"%s\" %d -> %d", name ? name : "", version, result);
    return result;
}

int32_t releaseSuite(const char* name, int32_t version)
{
    int32_t result = findSuite(name, version) ? kPlayerHostOK : kPlayerHostNotFound;
    if (result == kPlayerHostOK)
        --s_suitesHeld;
    logLine("suite release \"%s\" %d -> %d", name ? name : "", version, result);
    return result;
}

const PlayerBasicSuite kBasicSuite{acquireSuite, releaseSuite};
const PlayerBasicSuite* getBasicSuite()
{
    return &kBasicSuite;
}

PlayerStandardParms s_standardParameters{1, &kMemory, &kUtilities};

}  // namespace

PlayerStandardParms* standardParameters()
{
    return &s_standardParameters;
}

void setProcessorCount(uint32_t count)
{
    s_processorCount = count ? count : 1;
}

int64_t blocksAlive()
{
    std::lock_guard lock(s_blocksMutex);
    return int64_t(s_blocks.size());
}

int64_t suitesHeld()
{
    return s_suitesHeld;
}

int64_t segmentObjectsHeld()
{
    return s_segmentObjects;
}

std::string utf8FromUTF16(const uint16_t* text, size_t limit)
{
    std::string out;
    for (size_t i = 0; text && i < limit && text[i]; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < limit && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                    char(0x80 | (c & 0x3F))};
    }
    return out;
}

}  // namespace PremiereHost
