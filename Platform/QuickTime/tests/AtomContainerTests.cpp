// Atom containers: building, finding by type and index or by id, data pointers, copies, and containers read
// from outside bytes refused unless every size holds.
#include <QuickTime/Movies.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Frees the container however a test ends, including an ASSERT that returns early. The constructor
// uses EXPECT because a fatal assertion cannot be used in one.
struct Container {
    QTAtomContainer atoms = nullptr;
    Container() { EXPECT_EQ(noErr, QTNewAtomContainer(&atoms)); }
    ~Container() { QTDisposeAtomContainer(atoms); }
};

}  // namespace

TEST(AtomContainer, ChildrenAreFoundByTypeAndIndexAndById)
{
    Container c;
    QTAtom settings = 0;
    // No data and size 0: this atom is to be a parent, filled by the inserts below.
    ASSERT_EQ(noErr, QTInsertChild(c.atoms, kParentAtomIsContainer, 'sptl', 1, 0, 0, nullptr, &settings));
    int32_t quality = 0x200, depth = 24;
    ASSERT_EQ(noErr, QTInsertChild(c.atoms, settings, 'qual', 1, 0, sizeof quality, &quality, nullptr));
    settings = QTFindChildByIndex(c.atoms, kParentAtomIsContainer, 'sptl', 1, nullptr);  // offsets move on insert
    // ID 0 leaves the choice to the container; the lookup by ID 1 further down shows what it
    // chose.
    ASSERT_EQ(noErr, QTInsertChild(c.atoms, settings, 'dept', 0, 0, sizeof depth, &depth, nullptr));
    settings = QTFindChildByIndex(c.atoms, kParentAtomIsContainer, 'sptl', 1, nullptr);
    EXPECT_EQ(paramErr, QTInsertChild(c.atoms, settings, 'qual', 1, 0, 0, nullptr, nullptr));  // id taken

    EXPECT_EQ(1, QTCountChildrenOfType(c.atoms, kParentAtomIsContainer, 'sptl'));
    // Still two children, so the refused duplicate left nothing behind.
    EXPECT_EQ(2, QTCountChildren(c.atoms, settings));
    QTAtomID id = 0;
    QTAtom qual = QTFindChildByIndex(c.atoms, settings, 'qual', 1, &id);
    ASSERT_NE(0, qual);
    EXPECT_EQ(1, id);
    long size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(noErr, QTGetAtomDataPtr(c.atoms, qual, &size, &data));
    ASSERT_EQ(4, size);
    int32_t read = 0;
    memcpy(&read, data, 4);
    EXPECT_EQ(0x200, read);
    short index = 0;
    // IDs and indexes count within a type, so 'dept' has ID 1 and index 1 although 'qual' has them
    // too.
    EXPECT_NE(0, QTFindChildByID(c.atoms, settings, 'dept', 1, &index));
    EXPECT_EQ(1, index);
    EXPECT_EQ(0, QTFindChildByIndex(c.atoms, settings, 'qual', 2, nullptr));
    EXPECT_EQ(paramErr, QTGetAtomDataPtr(c.atoms, settings, &size, &data));  // a parent holds no data

    QTAtomContainer copy = nullptr;
    // Copying an atom takes the atom itself along with its children, so 'sptl' stands at the top
    // of the new container.
    ASSERT_EQ(noErr, QTCopyAtom(c.atoms, settings, &copy));
    QTAtom copied = QTFindChildByIndex(copy, kParentAtomIsContainer, 'sptl', 1, nullptr);
    EXPECT_EQ(2, QTCountChildren(copy, copied));
    QTDisposeAtomContainer(copy);
}

TEST(AtomContainer, BytesFromOutsideAreReadOnlyWhenEverySizeHolds)
{
    Container c;
    int32_t value = 7;
    ASSERT_EQ(noErr, QTInsertChild(c.atoms, kParentAtomIsContainer, 'tprl', 1, 0, sizeof value, &value, nullptr));
    // The container is a Handle: one dereference gives its first byte, and the handle's size is
    // the whole length.
    std::vector<uint8_t> bytes(*c.atoms, *c.atoms + GetHandleSize(c.atoms));
    QTAtomContainer read = nullptr;
    ASSERT_EQ(noErr, HL40AtomContainerFromBytes(bytes.data(), static_cast<long>(bytes.size()), &read));
    EXPECT_EQ(1, QTCountChildrenOfType(read, kParentAtomIsContainer, 'tprl'));
    QTDisposeAtomContainer(read);

    struct Damage {
        size_t offset;
        uint8_t value;
    };
    // Each case starts from the good bytes and changes just one, so a refusal is down to that
    // byte; a failure prints its offset.
    for (const Damage& d : {Damage{3, 0xFF}, Damage{23, 0x10}, Damage{23, 0xFF}, Damage{15, 3}, Damage{4, 'x'}}) {
        std::vector<uint8_t> broken = bytes;
        broken[d.offset] = d.value;
        EXPECT_EQ(invalidAtomContainerErr, HL40AtomContainerFromBytes(broken.data(), static_cast<long>(broken.size()), &read))
            << d.offset;
        // The pointer still held the disposed container before the first case, so null here shows
        // that a refused call clears its result.
        EXPECT_EQ(nullptr, read);
    }
    // Good bytes cut off after 10 must be refused as well.
    EXPECT_EQ(invalidAtomContainerErr, HL40AtomContainerFromBytes(bytes.data(), 10, &read));
}
