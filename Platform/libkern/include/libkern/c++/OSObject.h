// The base of every kernel object: reference counting, two-phase construction (init) and destruction (free).
#pragma once

#include <libkern/c++/OSMetaClass.h>

#include <atomic>

class OSObject : public OSMetaClassBase {
public:
    static const OSMetaClass gMetaClass;
    static const OSMetaClass* const metaClass;
    const OSMetaClass* getMetaClass() const override { return &gMetaClass; }

    // Kernel objects come zero-filled, as on the platform: members a class does not set start out 0.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size);

    OSObject();

    virtual bool init();

    void retain() const override;
    // Frees the object when the last reference goes.
    void release() const override;
    int getRetainCount() const override { return m_retainCount.load(); }

protected:
    ~OSObject() override;
    // Undoes what init did; a subclass frees its own parts and then calls its superclass's free.
    virtual void free();

private:
    mutable std::atomic<int> m_retainCount{1};
};
