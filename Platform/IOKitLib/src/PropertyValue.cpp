// Registry values as plain data.
#include <IOKitLib/PropertyValue.h>

namespace IOKitLib {

// Builds tagged values through one factory per kind, each filling the fields its kind needs, and
// searches and compares the results.
PropertyValue PropertyValue::string(std::string text)
{
    PropertyValue value(Kind::String);
    value.m_text = std::move(text);
    return value;
}

PropertyValue PropertyValue::number(uint64_t number, unsigned bits)
{
    PropertyValue value(Kind::Number);
    // Widths round up to 8, 16, 32 or 64: number(0x1FF, 5) becomes 8 bits wide and keeps 0xFF.
    value.m_bits = bits <= 8 ? 8 : bits <= 16 ? 16 : bits <= 32 ? 32 : 64;
    // A full 64 bits skips the mask, since shifting a 64-bit one by 64 is undefined.
    value.m_number = value.m_bits == 64 ? number : number & ((uint64_t(1) << value.m_bits) - 1);
    return value;
}

PropertyValue PropertyValue::data(std::vector<uint8_t> bytes)
{
    PropertyValue value(Kind::Data);
    value.m_bytes = std::move(bytes);
    return value;
}

PropertyValue PropertyValue::boolean(bool flag)
{
    PropertyValue value(Kind::Boolean);
    value.m_number = flag ? 1 : 0;
    return value;
}

PropertyValue PropertyValue::dictionary(std::vector<Entry> entries)
{
    PropertyValue value(Kind::Dictionary);
    value.m_entries = std::move(entries);
    return value;
}

PropertyValue PropertyValue::array(std::vector<PropertyValue> items)
{
    PropertyValue value(Kind::Array);
    value.m_items = std::move(items);
    return value;
}

const PropertyValue* PropertyValue::find(const std::string& key) const
{
    // The first of duplicate keys wins, and the pointer returned lasts only while this value's
    // entries stay unchanged.
    for (const Entry& entry : m_entries)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

bool PropertyValue::operator==(const PropertyValue& other) const
{
    // Entries compare in order, so dictionaries with the same pairs in another order are unequal.
    return m_kind == other.m_kind && m_text == other.m_text && m_number == other.m_number &&
           m_bits == other.m_bits && m_bytes == other.m_bytes && m_entries == other.m_entries &&
           m_items == other.m_items;
}

}  // namespace IOKitLib
