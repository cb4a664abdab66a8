// Payload encoding of the remote transport.
#include <IOKitWire/WireEncoder.h>

#include <cstring>

namespace IOKitLib::Wire {

// Appends fields to one growing buffer in the layout that Decoder reads back. Sequences go out as
// a 64-bit count followed by their items, while raw adds no length. The order of the chained calls
// is the format, so a change to it must be made in Decoder as well. Decoder's limits, such as 16
// scalars, are not checked here.
Encoder& Encoder::raw(const void* data, size_t size)
{
    if (size) {
        // An offset, not a pointer, because resize may move the buffer.
        size_t at = m_data.size();
        m_data.resize(at + size);
        std::memcpy(m_data.data() + at, data, size);
    }
    return *this;
}

Encoder& Encoder::bytes(const void* data, size_t size)
{
    return u64(size).raw(data, size);
}

Encoder& Encoder::objects(const std::vector<KernelObject>& names)
{
    u64(names.size());
    for (KernelObject name : names)
        u64(name);
    return *this;
}

// Containers recurse, each item with its own kind byte: an array holding one boolean takes 1 + 8 +
// 2 = 11 bytes.
Encoder& Encoder::value(const PropertyValue& value)
{
    u8(uint8_t(value.kind()));
    switch (value.kind()) {
    case PropertyValue::Kind::String:
        return string(value.text());
    case PropertyValue::Kind::Number:
        // The value takes 8 bytes whatever its width, so even an 8-bit number makes 10 bytes with
        // its kind and width.
        return u8(uint8_t(value.numberBits())).u64(value.numberValue());
    case PropertyValue::Kind::Data:
        return bytes(value.bytes());
    case PropertyValue::Kind::Boolean:
        return u8(value.booleanValue());
    case PropertyValue::Kind::Dictionary:
        u64(value.entries().size());
        for (const PropertyValue::Entry& entry : value.entries())
            string(entry.first).value(entry.second);
        return *this;
    case PropertyValue::Kind::Array:
        u64(value.items().size());
        for (const PropertyValue& item : value.items())
            this->value(item);
        return *this;
    }
    return *this;
}

Encoder& Encoder::call(const MethodCall& call)
{
    u32(call.selector).u64(call.scalarInput.size());
    for (uint64_t scalar : call.scalarInput)
        u64(scalar);
    return bytes(call.structureInput)
        .u64(call.structureInputAddress)
        .u64(call.structureInputAddressSize)
        .u32(call.scalarOutputCapacity)
        .u64(call.structureOutputCapacity)
        .u64(call.structureOutputAddress);
}

Encoder& Encoder::reply(const MethodReply& reply)
{
    u64(reply.scalarOutput.size());
    for (uint64_t scalar : reply.scalarOutput)
        u64(scalar);
    return bytes(reply.structureOutput).u64(reply.structureOutputSize);
}

Encoder& Encoder::event(const Event& event)
{
    // Decoder::event refuses a kind above Interest, so a kind added after it must be admitted
    // there too.
    return u8(uint8_t(event.kind))
        .u64(event.sink)
        .u64(event.service)
        .u32(event.messageType)
        .bytes(event.argumentBytes)
        .u64(event.argumentValue);
}

}  // namespace IOKitLib::Wire
