// The root of every Foundation and AppKit class: an intrusive reference count, autorelease, description and
// equality, key-value coding over a per-class property table, key-value observing, and perform-on-thread.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

class NSObject;
class NSString;
class NSDictionary;
class NSThread;
class NSPropertyTable;
namespace Foundation {
void makeImmortal(NSObject* object);
}

typedef NSObject* id;
typedef std::function<void(id sender)> SEL;
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef bool BOOL;
#ifndef YES
#define YES true
#define NO false
#endif

enum : NSInteger { NSNotFound = 0x7fffffffffffffffL };

typedef NSUInteger NSKeyValueObservingOptions;
enum : NSUInteger {
    NSKeyValueObservingOptionNew = 0x01,
    NSKeyValueObservingOptionOld = 0x02,
    NSKeyValueObservingOptionInitial = 0x04,
    NSKeyValueObservingOptionPrior = 0x08,
};

// Keys of the change dictionary given to observeValueForKeyPath.
extern NSString* const NSKeyValueChangeKindKey;
extern NSString* const NSKeyValueChangeNewKey;
extern NSString* const NSKeyValueChangeOldKey;
extern NSString* const NSKeyValueChangeNotificationIsPriorKey;
enum : NSUInteger { NSKeyValueChangeSetting = 1 };

class NSObject {
public:
    NSObject();
    virtual ~NSObject();
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    // Counts are thread-safe. An object made with `new` starts with one reference, owned by its maker.
    NSObject* retain();
    void release();
    // Releases the object when the innermost autorelease pool of this thread drains.
    NSObject* autorelease();
    NSUInteger retainCount() const;

    virtual NSString* description() const;
    virtual bool isEqual(const NSObject* other) const;
    virtual NSUInteger hash() const;
    // The class's name as C++ sees it, for descriptions and logs.
    std::string className() const;
    // The object as a CF property-list object (string, number, boolean, data, date, array, dictionary) that the
    // caller owns; NULL for objects that have none. Collections convert their elements in depth.
    virtual CFTypeRef copyPropertyList() const;

    // Key-value coding through the class's property table (see NSPropertyTable). An unknown key is reported
    // and reads as nil; setValue notifies the key's observers around the change.
    virtual id valueForKey(NSString* key);
    virtual void setValue(id value, NSString* key);
    id valueForKeyPath(NSString* keyPath);
    void setValueForKeyPath(id value, NSString* keyPath);
    // The class's table; a class with properties overrides it and chains to its base's table.
    virtual const NSPropertyTable* propertyTable() const;

    // Key-value observing of this object's keys. The observer is not retained: it removes itself before it goes.
    void addObserver(NSObject* observer, NSString* keyPath, NSKeyValueObservingOptions options,
                     void* context = nullptr);
    void removeObserver(NSObject* observer, NSString* keyPath);
    void willChangeValueForKey(NSString* key);
    void didChangeValueForKey(NSString* key);
    // Called on the thread that changed the value.
    virtual void observeValueForKeyPath(NSString* keyPath, id object, NSDictionary* change, void* context);

    // Runs `work` on the main thread's run loop (or the given thread's) in the common modes; with
    // `waitUntilDone` the caller waits until it ran. From the target thread itself with waiting, it runs at once.
    void performSelectorOnMainThread(std::function<void()> work, bool waitUntilDone);
    void performSelector(std::function<void()> work, NSThread* onThread, bool waitUntilDone);
    // Runs `work` on this thread's run loop after `delay` seconds.
    void performSelector(std::function<void()> work, double afterDelay);

private:
    friend void Foundation::makeImmortal(NSObject* object);
    struct Observers;
    mutable std::atomic<long> m_refs;
    std::atomic<Observers*> m_observers;
    Observers* observers();
};

// A strong reference for C++ owners: retains what it holds, releases it when it lets go.
template <class T>
class NSRef {
public:
    NSRef() = default;
    NSRef(T* object) : m_object(object) { retainHeld(); }
    NSRef(const NSRef& other) : m_object(other.m_object) { retainHeld(); }
    NSRef(NSRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ~NSRef() { releaseHeld(); }
    NSRef& operator=(T* object)
    {
        if (object)
            object->retain();
        releaseHeld();
        m_object = object;
        return *this;
    }
    NSRef& operator=(const NSRef& other) { return *this = other.m_object; }
    NSRef& operator=(NSRef&& other) noexcept
    {
        if (this != &other) {
            releaseHeld();
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }
    // Takes over a reference the caller owns (from `new`), without retaining it again.
    static NSRef adopt(T* object)
    {
        NSRef ref;
        ref.m_object = object;
        return ref;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    operator T*() const { return m_object; }

private:
    void retainHeld()
    {
        if (m_object)
            m_object->retain();
    }
    void releaseHeld()
    {
        if (m_object)
            m_object->release();
    }
    T* m_object = nullptr;
};

// Makes an object with `new` and hands it to the current autorelease pool, as a class's factory methods do.
template <class T, class... Args>
T* NSAutoreleased(Args&&... args)
{
    T* object = new T(std::forward<Args>(args)...);
    object->autorelease();
    return object;
}

// A class's table of observable properties: a getter and an optional setter per key, with a base table to
// fall back on. A class builds its table once (a function-local static) and returns it from propertyTable().
class NSPropertyTable {
public:
    using Getter = std::function<id(NSObject* self)>;
    using Setter = std::function<void(NSObject* self, id value)>;
    explicit NSPropertyTable(const NSPropertyTable* base = nullptr);
    ~NSPropertyTable();
    NSPropertyTable(NSPropertyTable&& other) noexcept : m_base(other.m_base), m_entries(other.m_entries)
    {
        other.m_entries = nullptr;
    }
    NSPropertyTable(const NSPropertyTable&) = delete;
    NSPropertyTable& operator=(const NSPropertyTable&) = delete;
    NSPropertyTable& add(const std::string& key, Getter getter, Setter setter = nullptr);
    const Getter* getter(const std::string& key) const;
    const Setter* setter(const std::string& key) const;

private:
    struct Entries;
    const NSPropertyTable* m_base;
    Entries* m_entries;
};
