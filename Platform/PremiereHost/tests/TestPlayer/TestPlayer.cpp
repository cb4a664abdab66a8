// A player plug-in for premiere-host's tests: it answers the selectors simply, asks for renders and audio, and
// prints what it got ("plugin ..." lines on standard output, between the host's own).
#include <PremiereHost/PlayerInterface.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct Instance {
    int32_t playerID;
    PlayerTime ticksPerFrame;
    PlayerTime position;
    const PlayerStandardParms* stdParms;
};

const PlayerBasicSuite* g_basic;
const PlayerRenderSuite* g_render;
const PlayerAudioSuite* g_audio;
const PlayerMemoryManagerSuite* g_memoryManager;
const PlayerLegacySuite* g_legacy;
const PlayerDeviceControlSuite* g_device;
const PlayerPPixSuite* g_ppix;
const PlayerScopeRenderSuite* g_scope;
const PlayerImageProcessingSuite* g_image;
const PlayerTimeSuite* g_time;
const PlayerErrorSuite* g_error;
const PlayerVideoSegmentSuite* g_segment;
const PlayerMediaAcceleratorSuite* g_accelerator;
const PlayerRollCrawlSuite* g_rollCrawl;

std::mutex g_mutex;
std::map<int32_t, int> g_answers;       // request ID -> completions seen (-1: still pending)
std::atomic<std::thread::id> g_requesting{};  // the thread inside a request call

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The host writes its own lines on standard output from its threads: a line goes out in one write, whole.
void say(const char* format, ...)
{
    char line[1024] = "plugin ";
    const size_t prefix = strlen(line);
    va_list args;
    va_start(args, format);
    vsnprintf(line + prefix, sizeof line - prefix - 1, format, args);
    va_end(args);
    strcat(line, "\n");
    std::lock_guard lock(g_mutex);
    fputs(line, stdout);
    fflush(stdout);
}

template <class Suite>
bool acquire(const char* name, int32_t version, const Suite*& suite)
{
    const void* found = nullptr;
    int32_t result = g_basic->acquireSuite(name, version, &found);
    suite = static_cast<const Suite*>(found);
    return result == kPlayerHostOK && suite;
}

void completion(void* context, int32_t requestID, PlayerPPixHand frame)
{
    bool inside = g_requesting.load() == std::this_thread::get_id();
    int seen;
    {
        std::lock_guard lock(g_mutex);
        seen = ++g_answers[requestID];
    }
    PlayerRect16 rect{};
    if (frame)
        g_ppix->getBounds(frame, &rect);
    say("completion id=%d context=%s frame=%s size=%dx%d count=%d%s", requestID,
        context == &g_answers ? "ok" : "wrong", frame ? "yes" : "null", rect.right, rect.bottom, seen,
        inside ? " inside-request" : "");
    if (frame)
        g_ppix->dispose(frame);
}

void request(Instance* instance, PlayerTime time)
{
    uint32_t formats[] = {kPlayerFormatVUYA, kPlayerFormatBGRA};
    PlayerRect16 rect{0, 0, 36, 64};
    int32_t id = -1;
    PlayerPPixHand frame = nullptr;
    {
        std::lock_guard lock(g_mutex);
        g_requesting = std::this_thread::get_id();
    }
    int32_t result = g_render->requestRender(instance->playerID, time, &g_answers, &id, &frame, formats, 2, &rect, 1, 1,
                                             2, 26, 1);
    g_requesting = std::thread::id();
    {
        std::lock_guard lock(g_mutex);
        if (result == kPlayerHostRenderPending)
            g_answers.emplace(id, 0);
    }
    say("request id=%d result=0x%x at-once=%s", id, unsigned(result), frame ? "yes" : "no");
    if (frame)
        g_ppix->dispose(frame);
}

void cancelPending(Instance* instance)
{
    std::map<int32_t, int> answers;
    {
        std::lock_guard lock(g_mutex);
        answers = g_answers;
    }
    for (auto& [id, seen] : answers)
        if (!seen)
            say("cancel id=%d result=%d", id, g_render->cancelRender(instance->playerID, id));
}

