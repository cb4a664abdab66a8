// Tests of metaclasses: registration at load time, allocation by name, safe casts and reference counting.
#include <libkern/c++/OSContainers.h>
#include <libkern/OSAtomic.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class TestShape : public OSObject {
    OSDeclareAbstractStructors(TestShape);

public:
    virtual int corners() const = 0;
};

class TestSquare : public TestShape {
    OSDeclareDefaultStructors(TestSquare);

public:
    int corners() const override { return 4; }
    int untouched;            // never set by any constructor: zero-filled allocation must make it 0
    // Runs on across the tests in this process, so a test compares it with a value read
    // beforehand, not with a fixed number.
    static int freed;

protected:
    void free() override
    {
        ++freed;
        // The superclass's free comes last, as OSObject asks of its subclasses.
        TestShape::free();
    }
};
int TestSquare::freed = 0;

// Adds nothing of its own but a third level for the casts and counts; it inherits free, so a freed
// tile also raises TestSquare::freed.
class TestTile : public TestSquare {
    OSDeclareDefaultStructors(TestTile);
};

}  // namespace

// The abstract form passes a null allocator, which is why TestShape can't be allocated by name or
// by OSTypeAlloc. Bases come before subclasses because metaclasses in one source file are
// constructed in the order of their definitions.
OSDefineMetaClassAndAbstractStructors(TestShape, OSObject)
OSDefineMetaClassAndStructors(TestSquare, TestShape)
OSDefineMetaClassAndStructors(TestTile, TestSquare)

namespace {

TEST(MetaClass, AllocatesByClassNameZeroFilled)
{
    OSObject* object = OSMetaClass::allocClassWithName("TestTile");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->getMetaClass()->getClassName(), "TestTile");
    TestSquare* square = OSDynamicCast(TestSquare, object);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->untouched, 0);
    EXPECT_EQ(square->corners(), 4);
    object->release();
}

TEST(MetaClass, RefusesUnknownAndAbstractClasses)
{
    EXPECT_EQ(OSMetaClass::allocClassWithName("NoSuchClass"), nullptr);
    EXPECT_EQ(OSMetaClass::allocClassWithName("TestShape"), nullptr);
    EXPECT_EQ(OSTypeAlloc(TestShape), nullptr);
    EXPECT_EQ(OSMetaClass::allocClassWithName(static_cast<const char*>(nullptr)), nullptr);
}

TEST(MetaClass, DynamicCastAcceptsSubclassesOnly)
{
    TestSquare* square = OSTypeAlloc(TestSquare);
    OSObject* asObject = square;
    // The cast accepts the object's own class and those above it. TestTile lies below TestSquare,
    // so a plain square is refused there.
    EXPECT_EQ(OSDynamicCast(TestShape, asObject), square);
    EXPECT_EQ(OSDynamicCast(TestSquare, asObject), square);
    EXPECT_EQ(OSDynamicCast(TestTile, asObject), nullptr);
    EXPECT_EQ(OSDynamicCast(OSString, asObject), nullptr);
    EXPECT_EQ(OSDynamicCast(TestSquare, static_cast<OSObject*>(nullptr)), nullptr);
    EXPECT_TRUE(square->metaCast("TestShape"));
    EXPECT_FALSE(square->metaCast("NoSuchClass"));
    EXPECT_TRUE(TestTile::metaClass->inheritsFrom(TestShape::metaClass));
    EXPECT_EQ(TestTile::metaClass->getSuperClass(), TestSquare::metaClass);
    square->release();
}

TEST(MetaClass, FreesAtLastReleaseAndCountsInstances)
{
    unsigned int before = TestSquare::metaClass->getInstanceCount();
    int freedBefore = TestSquare::freed;
    // Building a tile runs the constructors of TestSquare and TestTile, and each raises the count
    // of its own metaclass.
    TestTile* tile = OSTypeAlloc(TestTile);
    EXPECT_EQ(TestSquare::metaClass->getInstanceCount(), before + 1);  // subclasses count for their bases
    tile->retain();
    EXPECT_EQ(tile->getRetainCount(), 2);
    tile->release();
    // The first release only takes the count from 2 to 1, so free must not have run yet.
    EXPECT_EQ(TestSquare::freed, freedBefore);
    tile->release();
    EXPECT_EQ(TestSquare::freed, freedBefore + 1);
    EXPECT_EQ(TestSquare::metaClass->getInstanceCount(), before);
}

TEST(MetaClass, ConcurrentRetainReleaseFreesOnce)
{
    int freedBefore = TestSquare::freed;
    TestSquare* square = OSTypeAlloc(TestSquare);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([square] {
            // Each retain is paired with a release while the creator's reference is still held, so
            // the count can't reach 0 inside the loops. A lost update among the 40000 pairs would
            // show as a count other than 1 or as an early free.
            for (int i = 0; i < 10000; ++i) {
                square->retain();
                square->release();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(square->getRetainCount(), 1);
    square->release();
    EXPECT_EQ(TestSquare::freed, freedBefore + 1);
}

class TestCounter : public OSObject {
    OSDeclareDefaultStructors(TestCounter);

public:
    int plain(int step) { return m_count += step; }
    virtual int twice(int step) { return m_count += 2 * step; }
    int m_count;
};

class TestTripleCounter : public TestCounter {
    OSDeclareDefaultStructors(TestTripleCounter);

public:
    int twice(int step) override { return m_count += 3 * step; }
};

}  // namespace

OSDefineMetaClassAndStructors(TestCounter, OSObject)
OSDefineMetaClassAndStructors(TestTripleCounter, TestCounter)

namespace {

TEST(MetaClass, MemberFunctionCastCallsThroughAPlainFunction)
{
    using Step = int (*)(OSObject*, int);
    TestCounter* counter = OSTypeAlloc(TestTripleCounter);
    // The pointer word of a non-virtual member is used as the address itself. For a virtual one
    // its low bit is set, and the rest is an offset into the object's virtual table, which is why
    // the cast needs counter.
    Step plain = OSMemberFunctionCast(Step, counter, &TestCounter::plain);
    Step twice = OSMemberFunctionCast(Step, counter, &TestCounter::twice);  // virtual: the override
    EXPECT_EQ(plain(counter, 1), 1);
    // The count is 1 after the first call and the override adds 3 * 1, giving 4; the base version
    // would have given 3.
    EXPECT_EQ(twice(counter, 1), 4);
    counter->release();
}

TEST(Atomic, CompareAndSwap64HasOneWinnerPerValue)
{
    volatile UInt64 word = 0;
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Once a thread has tried v, the word is past v, through its own swap or another
            // thread's. No step is therefore missed, and each of the 10000 steps has one winner
            // whichever thread gets there first.
            for (UInt64 v = 0; v < 10000; ++v)
                if (OSCompareAndSwap64(v, v + 1, &word))
                    ++wins;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(word, 10000u);
    EXPECT_EQ(wins.load(), 10000);

    volatile UInt32 bits = 0x0F;
    // The atomic calls return the value from before the change: 0x0F comes back while 0xFF is
    // stored, then 0xFF comes back while 0x3C is stored.
    EXPECT_EQ(OSBitOrAtomic(0xF0, &bits), 0x0Fu);
    EXPECT_EQ(OSBitAndAtomic(0x3C, &bits), 0xFFu);
    EXPECT_EQ(bits, 0x3Cu);
    volatile SInt32 count = 5;
    EXPECT_EQ(OSDecrementAtomic(&count), 5);
    EXPECT_EQ(count, 4);
}

}  // namespace
