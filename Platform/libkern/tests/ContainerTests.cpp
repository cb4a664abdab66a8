// Tests of the kernel containers: ownership of members, symbols, iteration and value checks.
#include <libkern/c++/OSContainers.h>

#include <gtest/gtest.h>

namespace {

TEST(Containers, ArrayRetainsMembersAndReleasesThemOnRemoval)
{
    OSString* a = OSString::withCString("a");
    OSString* b = OSString::withCString("b");
    OSArray* array = OSArray::withCapacity(1);
    EXPECT_TRUE(array->setObject(a));
    // Setting at an index inserts and does not overwrite: b takes place 0 and a moves to 1, which
    // also takes the array past its initial capacity of 1.
    EXPECT_TRUE(array->setObject(0, b));
    EXPECT_FALSE(array->setObject(5, a));
    EXPECT_FALSE(array->setObject(static_cast<OSObject*>(nullptr)));
    EXPECT_EQ(array->getCount(), 2u);
    EXPECT_EQ(array->getObject(0), b);
    EXPECT_EQ(array->getObject(2), nullptr);
    // One reference is the creator's, the other the array's.
    EXPECT_EQ(a->getRetainCount(), 2);
    EXPECT_EQ(array->getNextIndexOfObject(a, 0), 1u);
    // The array gives up its reference to a and takes a second one to b, which now fills both
    // places; releasing the array has to return both for b to end at 1.
    array->replaceObject(1, b);
    EXPECT_EQ(a->getRetainCount(), 1);
    array->removeObject(7);  // out of range: nothing happens
    array->release();
    EXPECT_EQ(b->getRetainCount(), 1);
    a->release();
    b->release();
}

TEST(Containers, DictionaryKeysAreSymbolsAndValuesAreReplaced)
{
    OSDictionary* dict = OSDictionary::withCapacity(2);
    OSNumber* one = OSNumber::withNumber(1, 32);
    OSNumber* two = OSNumber::withNumber(2, 32);
    OSString* key = OSString::withCString("VelnorUniqueID");
    EXPECT_TRUE(dict->setObject("VelnorUniqueID", one));
    EXPECT_TRUE(dict->setObject(key, two));  // same key through an OSString: replaces
    EXPECT_EQ(dict->getCount(), 1u);
    EXPECT_EQ(dict->getObject("VelnorUniqueID"), two);
    // Replacing the value made the dictionary release the old one, so only the creator's reference
    // is left.
    EXPECT_EQ(one->getRetainCount(), 1);
    EXPECT_FALSE(dict->setObject("k", nullptr));
    EXPECT_EQ(dict->getObject(static_cast<const char*>(nullptr)), nullptr);

    // The copy has entries of its own: a key added to it makes the two differ, and removing that
    // key makes them equal again.
    OSDictionary* copy = OSDictionary::withDictionary(dict);
    EXPECT_TRUE(copy->isEqualTo(dict));
    copy->setObject("other", one);
    EXPECT_FALSE(copy->isEqualTo(dict));
    copy->removeObject("other");
    EXPECT_TRUE(copy->isEqualTo(dict));

    copy->release();
    dict->release();
    EXPECT_EQ(two->getRetainCount(), 1);
    one->release();
    two->release();
    key->release();
}

TEST(Containers, SymbolsAreUniqueWhileAlive)
{
    const OSSymbol* first = OSSymbol::withCString("IOProviderClass");
    const OSSymbol* second = OSSymbol::withCString("IOProviderClass");
    EXPECT_EQ(first, second);
    OSString* plain = OSString::withCString("IOProviderClass");
    // A plain string is a different object with the same text, so equality has to compare text in
    // both directions here, not pointers.
    EXPECT_TRUE(first->isEqualTo(plain));
    EXPECT_TRUE(plain->isEqualTo(first));
    // Each withCString call returned a reference, so both must be released before the lookup below
    // can find nothing.
    second->release();
    first->release();
    EXPECT_EQ(OSSymbol::existingSymbolForCString("IOProviderClass"), nullptr);
    plain->release();
}

TEST(Containers, IteratorWalksKeysAndNoticesChanges)
{
    OSDictionary* dict = OSDictionary::withCapacity(2);
    dict->setObject("a", kOSBooleanTrue);
    dict->setObject("b", kOSBooleanFalse);
    OSCollectionIterator* it = OSCollectionIterator::withCollection(dict);
    std::string keys;
    while (OSObject* key = it->getNextObject())
        keys += OSDynamicCast(OSSymbol, key)->getCStringNoCopy();
    EXPECT_EQ(keys, "ab");
    it->reset();
    // The change comes after the reset, so the null below can't be explained by an iterator that
    // had already reached its end.
    dict->removeObject("a");
    EXPECT_FALSE(it->isValid());
    EXPECT_EQ(it->getNextObject(), nullptr);
    it->release();
    dict->release();
}

TEST(Containers, NumbersKeepTheirWidthAndDataChecksBounds)
{
    // 0x1FF cut to 8 bits is 0xFF; adding 1 gives 0x100, which is cut to 0.
    OSNumber* number = OSNumber::withNumber(0x1FF, 8);
    EXPECT_EQ(number->unsigned32BitValue(), 0xFFu);
    number->addValue(1);
    EXPECT_EQ(number->unsigned32BitValue(), 0u);
    EXPECT_EQ(OSNumber::withNumber(1, 0), nullptr);
    number->release();

    const char bytes[] = "abcdef";
    OSData* data = OSData::withBytes(bytes, 6);
    // Offset 4 plus length 2 ends exactly at the size of 6, the last range allowed; offset 5 would
    // need a seventh byte.
    EXPECT_EQ(data->getBytesNoCopy(4, 2), static_cast<const char*>(data->getBytesNoCopy()) + 4);
    EXPECT_EQ(data->getBytesNoCopy(5, 2), nullptr);
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, so a bounds check that simply adds the two would let
    // this range through.
    EXPECT_EQ(data->getBytesNoCopy(0xFFFFFFFF, 2), nullptr);
    EXPECT_TRUE(data->isEqualTo(bytes, 6));
    data->release();

    EXPECT_TRUE(kOSBooleanTrue->isTrue());
    EXPECT_EQ(OSBoolean::withBoolean(false), kOSBooleanFalse);
}

}  // namespace
