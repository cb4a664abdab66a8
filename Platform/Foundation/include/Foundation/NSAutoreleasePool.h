// Autorelease pools: a stack per thread. Objects autoreleased with no pool in place go to the thread's own
// outermost pool, drained when the thread ends (a run loop drains one around each pass it serves).
#pragma once

#include <Foundation/NSObject.h>

class NSAutoreleasePool {
public:
    NSAutoreleasePool();
    ~NSAutoreleasePool();  // drains
    NSAutoreleasePool(const NSAutoreleasePool&) = delete;
    NSAutoreleasePool& operator=(const NSAutoreleasePool&) = delete;
    // Releases what was added to this pool since it was made (or last drained); the pool stays in place.
    void drain();
    static void addObject(NSObject* object);

private:
    size_t m_mark;
};
