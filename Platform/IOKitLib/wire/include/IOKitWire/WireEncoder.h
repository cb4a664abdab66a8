// Writes a message's payload: integers in the machine's order, sized byte strings, registry values and calls.
#pragma once

#include <IOKitLib/PropertyValue.h>
#include <IOKitLib/Transport.h>

#include <cstdint>
#include <string>
#include <vector>

namespace IOKitLib::Wire {

// Appends values to one growing byte buffer. Each writer returns the encoder, so calls chain, and
// the reader has to take the same widths in the same order.
class Encoder {
public:
    Encoder& u8(uint8_t value) { return raw(&value, sizeof(value)); }
    Encoder& u32(uint32_t value) { return raw(&value, sizeof(value)); }
    Encoder& u64(uint64_t value) { return raw(&value, sizeof(value)); }
    Encoder& bytes(const void* data, size_t size);
    Encoder& bytes(const std::vector<uint8_t>& data) { return bytes(data.data(), data.size()); }
    Encoder& string(const std::string& text) { return bytes(text.data(), text.size()); }
    Encoder& objects(const std::vector<KernelObject>& names);
    Encoder& value(const PropertyValue& value);
    Encoder& call(const MethodCall& call);
    Encoder& reply(const MethodReply& reply);
    Encoder& event(const Event& event);

    // Refers to the encoder's own buffer and Decoder keeps only a reference too, so a Decoder
    // built straight on it needs this encoder to outlive it.
    const std::vector<uint8_t>& data() const { return m_data; }

private:
    Encoder& raw(const void* data, size_t size);

    std::vector<uint8_t> m_data;
};

}  // namespace IOKitLib::Wire
