// Run loop, source and timer objects, and the membership of sources and timers in a loop's modes.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFRunLoop.h>
#include <Machine/Clock.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct CFRunLoopObject;

struct CFRunLoopSourceObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kRunLoopSourceTypeId;
    CFRunLoopSourceObject(CFIndex sourceOrder, const CFRunLoopSourceContext& sourceContext);
    ~CFRunLoopSourceObject();

    const CFIndex order;
    CFRunLoopSourceContext context;
    std::atomic<bool> valid{true};
    std::atomic<bool> signalled{false};

    std::mutex mutex;
    // Each (loop, mode) the source is in. A loop takes itself out of this list before it goes, so a loop found
    // here under the mutex may be retained.
    std::vector<std::pair<CFRunLoopObject*, std::string>> scheduledIn;
};

struct CFRunLoopTimerObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kRunLoopTimerTypeId;
    CFRunLoopTimerObject(Machine::Time firstFire, CFTimeInterval repeatInterval, CFIndex timerOrder,
                         CFRunLoopTimerCallBack timerCallout, const CFRunLoopTimerContext& timerContext);
    ~CFRunLoopTimerObject();

    const CFTimeInterval interval;  // 0 for a one-shot timer
    const Machine::Time intervalNanos;
    const CFIndex order;
    const CFRunLoopTimerCallBack callout;
    CFRunLoopTimerContext context;
    std::atomic<bool> valid{true};

    std::mutex mutex;
    Machine::Time fireTime;           // kForever once a one-shot timer fired
    CFRunLoopObject* loop = nullptr;  // the loop whose modes hold it; cleared as scheduledIn above
};

struct CFRunLoopObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kRunLoopTypeId;
    CFRunLoopObject();

    // Members are retained.
    struct Mode {
        std::vector<CFRunLoopSourceObject*> sources;
        std::vector<CFRunLoopTimerObject*> timers;
    };

    void wakeUp();

    std::mutex mutex;
    Machine::WaitQueue wakeups;
    std::map<std::string, Mode> modes;
    std::set<std::string> commonModes;
    Mode common;  // what was added to kCFRunLoopCommonModes, joined to every common mode
    // One per nested run, innermost last. A stop is the run's that was innermost when it came: a run started
    // inside it later (in a callout) does not take it.
    struct Run {
        std::string mode;
        bool stopRequested = false;
    };
    std::vector<Run> runs;
    bool wakePending = false;
    bool waiting = false;
};

namespace CF {

inline constexpr std::string_view kDefaultModeName = "kCFRunLoopDefaultMode";
inline constexpr std::string_view kCommonModesName = "kCFRunLoopCommonModes";
// Stands for every mode and the common set, when a source or timer leaves a loop altogether.
inline constexpr std::string_view kAllModesName{"\0all", 4};

template <class T>
T* retained(T* object)
{
    CFRetain(object);
    return object;
}

// The mode's name, or empty (after a report) when it is not a string.
std::string modeName(CFStringRef mode, const char* function);

// Releases what it collected when it goes: objects that leave a loop under its mutex are released after it, so
// that no release callback runs with the mutex held.
class ReleaseLater {
public:
    ReleaseLater() = default;
    ~ReleaseLater();
    ReleaseLater(const ReleaseLater&) = delete;
    ReleaseLater& operator=(const ReleaseLater&) = delete;
    void add(CFTypeRef object) { m_objects.push_back(object); }

private:
    std::vector<CFTypeRef> m_objects;
};

template <class Item>
std::vector<Item*>& membersOf(CFRunLoopObject::Mode& mode);
template <>
inline std::vector<CFRunLoopSourceObject*>& membersOf(CFRunLoopObject::Mode& mode)
{
    return mode.sources;
}
template <>
inline std::vector<CFRunLoopTimerObject*>& membersOf(CFRunLoopObject::Mode& mode)
{
    return mode.timers;
}

// Adds the item to the mode (or to every common mode); returns the modes it newly joined.
template <class Item>
std::vector<std::string> join(CFRunLoopObject* loop, Item* item, const std::string& mode)
{
    std::vector<std::string> joined;
    std::lock_guard<std::mutex> lock(loop->mutex);
    auto add = [&](CFRunLoopObject::Mode& members, const std::string* name) {
        auto& items = membersOf<Item>(members);
        if (std::find(items.begin(), items.end(), item) != items.end())
            return;
        CFRetain(item);
        items.push_back(item);
        if (name)
            joined.push_back(*name);
    };
    if (mode == kCommonModesName) {
        add(loop->common, nullptr);
        for (const auto& name : loop->commonModes)
            add(loop->modes[name], &name);
    } else {
        add(loop->modes[mode], &mode);
    }
    return joined;
}

// Takes the item out of the mode (or every common mode, or everywhere); returns the modes it left.
template <class Item>
std::vector<std::string> leave(CFRunLoopObject* loop, Item* item, const std::string& mode, ReleaseLater& later)
{
    std::vector<std::string> left;
    std::lock_guard<std::mutex> lock(loop->mutex);
    auto remove = [&](CFRunLoopObject::Mode& members, const std::string* name) {
        auto& items = membersOf<Item>(members);
        auto found = std::find(items.begin(), items.end(), item);
        if (found == items.end())
            return;
        items.erase(found);
        later.add(item);
        if (name)
            left.push_back(*name);
    };
    bool all = mode == kAllModesName;
    if (all || mode == kCommonModesName)
        remove(loop->common, nullptr);
    for (auto& [name, members] : loop->modes) {
        if (all || name == mode || (mode == kCommonModesName && loop->commonModes.count(name)))
            remove(members, &name);
    }
    return left;
}

// Whether the item is still in any mode of the loop.
template <class Item>
bool isMember(CFRunLoopObject* loop, Item* item)
{
    std::lock_guard<std::mutex> lock(loop->mutex);
    for (auto& [name, members] : loop->modes) {
        auto& items = membersOf<Item>(members);
        if (std::find(items.begin(), items.end(), item) != items.end())
            return true;
    }
    return false;
}

// The source's side of joining and leaving: its list of loops and its schedule and cancel callbacks.
void sourceJoined(CFRunLoopSourceObject* source, CFRunLoopObject* loop, const std::vector<std::string>& modes);
void sourceLeft(CFRunLoopSourceObject* source, CFRunLoopObject* loop, const std::vector<std::string>& modes);
// The timer's side of leaving: forgets the loop once no mode of it holds the timer.
void timerLeft(CFRunLoopTimerObject* timer, CFRunLoopObject* loop);

}  // namespace CF