void pullAudio(Instance* instance, const PlayerPrerollRecord* record)
{
    static float planes[kPlayerAudioPlanes][1602];
    float* pointers[kPlayerAudioPlanes];
    for (int c = 0; c < kPlayerAudioPlanes; ++c) {
        std::fill(std::begin(planes[c]), std::end(planes[c]), 7.0f);
        pointers[c] = planes[c];
    }
    PlayerAudioFormat format{48000.0f, 1602, {}};
    PlayerAudioRange range{record->inPoint, record->outPoint, record->startPosition, record->loop};
    g_audio->startAudio(instance->playerID, kPlayerAudioModePlay, &format);
    g_audio->setPlayRange(instance->playerID, &range, 0, record->speed);
    int32_t result = g_audio->getSamples(instance->playerID, 0, pointers, 1602);
    int untouched = 0;
    for (int c = 2; c < kPlayerAudioPlanes; ++c)
        untouched += planes[c][0] == 7.0f;
    say("audio result=%d ch1[1]=%.4f ch2=%.4f untouched=%d", result, double(planes[0][1]), double(planes[1][0]), untouched);
    g_audio->stopAudio(instance->playerID);
}

void walkSegments(uint32_t timelineID)
{
    PlayerSegmentsRef segments = nullptr;
    int32_t count = 0;
    if (g_segment->acquireSegments(timelineID, &segments) || g_segment->segmentCount(segments, &count))
        return;
    for (int32_t i = 0; i < count; ++i) {
        PlayerTime start, end, offset;
        char key[kPlayerSegmentKeySize];
        uint32_t node;
        char type[kPlayerNodeTypeSize];
        if (g_segment->segmentAt(segments, i, &start, &end, &offset, key) || g_segment->nodeForKey(key, &node))
            continue;
        g_segment->nodeType(node, type);
        int32_t inputs = 0;
        g_segment->inputCount(node, &inputs);
        say("segment %d key=%s type=%s inputs=%d", i, key, type, inputs);
        g_segment->releaseNode(node);
    }
    g_segment->releaseSegments(segments);
}

