// CFRunLoopSource: version-0 sources that any thread signals and the loops they are in perform.
#include "RunLoop.h"

#include <cstdio>
#include <unordered_set>

namespace CF {

namespace {

// Creates version-0 run loop sources, marks them signalled and takes them out of service. A source
// keeps its (loop, mode) pairs under its mutex: sourceJoined and sourceLeft edit the list, while
// signalling and invalidation work from a retained copy. Client callbacks made through
// callForModes run after that mutex is released, so they may call back into the source. The
// signalled and valid flags are atomics, used without the mutex.
std::string describeSource(CFTypeRef object)
{
    auto* source = static_cast<const CFRunLoopSourceObject*>(object);
    char text[80];
    std::snprintf(text, sizeof(text), "<CFRunLoopSource %p>{order = %ld, signalled = %s}", object, source->order,
                  source->signalled.load() ? "Yes" : "No");
    return text;
}

// CFEqual has already matched the class ids, so the casts hold. The perform callback and order
// must agree first; then a's equal callback judges both info pointers, or the pointers themselves
// are compared.
bool equalSources(CFTypeRef a, CFTypeRef b)
{
    auto* left = static_cast<const CFRunLoopSourceObject*>(a);
    auto* right = static_cast<const CFRunLoopSourceObject*>(b);
    if (left->context.perform != right->context.perform || left->order != right->order)
        return false;
    if (left->context.equal)
        return left->context.equal(left->context.info, right->context.info);
    return left->context.info == right->context.info;
}

constexpr TypeClass kRunLoopSourceClass{kRunLoopSourceTypeId, deleteAs<CFRunLoopSourceObject>, equalSources,
                                        nullptr, describeSource};

// The (loop, mode) pairs the source is in, with each loop retained for the caller.
std::vector<std::pair<CFRunLoopObject*, std::string>> retainedPlaces(CFRunLoopSourceObject* source, bool takeAll)
{
    std::lock_guard<std::mutex> lock(source->mutex);
    auto places = source->scheduledIn;
    if (takeAll)
        source->scheduledIn.clear();
    // Done while the mutex is held, so sourceLeft cannot drop a pair between the copy and the
    // retain. Each pair carries its own retain, which the caller releases pair by pair.
    for (auto& place : places)
        CFRetain(place.first);
    return places;
}

void callForModes(CFRunLoopSourceObject* source, CFRunLoopObject* loop, const std::vector<std::string>& modes,
                  void (*callback)(void*, CFRunLoopRef, CFStringRef))
{
    if (!callback)
        return;
    for (const auto& mode : modes) {
        CFStringRef name = makeString(mode);
        callback(source->context.info, loop, name);
        CFRelease(name);
    }
}

}  // namespace

void sourceJoined(CFRunLoopSourceObject* source, CFRunLoopObject* loop, const std::vector<std::string>& modes)
{
    {
        // Recorded before the schedule callback runs, so a signal sent from inside that callback
        // already finds the loop to wake.
        std::lock_guard<std::mutex> lock(source->mutex);
        for (const auto& mode : modes)
            source->scheduledIn.emplace_back(loop, mode);
    }
    callForModes(source, loop, modes, source->context.schedule);
}

void sourceLeft(CFRunLoopSourceObject* source, CFRunLoopObject* loop, const std::vector<std::string>& modes)
{
    {
        std::lock_guard<std::mutex> lock(source->mutex);
        for (const auto& mode : modes) {
            auto& places = source->scheduledIn;
            auto found = std::find(places.begin(), places.end(), std::make_pair(loop, mode));
            if (found != places.end())
                places.erase(found);
        }
    }
    callForModes(source, loop, modes, source->context.cancel);
}

}  // namespace CF

CFRunLoopSourceObject::CFRunLoopSourceObject(CFIndex sourceOrder, const CFRunLoopSourceContext& sourceContext)
    : Object(&CF::kRunLoopSourceClass), order(sourceOrder), context(sourceContext)
{
    // The retain callback may return a different pointer; storing its result lets the destructor
    // release exactly what was retained.
    if (context.retain)
        context.info = const_cast<void*>(context.retain(context.info));
}

CFRunLoopSourceObject::~CFRunLoopSourceObject()
{
    if (context.release)
        context.release(context.info);
}

CFTypeID CFRunLoopSourceGetTypeID(void)
{
    return CF::kRunLoopSourceTypeId;
}

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext* context)
{
    if (!context || context->version != 0) {
        CF::report("CFRunLoopSourceCreate", context ? "only version-0 sources exist" : "NULL context");
        return nullptr;
    }
    return new CFRunLoopSourceObject(order, *context);
}

CFIndex CFRunLoopSourceGetOrder(CFRunLoopSourceRef source)
{
    auto* object = CF::as<CFRunLoopSourceObject>(source, "CFRunLoopSourceGetOrder");
    return object ? object->order : 0;
}

void CFRunLoopSourceGetContext(CFRunLoopSourceRef source, CFRunLoopSourceContext* context)
{
    auto* object = CF::as<CFRunLoopSourceObject>(source, "CFRunLoopSourceGetContext");
    if (object && context)
        *context = object->context;
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source)
{
    auto* object = CF::as<CFRunLoopSourceObject>(source, "CFRunLoopSourceSignal");
    if (!object || !object->valid.load())
        return;
    // Set before any wake-up, so that a loop woken below finds the flag up. With no loops in the
    // list the flag just stays set.
    object->signalled.store(true);
    std::unordered_set<CFRunLoopObject*> woken;
    for (auto& [loop, mode] : CF::retainedPlaces(object, false)) {
        // A loop in two modes appears twice: insert succeeds only the first time, giving one
        // wakeUp but two releases for the two retains.
        if (woken.insert(loop).second)
            loop->wakeUp();
        CFRelease(loop);
    }
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source)
{
    auto* object = CF::as<CFRunLoopSourceObject>(source, "CFRunLoopSourceInvalidate");
    if (!object || !object->valid.exchange(false))
        return;
    // Keeps the source alive to the end of this function, even if leaving a loop drops the last
    // other reference.
    CFRetain(object);
    for (auto& [loop, mode] : CF::retainedPlaces(object, true)) {
        {
            // The inner scope destroys `later` before cancel is called and while the loop is still
            // retained.
            CF::ReleaseLater later;
            CF::leave(loop, object, std::string(CF::kAllModesName), later);
        }
        CF::callForModes(object, loop, {mode}, object->context.cancel);
        CFRelease(loop);
    }
    CFRelease(object);
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source)
{
    auto* object = CF::as<CFRunLoopSourceObject>(source, "CFRunLoopSourceIsValid");
    return object && object->valid.load();
}
