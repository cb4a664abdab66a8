// The standard parameters and every suite's function table, handed out by the basic suite.
#include "Suites.h"

#include "SuiteTables.h"

#include "AudioSource.h"
#include "HostLog.h"
#include "RenderQueue.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace PremiereHost {

// Gives the plug-in its way into the host: standardParameters leads to the memory and utility
// tables, the utility table to the basic suite, and acquireSuite from there to a constant function
// table chosen by name and exact version. Render and audio functions pass their arguments on to
// RenderQueue and AudioSource, while the smaller suites are answered here, often with no more than
// a log line. A function is known to the plug-in by its position in a table, so the order of the
// initializers is part of the interface. Counters of blocks, suites and segment objects run
// alongside, for the totals read at the end.
std::atomic<int64_t> g_segmentObjects{0};

int32_t logged(const char* what, int32_t result)
{
    logLine("%s -> %d", what, result);
    return result;
}

namespace {

// Starts at 1 and is kept from zero by setProcessorCount, so getProcessorCount reports at least
// one processor.
std::atomic<uint32_t> s_processorCount{1};
std::atomic<int64_t> s_suitesHeld{0};
std::mutex s_blocksMutex;
// The blocks handed out by newPtrClear and not yet disposed, guarded by s_blocksMutex. The set is
// both the leak count and the test of whether a pointer may be freed.
std::set<void*> s_blocks;

// ---- memory and utilities ----
void* newPtrClear(size_t size)
{
    // A size of zero gives null without asking calloc, whose answer for zero bytes differs between
    // libraries. Other blocks come back zero-filled.
    void* block = size ? calloc(1, size) : nullptr;
    if (block) {
        std::lock_guard lock(s_blocksMutex);
        s_blocks.insert(block);
    }
    logLine("memory new size=%zu -> %s", size, block ? "block" : "null");
    return block;
}

// Frees a block only if it is still in s_blocks. A pointer from elsewhere, or one already
// disposed, is left alone and logged as not found; null is logged as OK.
void disposePtr(void* block)
{
    bool known;
    {
        std::lock_guard lock(s_blocksMutex);
        // Looking up and removing are one step under the lock, so when two threads dispose the
        // same block only one of them sees it as known.
        known = s_blocks.erase(block) > 0;
    }
    // The free has to follow the erase: a block freed first could be handed out again at the same
    // address by newPtrClear, and the erase would then drop the new block's entry.
    if (known)
        free(block);
    logLine("memory dispose -> %d", known || !block ? kPlayerHostOK : kPlayerHostNotFound);
}

// Declared ahead because kUtilities needs its address, while kBasicSuite is defined only after the
// suites it hands out.
const PlayerBasicSuite* getBasicSuite();
uint32_t getProcessorCount()
{
    return s_processorCount;
}

const PlayerMemoryFunctions kMemory{newPtrClear, disposePtr};
const PlayerUtilityFunctions kUtilities{getBasicSuite, getProcessorCount};

// ---- render ----
constexpr char kRender[] = "render";
// The unnamed parameters keep the signature the table expects; their values are not used.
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
// Positions count from 1, and the number given to reserved only feeds the log, so it must agree
// with the place it stands in. Leaving an entry out would shift every later function to a wrong
// position.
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
// Agrees to every amount and only logs it; no memory is set aside and no total is kept.
int32_t reserveMemory(int32_t playerID, uint64_t bytes)
{
    logLine("memorymanager reserve player=%d bytes=%llu -> 0", playerID, (unsigned long long)bytes);
    return kPlayerHostOK;
}
// Takes back a string given to the plug-in. It ends in free, so the string must come from malloc
// or its kin, and it must have been counted in g_segmentObjects when given out. Null changes no
// count.
void disposeString(char* string)
{
    logLine("memorymanager dispose-string -> 0");
    if (string)
        --g_segmentObjects;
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
    // Multiplies before dividing so that no fraction is lost early: 30000 and 1001 give 8475667200
    // ticks, 25 and 1 give 10160640000. A rate of zero gives 0 instead of a division by zero.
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
    // Both comparisons are false for NaN, so it is refused along with rates outside 1 to 1000000.
    // On refusal the caller's value stays as it was.
    bool usable = ticks && rate >= 1.0f && rate <= 1e6f;
    if (usable)
        *ticks = PlayerTime(double(kPlayerTicksPerSecond) / double(rate));
    // A rate of 48000 logs 5292000 ticks. The value is read through the pointer only when usable,
    // since the pointer itself may be null.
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


// ---- error ----
int32_t reportMessage(int32_t kind, const uint16_t* title, const uint16_t* message)
{
    // Reads at most 256 UTF-16 units of each text. The converted strings are temporaries that live
    // to the end of this statement, long enough for the log call.
    logLine("error kind=%d title=\"%s\" message=\"%s\" -> 0", kind, utf8FromUTF16(title, 256).c_str(),
            utf8FromUTF16(message, 256).c_str());
    return kPlayerHostOK;
}
const PlayerErrorSuite kErrorSuite{reportMessage};


// ---- media accelerator ----
constexpr char kAccelerator[] = "mediaaccelerator";
const PlayerMediaAcceleratorSuite kAcceleratorSuite{reserved<kAccelerator, 1>};



// ---- the basic suite ----
struct SuiteEntry {
    const char* name;
    int32_t version;
    const void* suite;
};
// The table type is lost in the void pointer, so the name and version are what tell the caller
// which type to cast back to. Only addresses are stored, so tables defined in other sources need
// not be initialized before this one.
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

// Versions must match exactly; a newer or older one is not substituted. A null name finds nothing,
// being tested before strcmp sees it.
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
    // The caller's pointer is set to null on a miss, so it holds no stale table. Without a place
    // to put the table the call fails as not found, even for a known suite.
    if (suite)
        *suite = entry ? entry->suite : nullptr;
    int32_t result = entry && suite ? kPlayerHostOK : kPlayerHostNotFound;
    // Each successful acquire counts, also repeated ones of the same suite, so each needs its own
    // release.
    if (result == kPlayerHostOK)
        ++s_suitesHeld;
    logLine("suite acquire \"%s\" %d -> %d", name ? name : "", version, result);
    return result;
}

// Only lowers the total shared by all suites. The tables are constants and stay valid after a
// release.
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

// One object for every caller of standardParameters, not const because that function returns a
// pointer to non-const.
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
    // Disposing changes the set's structure, so even reading its size needs the lock.
    std::lock_guard lock(s_blocksMutex);
    return int64_t(s_blocks.size());
}

int64_t suitesHeld()
{
    return s_suitesHeld;
}

int64_t segmentObjectsHeld()
{
    return g_segmentObjects;
}

// The limit counts UTF-16 units, not characters. Conversion ends at a zero unit or at the limit,
// whichever comes first, and null gives an empty string.
std::string utf8FromUTF16(const uint16_t* text, size_t limit)
{
    std::string out;
    for (size_t i = 0; text && i < limit && text[i]; ++i) {
        uint32_t c = text[i];
        // Joins a high and a low surrogate, looking at the next unit only if it lies within the
        // limit. 0xD83D 0xDE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra ++i skips
        // the second half.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < limit && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        // The value's size picks one to four bytes: six bits go into each following byte and the
        // rest into the first. 0xE9 takes two, 0xC3 0xA9.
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