// Every host function once, each suite in its order, for the test that checks positions.
void callEverything(Instance* instance)
{
    auto reserved = [](const char* suite, int position, PlayerReservedFunction f) {
        say("calls %s %d", suite, position);
        f();
    };
    auto calls = [](const char* suite, int position) { say("calls %s %d", suite, position); };
    const PlayerStandardParms* std = instance->stdParms;
    calls("memory", 1);
    void* block = std->memory->newPtrClear(8);
    calls("memory", 2);
    std->memory->disposePtr(block);
    say("processors=%u", std->utilities->getProcessorCount());

    PlayerRollCrawlSuite rc = *g_rollCrawl;
    int32_t isRollCrawl = 0;
    PlayerPPixHand frame = nullptr;
    calls("rollcrawl", 1), rc.getRollCrawlInfo(1, &isRollCrawl);
    calls("rollcrawl", 2), rc.renderRollCrawl(1, kPlayerFormatBGRA, 32, 16, 1, 1, &frame);

    const PlayerRenderSuite& r = *g_render;
    reserved("render", 1, r.reserved1);
    calls("render", 2);
    request(instance, 0);
    calls("render", 3), r.registerAsyncCallback(instance->playerID, completion);
    reserved("render", 4, r.reserved4);
    calls("render", 5), r.cancelRender(instance->playerID, 999999);
    PlayerReservedFunction renderReserved[] = {r.reserved6, r.reserved7, r.reserved8, r.reserved9, r.reserved10,
                                               r.reserved11, r.reserved12, r.reserved13};
    for (int i = 0; i < 8; ++i)
        reserved("render", 6 + i, renderReserved[i]);
    calls("render", 14), r.dropsReported(instance->playerID);

    PlayerPrerollRecord record{0, kPlayerTimeMax, 0, 0, 1.0f, 0, 0, 0};
    const PlayerAudioSuite& a = *g_audio;
    reserved("audio", 1, a.reserved1);
    calls("audio", 2), calls("audio", 3), calls("audio", 4), pullAudio(instance, &record);
    PlayerTime at = 0;
    calls("audio", 5), a.scrubTo(instance->playerID, &at, 0);
    reserved("audio", 6, a.reserved6);
    reserved("audio", 7, a.reserved7);
    calls("audio", 8), a.setSpeed(instance->playerID, 2.0f);
    calls("audio", 9), a.stopAudio(instance->playerID);

    const PlayerMemoryManagerSuite& m = *g_memoryManager;
    calls("memorymanager", 1), m.reserveMemory(instance->playerID, 1);
    PlayerReservedFunction memoryReserved[] = {m.reserved2, m.reserved3, m.reserved4, m.reserved5, m.reserved6,
                                               m.reserved7, m.reserved8, m.reserved9, m.reserved10, m.reserved11};
    for (int i = 0; i < 10; ++i)
        reserved("memorymanager", 2 + i, memoryReserved[i]);
    calls("memorymanager", 12), m.disposeString(nullptr);

    calls("legacy", 1), g_legacy->ticksPerFrame(25, 1);
    calls("devicecontrol", 1), g_device->prepare(3);
    calls("devicecontrol", 2), g_device->preroll(3);
    calls("devicecontrol", 3), g_device->play(3);
    calls("devicecontrol", 4), g_device->stop(3);

    const PlayerPPixSuite& p = *g_ppix;
    char* pixels = nullptr;
    PlayerRect16 rect{};
    int32_t rowBytes = 0, milliseconds = 0;
    uint32_t format = 0;
    calls("ppix", 2), p.getPixels(frame, 0, &pixels);
    calls("ppix", 3), p.getBounds(frame, &rect);
    calls("ppix", 4), p.getRowBytes(frame, &rowBytes);
    reserved("ppix", 5, p.reserved5);
    calls("ppix", 6), p.getPixelFormat(frame, &format);
    reserved("ppix", 7, p.reserved7);
    reserved("ppix", 8, p.reserved8);
    calls("ppix", 9), p.getRenderTime(frame, &milliseconds);
    say("ppix bounds=%dx%d row-bytes=%d format=%.4s", rect.right, rect.bottom, rowBytes, reinterpret_cast<char*>(&format));

    const PlayerImageProcessingSuite& ip = *g_image;
    PlayerReservedFunction imageReserved[] = {ip.reserved1, ip.reserved2, ip.reserved3, ip.reserved4};
    for (int i = 0; i < 4; ++i)
        reserved("imageprocessing", 1 + i, imageReserved[i]);
    static uint8_t uyvy[16 * 8 * 2];
    calls("imageprocessing", 5), ip.convertAndScale(format, rect.right, rect.bottom, rowBytes, 0, pixels,
                                                     kPlayerFormatUYVY, 16, 8, 32, 0, uyvy, 2);
    say("converted=%02x%02x%02x%02x", uyvy[0], uyvy[1], uyvy[2], uyvy[3]);
    calls("ppix", 1), p.dispose(frame);

    PlayerDisplayParameters display{};
    PlayerViewRect viewRect{0, 0, 1, 1};
    calls("scope", 1), g_scope->drawScope(&rect, 0, nullptr, kPlayerFormatBGRA, &display, 0, &viewRect, &rect);

    PlayerTime ticks = 0;
    calls("time", 1), g_time->ticksPerSecond(&ticks);
    reserved("time", 2, g_time->reserved2);
    calls("time", 3), g_time->ticksPerAudioSample(48000.0f, &ticks);

    const uint16_t title[] = {'T', 'i', 't', 'l', 'e', 0}, message[] = {'M', 'e', 's', 's', 'a', 'g', 'e', 0};
    calls("error", 1), g_error->reportMessage(kPlayerMessageWarning, title, message);

    const PlayerVideoSegmentSuite& s = *g_segment;
    PlayerSegmentsRef segments = nullptr;
    PlayerTime start, end, offset;
    char key[kPlayerSegmentKeySize] = "";
    char type[kPlayerNodeTypeSize];
    uint32_t node = 0, input = 0, op = 0;
    int32_t count = 0;
    char* value = nullptr;
    reserved("segment", 1, s.reserved1);
    calls("segment", 2), s.acquireSegments(1, &segments);
    reserved("segment", 3, s.reserved3);
    reserved("segment", 5, s.reserved5);
    calls("segment", 6), s.segmentCount(segments, &count);
    calls("segment", 7), s.segmentAt(segments, 0, &start, &end, &offset, key);
    calls("segment", 8), s.nodeForKey(key, &node);
    calls("segment", 10), s.nodeType(node, type);
    calls("segment", 11), s.inputCount(node, &count);
    calls("segment", 12), s.inputAt(node, 0, &offset, &input);
    calls("segment", 13), s.operatorCount(input, &count);
    calls("segment", 14), s.operatorAt(input, 0, &op);
    uint32_t media = 0;
    s.inputAt(input, 0, &offset, &media);
    reserved("segment", 15, s.reserved15);
    calls("segment", 16), s.nodeProperty(media, "MediaNode::ClipSpeed", &value);
    m.disposeString(value);
    s.releaseNode(media);
    calls("segment", 9), s.releaseNode(input);
    if (op)
        s.releaseNode(op);
    s.releaseNode(node);
    calls("segment", 4), s.releaseSegments(segments);
    reserved("mediaaccelerator", 1, g_accelerator->reserved1);
}

