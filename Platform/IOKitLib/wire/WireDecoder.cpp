// Payload decoding of the remote transport, checked against what a sound sender writes.
#include <IOKitWire/WireDecoder.h>

#include <cstring>

namespace IOKitLib::Wire {

namespace {

// Registry values nest no deeper than this; a deeper one is no registry value of ours.
constexpr unsigned kMaxDepth = 32;
// As many scalars as a method may take or give back.
constexpr uint64_t kMaxScalars = 16;

}  // namespace

// Reads a payload from front to back, in the order in which Encoder writes it. take copies the
// next bytes and advances m_at, never past the end, so the subtraction cannot wrap. A failure
// sticks: m_ok goes false, the destination is zeroed and later reads fail too. The larger methods
// therefore run on with zeros and empty values, and a result counts only if m_ok still holds
// afterwards.
bool Decoder::take(void* destination, size_t size)
{
    // Returns before the null pointer that an empty vector's data() may give can reach memcpy or
    // memset.
    if (size == 0)
        return m_ok;
    if (!m_ok || size > m_data.size() - m_at) {
        m_ok = false;
        std::memset(destination, 0, size);
        return false;
    }
    std::memcpy(destination, m_data.data() + m_at, size);
    m_at += size;
    return true;
}

// Holds the announced number against the bytes left before a caller allocates by it: with 20 bytes
// left and items of 8, a count of 2 passes and 3 fails. Dividing avoids the overflow that
// multiplying a huge count would bring. itemSize is the least an item can take and must not be 0.
uint64_t Decoder::count(size_t itemSize)
{
    uint64_t items = u64();
    if (m_ok && items > (m_data.size() - m_at) / itemSize)
        m_ok = false;
    return m_ok ? items : 0;
}

bool Decoder::flag()
{
    uint8_t value = u8();
    if (value > 1)
        m_ok = false;
    return value == 1;
}

std::vector<uint8_t> Decoder::bytes()
{
    std::vector<uint8_t> data(count(1));
    take(data.data(), data.size());
    return data;
}

std::string Decoder::string()
{
    std::string text(count(1), '\0');
    take(text.data(), text.size());
    return text;
}

std::vector<KernelObject> Decoder::objects()
{
    std::vector<KernelObject> names(count(sizeof(uint64_t)));
    for (KernelObject& name : names)
        name = u64();
    return names;
}

std::vector<uint64_t> Decoder::scalars()
{
    std::vector<uint64_t> values(count(sizeof(uint64_t)));
    if (values.size() > kMaxScalars)
        m_ok = false;
    for (uint64_t& value : values)
        value = u64();
    return m_ok ? values : std::vector<uint64_t>{};
}

PropertyValue Decoder::value(unsigned depth)
{
    // The payload drives this recursion, so its depth is bounded: 32 passes and 33 fails.
    if (depth > kMaxDepth)
        m_ok = false;
    auto kind = PropertyValue::Kind(u8());
    if (!m_ok)
        return {};
    switch (kind) {
    case PropertyValue::Kind::String:
        return PropertyValue::string(string());
    case PropertyValue::Kind::Number: {
        unsigned bits = u8();
        if (bits != 8 && bits != 16 && bits != 32 && bits != 64)
            m_ok = false;
        return PropertyValue::number(u64(), bits);
    }
    case PropertyValue::Kind::Data:
        return PropertyValue::data(bytes());
    case PropertyValue::Kind::Boolean:
        return PropertyValue::boolean(flag());
    case PropertyValue::Kind::Dictionary: {
        PropertyValue dictionary = PropertyValue::dictionary();
        // An entry takes at least 9 bytes: 8 for the key's length and 1 for the value's kind.
        for (uint64_t n = count(sizeof(uint64_t) + 1); n > 0 && m_ok; --n) {
            // Read in a statement of its own, because C++ does not fix the order in which
            // arguments are evaluated and the key comes first in the payload.
            std::string key = string();
            dictionary.add(std::move(key), value(depth + 1));
        }
        return dictionary;
    }
    case PropertyValue::Kind::Array: {
        PropertyValue array = PropertyValue::array();
        // The smallest value is a boolean, a kind byte and a flag byte, so with 10 bytes left a
        // count of 5 passes and 6 fails.
        for (uint64_t n = count(2); n > 0 && m_ok; --n)
            array.append(value(depth + 1));
        return array;
    }
    }
    // Reached when the kind byte matches no case above.
    m_ok = false;
    return {};
}

MethodCall Decoder::call()
{
    MethodCall call;
    call.selector = u32();
    call.scalarInput = scalars();
    call.structureInput = bytes();
    call.structureInputAddress = u64();
    call.structureInputAddressSize = u64();
    call.scalarOutputCapacity = u32();
    call.structureOutputCapacity = u64();
    call.structureOutputAddress = u64();
    // Inline structures are what the program copies in and the kernel host allocates for the reply.
    if (call.structureInput.size() > kInlineStructureLimit || call.scalarOutputCapacity > kMaxScalars ||
        (!call.structureOutputAddress && call.structureOutputCapacity > kInlineStructureLimit))
        m_ok = false;
    return call;
}

MethodReply Decoder::reply()
{
    MethodReply reply;
    reply.scalarOutput = scalars();
    reply.structureOutput = bytes();
    reply.structureOutputSize = u64();
    return reply;
}

Event Decoder::event()
{
    Event event;
    uint8_t kind = u8();
    if (kind > uint8_t(Event::Kind::Interest))
        m_ok = false;
    event.kind = Event::Kind(kind);
    event.sink = u64();
    event.service = u64();
    event.messageType = u32();
    event.argumentBytes = bytes();
    event.argumentValue = u64();
    return event;
}

}  // namespace IOKitLib::Wire
