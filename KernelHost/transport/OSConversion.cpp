// Conversion between the kernel's OS values and the plain values that cross the transport.
#include "OSConversion.h"

namespace KernelHostTransport {

namespace {

// Turns kernel values into plain ones and back by recursion. Each direction has one dispatcher
// that picks the case by type and hands containers to a helper, which calls the dispatcher again
// for each element. Reading copies the contents and leaves the kernel object as it was; writing
// returns a reference that the caller owns. The recursion ends at leaf values, so a container must
// not hold itself.
PropertyValue dictionaryFromOS(const OSDictionary* dictionary)
{
    PropertyValue result = PropertyValue::dictionary();
    OSCollectionIterator* keys = OSCollectionIterator::withCollection(dictionary);
    while (OSSymbol* key = OSDynamicCast(OSSymbol, keys->getNextObject())) {
        if (std::optional<PropertyValue> value = propertyValueFromOS(dictionary->getObject(key)))
            result.add(key->getCStringNoCopy(), std::move(*value));
    }
    // Only the iterator is owned here; the keys and values it led to are borrowed from the
    // dictionary.
    keys->release();
    return result;
}

PropertyValue arrayFromOS(const OSArray* array)
{
    PropertyValue result = PropertyValue::array();
    // Left-out items close the gap: in an array of a string, an unsupported object and a number,
    // the number moves from index 2 to index 1.
    for (unsigned int i = 0; i < array->getCount(); ++i)
        if (std::optional<PropertyValue> item = propertyValueFromOS(array->getObject(i)))
            result.append(std::move(*item));
    return result;
}

OSObject* createDictionary(const PropertyValue& value)
{
    OSDictionary* dictionary = OSDictionary::withCapacity(unsigned(value.entries().size()));
    for (const auto& [key, item] : value.entries()) {
        OSObject* object = createOSValue(item);
        dictionary->setObject(key.c_str(), object);
        // setObject takes its own retain, so the reference from createOSValue has to be dropped or
        // the item would leak.
        object->release();
    }
    return dictionary;
}

OSObject* createArray(const PropertyValue& value)
{
    OSArray* array = OSArray::withCapacity(unsigned(value.items().size()));
    for (const PropertyValue& item : value.items()) {
        OSObject* object = createOSValue(item);
        array->setObject(object);
        object->release();
    }
    return array;
}

}  // namespace

std::optional<PropertyValue> propertyValueFromOS(const OSObject* object)
{
    // OSSymbol derives from OSString, so symbols match here too and come back from a round trip as
    // plain strings.
    if (const OSString* string = OSDynamicCast(OSString, object))
        return PropertyValue::string(string->getCStringNoCopy());
    if (const OSNumber* number = OSDynamicCast(OSNumber, object))
        return PropertyValue::number(number->unsigned64BitValue(), number->numberOfBits());
    if (const OSData* data = OSDynamicCast(OSData, object)) {
        // The buffer pointer can be null; such data becomes an empty vector instead of a range
        // built on null.
        auto* bytes = static_cast<const uint8_t*>(data->getBytesNoCopy());
        return PropertyValue::data(bytes ? std::vector<uint8_t>(bytes, bytes + data->getLength())
                                         : std::vector<uint8_t>());
    }
    if (const OSBoolean* boolean = OSDynamicCast(OSBoolean, object))
        return PropertyValue::boolean(boolean->isTrue());
    if (const OSDictionary* dictionary = OSDynamicCast(OSDictionary, object))
        return dictionaryFromOS(dictionary);
    if (const OSArray* array = OSDynamicCast(OSArray, object))
        return arrayFromOS(array);
    // A null object also ends here, since it fails each cast above.
    return std::nullopt;
}

OSObject* createOSValue(const PropertyValue& value)
{
    switch (value.kind()) {
    case PropertyValue::Kind::String:
        return OSString::withCString(value.text().c_str());
    case PropertyValue::Kind::Number:
        // The bit width travels with the value, so a 32-bit number is rebuilt as a 32-bit one.
        return OSNumber::withNumber(value.numberValue(), value.numberBits());
    case PropertyValue::Kind::Data:
        return OSData::withBytes(value.bytes().data(), unsigned(value.bytes().size()));
    case PropertyValue::Kind::Boolean:
        return OSBoolean::withBoolean(value.booleanValue());
    case PropertyValue::Kind::Dictionary:
        return createDictionary(value);
    case PropertyValue::Kind::Array:
        return createArray(value);
    }
    return nullptr;
}

}  // namespace KernelHostTransport
