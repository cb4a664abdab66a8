// A registry property or matching dictionary as plain data, the form in which it crosses the transport.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace IOKitLib {

class PropertyValue {
public:
    enum class Kind : uint8_t { String, Number, Data, Boolean, Dictionary, Array };
    using Entry = std::pair<std::string, PropertyValue>;

    PropertyValue() : m_kind(Kind::Dictionary) {}
    static PropertyValue string(std::string text);
    // An integer of 8, 16, 32 or 64 bits, kept as its bit pattern.
    static PropertyValue number(uint64_t value, unsigned bits);
    static PropertyValue data(std::vector<uint8_t> bytes);
    static PropertyValue boolean(bool value);
    static PropertyValue dictionary(std::vector<Entry> entries = {});
    static PropertyValue array(std::vector<PropertyValue> items = {});

    Kind kind() const { return m_kind; }
    const std::string& text() const { return m_text; }
    uint64_t numberValue() const { return m_number; }
    unsigned numberBits() const { return m_bits; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    bool booleanValue() const { return m_number != 0; }
    // Dictionaries keep their keys in insertion order.
    const std::vector<Entry>& entries() const { return m_entries; }
    const std::vector<PropertyValue>& items() const { return m_items; }
    // The value of a dictionary's key, or null.
    const PropertyValue* find(const std::string& key) const;

    void add(std::string key, PropertyValue value) { m_entries.emplace_back(std::move(key), std::move(value)); }
    void append(PropertyValue value) { m_items.push_back(std::move(value)); }

    bool operator==(const PropertyValue& other) const;

private:
    explicit PropertyValue(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::string m_text;
    uint64_t m_number = 0;
    unsigned m_bits = 0;
    std::vector<uint8_t> m_bytes;
    std::vector<Entry> m_entries;
    std::vector<PropertyValue> m_items;
};

}  // namespace IOKitLib
