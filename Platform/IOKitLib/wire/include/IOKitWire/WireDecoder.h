// Reads a message's payload written by Encoder. Every read is checked against what is left: a short, oversized or
// inconsistent payload makes the decoder fail for good (ok() false), and the values it hands out are then zero.
#pragma once

#include <IOKitLib/PropertyValue.h>
#include <IOKitLib/Transport.h>

#include <cstdint>
#include <string>
#include <vector>

namespace IOKitLib::Wire {

class Decoder {
public:
    explicit Decoder(const std::vector<uint8_t>& data) : m_data(data) {}

    uint8_t u8() { return integer<uint8_t>(); }
    uint32_t u32() { return integer<uint32_t>(); }
    uint64_t u64() { return integer<uint64_t>(); }
    bool flag();
    std::vector<uint8_t> bytes();
    std::string string();
    std::vector<KernelObject> objects();
    PropertyValue value() { return value(0); }
    // A call as a well-behaved program sends it: counts and inline sizes within the platform's limits.
    MethodCall call();
    MethodReply reply();
    Event event();

    // True when every read so far was sound and the payload was read to its end.
    bool finished() const { return m_ok && m_at == m_data.size(); }
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

private:
    template <class T>
    T integer()
    {
        T value{};
        take(&value, sizeof(value));
        return value;
    }
    bool take(void* destination, size_t size);
    // A count of items each at least `itemSize` bytes long that the rest of the payload can hold.
    uint64_t count(size_t itemSize);
    std::vector<uint64_t> scalars();
    PropertyValue value(unsigned depth);

    const std::vector<uint8_t>& m_data;
    size_t m_at = 0;
    bool m_ok = true;
};

}  // namespace IOKitLib::Wire
