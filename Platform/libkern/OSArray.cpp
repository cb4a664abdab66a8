// Ordered collections of retained objects.
#include <libkern/c++/OSArray.h>

#include <algorithm>

#define super OSCollection
OSDefineMetaClassAndStructors(OSArray, OSCollection)

namespace {

// Takes the reference the array will hold. The cast is unchecked, so the object must really be an
// OSObject.
OSObject* retained(const OSMetaClassBase* object)
{
    object->retain();
    return static_cast<OSObject*>(const_cast<OSMetaClassBase*>(object));
}

}  // namespace

OSArray* OSArray::withCapacity(unsigned int capacity)
{
    OSArray* array = new OSArray;
    if (!array->initWithCapacity(capacity)) {
        array->release();
        return nullptr;
    }
    return array;
}

// Null `objects` is accepted only with a count of 0. A null element fails the whole call, and
// releasing the array gives back the references taken so far.
OSArray* OSArray::withObjects(const OSObject* objects[], unsigned int count, unsigned int capacity)
{
    if (!objects && count)
        return nullptr;
    OSArray* array = withCapacity(std::max(count, capacity));
    for (unsigned int i = 0; i < count; ++i) {
        if (!array->setObject(objects[i])) {
            array->release();
            return nullptr;
        }
    }
    return array;
}

// The new array shares the objects of the old one, with a reference of its own to each; the
// objects are not copied.
OSArray* OSArray::withArray(const OSArray* other, unsigned int capacity)
{
    if (!other)
        return nullptr;
    OSArray* array = withCapacity(std::max(other->getCount(), capacity));
    array->merge(other);
    return array;
}

bool OSArray::initWithCapacity(unsigned int capacity)
{
    if (!super::init())
        return false;
    // Only a reservation: the array grows past it when more is added.
    m_objects.reserve(capacity);
    return true;
}

void OSArray::free()
{
    flushCollection();
    super::free();
}

void OSArray::flushCollection()
{
    // The array is emptied before the first release, so code run by an object's end finds no
    // pointer here to something already gone.
    std::vector<OSObject*> objects;
    objects.swap(m_objects);
    changed();
    for (OSObject* object : objects)
        object->release();
}

bool OSArray::setObject(const OSMetaClassBase* object)
{
    return setObject(getCount(), object);
}

// With 3 objects, index 3 appends and 4 is refused; a lower index moves the later objects up by
// one.
bool OSArray::setObject(unsigned int index, const OSMetaClassBase* object)
{
    if (!object || index > m_objects.size())
        return false;
    m_objects.insert(m_objects.begin() + index, retained(object));
    changed();
    return true;
}

bool OSArray::merge(const OSArray* other)
{
    if (!other)
        return false;
    for (OSObject* object : other->m_objects)
        m_objects.push_back(retained(object));
    changed();
    return true;
}

void OSArray::replaceObject(unsigned int index, const OSMetaClassBase* object)
{
    if (!object || index >= m_objects.size())
        return;
    OSObject* old = m_objects[index];
    m_objects[index] = retained(object);
    changed();
    // The old object goes last: when both are the same object, the new reference keeps it alive.
    old->release();
}

void OSArray::removeObject(unsigned int index)
{
    if (index >= m_objects.size())
        return;
    OSObject* old = m_objects[index];
    m_objects.erase(m_objects.begin() + index);
    changed();
    old->release();
}

OSObject* OSArray::getObject(unsigned int index) const
{
    return index < m_objects.size() ? m_objects[index] : nullptr;
}

OSObject* OSArray::getLastObject() const
{
    return m_objects.empty() ? nullptr : m_objects.back();
}

// Compares addresses, not contents. To find the next occurrence, pass the last result plus one; a
// start past the end gives the not-found value, unsigned(-1).
unsigned int OSArray::getNextIndexOfObject(const OSMetaClassBase* object, unsigned int start) const
{
    for (unsigned int i = start; i < m_objects.size(); ++i)
        if (m_objects[i] == object)
            return i;
    return unsigned(-1);
}

// Order counts, and each pair is compared by the objects' own isEqualTo, so different objects with
// equal contents can match.
bool OSArray::isEqualTo(const OSArray* other) const
{
    if (!other || other->getCount() != getCount())
        return false;
    for (unsigned int i = 0; i < getCount(); ++i)
        if (!m_objects[i]->isEqualTo(other->m_objects[i]))
            return false;
    return true;
}

bool OSArray::isEqualTo(const OSMetaClassBase* other) const
{
    // Something other than an OSArray casts to null, which the other overload answers with false.
    return isEqualTo(OSDynamicCast(OSArray, other));
}
