// The collection base and its iterators.
#include <libkern/c++/OSCollection.h>
#include <libkern/c++/OSCollectionIterator.h>
#include <libkern/c++/OSIterator.h>

// Walks a collection by index while holding a reference to it, and stops as soon as the
// collection's version differs from the one recorded at the last reset.
OSDefineMetaClassAndAbstractStructors(OSCollection, OSObject)
OSDefineMetaClassAndAbstractStructors(OSIterator, OSObject)
OSDefineMetaClassAndStructors(OSCollectionIterator, OSIterator)

OSCollectionIterator* OSCollectionIterator::withCollection(const OSCollection* collection)
{
    OSCollectionIterator* iterator = new OSCollectionIterator;
    if (!iterator->initWithCollection(collection)) {
        // A failed init leaves m_collection null in the zero-filled object, so free skips its
        // release.
        iterator->release();
        return nullptr;
    }
    return iterator;
}

bool OSCollectionIterator::initWithCollection(const OSCollection* collection)
{
    if (!collection || !OSIterator::init())
        return false;
    collection->retain();
    m_collection = collection;
    reset();
    return true;
}

void OSCollectionIterator::free()
{
    if (m_collection)
        m_collection->release();
    OSIterator::free();
}

void OSCollectionIterator::reset()
{
    m_index = 0;
    m_version = m_collection->getVersion();
}

bool OSCollectionIterator::isValid()
{
    return m_version == m_collection->getVersion();
}

OSObject* OSCollectionIterator::getNextObject()
{
    // After a change this yields null, just as at the end; isValid tells the two apart, and reset
    // starts again at index 0.
    if (!isValid())
        return nullptr;
    return m_collection->iterationObjectAt(m_index++);
}
