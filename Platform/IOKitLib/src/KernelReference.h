// One reference on a kernel object of the transport, dropped when it goes.
#pragma once

#include <IOKitLib/Transport.h>

#include <utility>

namespace IOKitLib {

// Move-only, so each kernel reference has one owner and is released once. An object of 0 means
// empty.
class KernelReference {
public:
    KernelReference() = default;
    // Takes over a reference the caller already has; it does not add one.
    KernelReference(Transport& transport, KernelObject object) : m_transport(&transport), m_object(object) {}
    KernelReference(KernelReference&& other) noexcept
        : m_transport(other.m_transport), m_object(std::exchange(other.m_object, 0))
    {
    }
    KernelReference& operator=(KernelReference&& other) noexcept
    {
        if (this != &other) {
            // The old object goes back through its own transport before m_transport is replaced.
            reset();
            m_transport = other.m_transport;
            m_object = std::exchange(other.m_object, 0);
        }
        return *this;
    }
    KernelReference(const KernelReference&) = delete;
    KernelReference& operator=(const KernelReference&) = delete;
    ~KernelReference() { reset(); }

    KernelObject get() const { return m_object; }
    explicit operator bool() const { return m_object != 0; }
    void reset()
    {
        // The member is cleared before the release runs, so a repeated reset does nothing.
        if (m_object)
            m_transport->releaseObject(std::exchange(m_object, 0));
    }

private:
    Transport* m_transport = nullptr;
    KernelObject m_object = 0;
};

}  // namespace IOKitLib