const struct {
    const char* name;
    int32_t version;
} kReleased[] = {{kPlayerRenderSuite, 4}, {kPlayerAudioSuite, 2}, {kPlayerMemoryManagerSuite, 3},
                 {kPlayerVideoSegmentSuite, 3}, {kPlayerLegacySuite, 1}, {kPlayerMediaAcceleratorSuite, 3},
                 {kPlayerDeviceControlSuite, 1}, {kPlayerPPixSuite, 1}, {kPlayerScopeRenderSuite, 2},
                 {kPlayerImageProcessingSuite, 1}, {kPlayerTimeSuite, 1}, {kPlayerErrorSuite, 3},
                 {kPlayerRollCrawlSuite, 1}};

int32_t create(PlayerStandardParms* stdParms, void** where, const PlayerCreationRecord* creation)
{
    auto* instance = static_cast<Instance*>(stdParms->memory->newPtrClear(sizeof(Instance)));
    if (!instance)
        return kPlayerFailure;
    bool zeroed = !instance->playerID && !instance->ticksPerFrame && !instance->position && !instance->stdParms;
    *where = instance;
    instance->playerID = creation->playerID;
    instance->stdParms = stdParms;
    g_basic = stdParms->utilities->getBasicSuite();
    bool all = acquire(kPlayerRenderSuite, 4, g_render) && acquire(kPlayerAudioSuite, 2, g_audio) &&
               acquire(kPlayerMemoryManagerSuite, 3, g_memoryManager) &&
               g_memoryManager->reserveMemory(instance->playerID, 50000000) == kPlayerHostOK &&
               acquire(kPlayerVideoSegmentSuite, 3, g_segment) && acquire(kPlayerLegacySuite, 1, g_legacy) &&
               acquire(kPlayerMediaAcceleratorSuite, 3, g_accelerator) && acquire(kPlayerDeviceControlSuite, 1, g_device) &&
               acquire(kPlayerPPixSuite, 1, g_ppix) && acquire(kPlayerScopeRenderSuite, 2, g_scope) &&
               acquire(kPlayerImageProcessingSuite, 1, g_image) && acquire(kPlayerTimeSuite, 1, g_time) &&
               acquire(kPlayerErrorSuite, 3, g_error) && acquire(kPlayerRollCrawlSuite, 1, g_rollCrawl);
    const void* missing = nullptr;
    bool refused = g_basic->acquireSuite(kPlayerRenderSuite, 5, &missing) != kPlayerHostOK && !missing;
    if (!all)
        return kPlayerFailure;
    instance->ticksPerFrame = g_legacy->ticksPerFrame(creation->timebaseRate, creation->timebaseSampleSize);
    say("created player=%d zero-filled=%d ticks-per-frame=%lld processors=%u size=%dx%d prefs=%s unknown-version-refused=%d",
        instance->playerID, zeroed, (long long)instance->ticksPerFrame, stdParms->utilities->getProcessorCount(),
        creation->width, creation->height, creation->preferences ? "given" : "none", refused);
    return g_render->registerAsyncCallback(instance->playerID, completion);
}

void dispose(PlayerStandardParms* stdParms, Instance* instance)
{
    for (auto& suite : kReleased)
        g_basic->releaseSuite(suite.name, suite.version);
    stdParms->memory->disposePtr(instance);
}

