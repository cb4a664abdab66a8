// Autorelease pools: one stack of pending releases per thread; a pool is a mark in it.
#include <Foundation/NSAutoreleasePool.h>

#include <vector>

namespace {

struct PendingReleases {
    std::vector<NSObject*> objects;
    // The thread's outermost pool: whatever was autoreleased with no pool in place goes when the thread ends.
    ~PendingReleases() { releaseDownTo(0); }
    void releaseDownTo(size_t mark)
    {
        // A release may autorelease more objects (a destructor's own temporaries): those go too.
        while (objects.size() > mark) {
            NSObject* object = objects.back();
            objects.pop_back();
            object->release();
        }
    }
};

PendingReleases& pending()
{
    thread_local PendingReleases releases;
    return releases;
}

}  // namespace

NSAutoreleasePool::NSAutoreleasePool() : m_mark(pending().objects.size()) {}

NSAutoreleasePool::~NSAutoreleasePool()
{
    drain();
}

void NSAutoreleasePool::drain()
{
    pending().releaseDownTo(m_mark);
}

void NSAutoreleasePool::addObject(NSObject* object)
{
    if (object)
        pending().objects.push_back(object);
}
