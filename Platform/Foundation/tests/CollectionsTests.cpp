// Strings, numbers and collections: conversion to and from CF, equality, ownership, errors.
#include <Foundation/Foundation.h>

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

namespace {

// Checks strings, the round trip of collections through CF, and the exceptions and retain counts
// of misuse and ownership. Each test opens its own autorelease pool, which holds the objects made
// by the factory methods until the test ends.
TEST(Collections, StringsCountUtf16AndFormatObjects)
{
    NSAutoreleasePool pool;
    // Seven UTF-16 units: four for the word, one for the space and two for the picture. Index 3 is
    // therefore the accented letter, and index 7 is the first one out of range.
    NSString* text = NSString::string("caf\xc3\xa9 \xf0\x9f\x8e\xac");
    EXPECT_EQ(text->length(), 7u);  // the clapper board is a surrogate pair
    EXPECT_EQ(text->characterAtIndex(3), 0xe9);
    NSString* formatted = NSString::stringWithFormat("%@ has %d items: %@", NSSTR("list"), 2,
                                                     NSArray::arrayWithObjects({NSSTR("a"), NSNumber::numberWithInt(5)}));
    EXPECT_STREQ(formatted->UTF8String(), "list has 2 items: (a, 5)");
    EXPECT_THROW(text->characterAtIndex(7), NSException);
    // Compares pointers: equal NSSTR literals share one object, while a string made at run time is
    // only equal by content.
    EXPECT_EQ(NSSTR("x"), NSSTR("x"));
    EXPECT_TRUE(NSString::string("x")->isEqual(NSSTR("x")));
}

TEST(Collections, PropertyListObjectsRoundTripThroughCF)
{
    NSAutoreleasePool pool;
    auto* inner = NSMutableArray::array();
    inner->addObject(NSNumber::numberWithDouble(2.5));
    inner->addObject(NSNumber::numberWithBool(true));
    // The length is given because the data begins with a zero byte.
    inner->addObject(NSData::dataWithBytes("\x00\x01", 2));
    auto* root = NSMutableDictionary::dictionary();
    root->setObject(inner, NSSTR("list"));
    root->setObject(NSString::string("\xc3\xa9t\xc3\xa9"), NSSTR("name"));
    root->setObject(NSDate::dateWithTimeIntervalSinceReferenceDate(1000), NSSTR("when"));
    CFTypeRef cf = root->copyPropertyList();
    ASSERT_NE(cf, nullptr);
    ASSERT_EQ(CFGetTypeID(cf), CFDictionaryGetTypeID());
    NSDictionary* back = NSDictionary::fromCF(static_cast<CFDictionaryRef>(cf));
    // Released before the comparison, so the converted objects must stand without the CF tree.
    CFRelease(cf);
    EXPECT_TRUE(back->isEqual(root));
    auto* flag = dynamic_cast<NSNumber*>(static_cast<NSArray*>(back->objectForKey(NSSTR("list")))->objectAtIndex(1));
    ASSERT_NE(flag, nullptr);
    // A boolean must not come back as the number 1.
    EXPECT_EQ(flag->kind(), NSNumber::Kind::Boolean);
}

TEST(Collections, MisuseThrowsAndOwnershipIsBalanced)
{
    NSAutoreleasePool pool;
    auto* array = new NSMutableArray();
    auto* element = new NSString("kept");
    array->addObject(element);
    // One reference from new and one from the array; releasing the array takes its own back and
    // leaves 1.
    EXPECT_EQ(element->retainCount(), 2u);
    EXPECT_THROW(array->objectAtIndex(1), NSException);
    EXPECT_THROW(array->addObject(nullptr), NSException);
    array->release();
    EXPECT_EQ(element->retainCount(), 1u);
    element->release();
    auto* dictionary = NSMutableDictionary::dictionary();
    EXPECT_THROW(dictionary->setObject(nullptr, NSSTR("k")), NSException);
    // The two keys are different objects with equal text, so the second call must replace the
    // entry and not add another.
    dictionary->setObject(NSSTR("v1"), NSString::string("k"));
    dictionary->setObject(NSSTR("v2"), NSSTR("k"));
    EXPECT_EQ(dictionary->count(), 1u);
    EXPECT_EQ(dictionary->objectForKey(NSSTR("k")), NSSTR("v2"));
}

}  // namespace