void preferencesDialog(PlayerStandardParms* stdParms, PlayerPreferencesDialogRecord* record)
{
    auto* block = static_cast<uint8_t*>(stdParms->memory->newPtrClear(kPlayerPreferencesSize));
    if (!block)
        return;
    const uint32_t words[] = {0x564C4E56, 0, 1};
    memcpy(block, words, sizeof words);
    block[13] = 1;  // a changed setting
    if (record->block)
        stdParms->memory->disposePtr(record->block);
    record->block = block;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t xPlayEntry(int32_t selector, PlayerStandardParms* stdParms,
                                                                      void* privateData, intptr_t param)
{
    auto* instance = static_cast<Instance*>(privateData);
    switch (selector) {
    case kPlayerSelectorStartup:
        snprintf(static_cast<PlayerStartupRecord*>(privateData)->identity, sizeof(PlayerStartupRecord::identity),
                 "HL40 test player");
        return getenv("TEST_PLAYER_REFUSE_STARTUP") ? kPlayerFailure : kPlayerSuccess;
    case kPlayerSelectorShutdown:
        return kPlayerSuccess;
    case kPlayerSelectorNewInstance:
        return create(stdParms, static_cast<void**>(privateData), reinterpret_cast<const PlayerCreationRecord*>(param));
    case kPlayerSelectorDispose:
        if (instance)
            dispose(stdParms, instance);
        return kPlayerSuccess;
    case kPlayerSelectorPluginInfo: {
        auto* info = static_cast<PlayerInfoRecord*>(privateData);
        info->words[3] = 4;
        if (param)
            return kPlayerInfoIndexNotZero;
        info->words[0] = 0x54455354;
        return kPlayerSuccess;
    }
    case kPlayerSelectorPlay: {
        auto* record = reinterpret_cast<const PlayerPrerollRecord*>(param);
        for (int i = 0; i < 4; ++i)
            request(instance, record->startPosition + i * instance->ticksPerFrame);
        return kPlayerSuccess;
    }
    case kPlayerSelectorPreroll:
        pullAudio(instance, reinterpret_cast<const PlayerPrerollRecord*>(param));
        return kPlayerSuccess;
    case kPlayerSelectorStop:
        cancelPending(instance);
        return kPlayerSuccess;
    case kPlayerSelectorSetPosition:
        instance->position = PlayerTime(param);
        request(instance, instance->position);
        return kPlayerSuccess;
    case kPlayerSelectorGetPosition: {
        auto* record = reinterpret_cast<PlayerPositionRecord*>(param);
        record->position = instance->position;
        record->playing = 0;
        return kPlayerSuccess;
    }
    case kPlayerSelectorPixelFormats: {
        auto* record = reinterpret_cast<PlayerPixelFormatsRecord*>(param);
        record->formats[0] = kPlayerFormatVUYA;
        record->formats[1] = kPlayerFormatBGRA;
        record->count = 2;
        return kPlayerSuccess;
    }
    case kPlayerSelectorDeviceName: {
        auto* record = reinterpret_cast<PlayerDeviceNameRecord*>(param);
        const char* name = "Test Player";
        for (size_t i = 0; name[i]; ++i)
            record->name[i] = uint16_t(name[i]);
        return kPlayerSuccess;
    }
    case kPlayerSelectorPreferencesDialog:
        preferencesDialog(stdParms, reinterpret_cast<PlayerPreferencesDialogRecord*>(param));
        return kPlayerSuccess;
    case kPlayerSelectorParseSequence:
        walkSegments(1);
        return kPlayerSuccess;
    case kPlayerSelectorRealTimeStatus: {
        auto* record = reinterpret_cast<PlayerRealTimeStatusRecord*>(param);
        record->nextTime = kPlayerTimeMax;
        return kPlayerSuccess;
    }
    case kPlayerSelectorNothing76:
        callEverything(instance);
        return kPlayerSuccess;
    case kPlayerSelectorActivate:
    case kPlayerSelectorHasAudio:
    case kPlayerSelectorViewParameters:
    case kPlayerSelectorSetPreferences:
        return kPlayerSuccess;
    default:
        return kPlayerUnsupported;
    }
}
