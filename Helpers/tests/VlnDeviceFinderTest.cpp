// The device finder on the emulated machine: boxes found through the registry as a program finds them, sorted by
// product name and numbered when the names repeat.
#include "VlnDeviceFinder.h"

#include <Hl40Testing/MachineTest.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the finder against an emulated machine with one safe-mode and two standard boxes, which the
// fixture boots for each test. A finder does its search as it is built, so the tests read its
// count first and then its records by index or by unique ID. A failed lookup gives the address of
// one shared invalid record, which expectInvalid recognises. The last test needs no machine, as it
// calls the name comparison directly.
class VlnDeviceFinderTest : public Hl40Testing::MachineTest {
protected:
    // In bus order: the safe-mode box first, so sorting has to move it behind the two full boxes.
    std::string boxes() const override { return "safe,standard,standard"; }
    void SetUp() override
    {
        MachineTest::SetUp();
        clock.advance(2 * Machine::kNanosPerSecond);
    }
};

// A miss is told by address, not by null, so a caller may read the fields of what it gets. The
// field checks also show that nothing has written into the shared record.
void expectInvalid(const VlnDeviceInfo* info)
{
    ASSERT_EQ(info, &VlnDeviceFinder::g_invalidDeviceInfo);
    EXPECT_EQ(info->service, IO_OBJECT_NULL);
    EXPECT_EQ(info->productName, "");
    EXPECT_EQ(info->uniqueID, "");
    EXPECT_EQ(info->hardwareProfile, 0);
    EXPECT_EQ(info->duplicateIndex, 0);
}

TEST_F(VlnDeviceFinderTest, SortsByProductNameAndNumbersTheDuplicates)
{
    VlnDeviceFinder finder(g_firmwareUpdatesDeviceName);
    ASSERT_EQ(finder.getNumberOfDevices(), 3);
    struct Expected {
        const char* productName;
        SInt32 duplicateIndex;
    };
    // "Velnor HL40" is a prefix of the safe-mode name, so it sorts first. The two equal names take
    // 0 and 1, and the count starts again at 0 for the next name.
    const Expected expected[] = {{"Velnor HL40", 0}, {"Velnor HL40", 1}, {"Velnor HL40 (Safe mode)", 0}};
    for (SInt32 i = 0; i < 3; ++i) {
        const VlnDeviceInfo* info = finder.getDeviceInfo(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(info->productName, expected[i].productName);
        EXPECT_EQ(info->duplicateIndex, expected[i].duplicateIndex);
        EXPECT_NE(info->service, IO_OBJECT_NULL);
        EXPECT_FALSE(info->uniqueID.empty());
        EXPECT_FALSE(info->softwareVersion.empty());
        // No driver publishes these.
        EXPECT_EQ(info->serialNumber, "");
        EXPECT_EQ(info->hardwareProfile, 0);
    }
    // Two boxes with the same product name can still be told apart by this ID.
    EXPECT_NE(finder.getDeviceInfo(0)->uniqueID, finder.getDeviceInfo(1)->uniqueID);
}

TEST_F(VlnDeviceFinderTest, LooksUpByTheExactUniqueIDOnly)
{
    VlnDeviceFinder finder(g_firmwareUpdatesDeviceName);
    ASSERT_EQ(finder.getNumberOfDevices(), 3);
    const VlnDeviceInfo* second = finder.getDeviceInfo(1);
    // The pointers are compared: both lookups must lead to the same record inside the finder, not
    // to equal copies.
    EXPECT_EQ(finder.getDeviceInfoByUniqueID(second->uniqueID.c_str()), second);

    std::string prefix = second->uniqueID.substr(0, second->uniqueID.size() - 1);
    std::string longer = second->uniqueID + "0";
    std::string otherCase = second->uniqueID;
    for (char& c : otherCase)
        c = char(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
    expectInvalid(finder.getDeviceInfoByUniqueID(prefix.c_str()));
    expectInvalid(finder.getDeviceInfoByUniqueID(longer.c_str()));
    // An ID without letters comes out of the case swap unchanged and would rightly be found, so it
    // is left out.
    if (otherCase != second->uniqueID)
        expectInvalid(finder.getDeviceInfoByUniqueID(otherCase.c_str()));
    expectInvalid(finder.getDeviceInfoByUniqueID(""));
}

TEST_F(VlnDeviceFinderTest, IndexesOutsideTheListGiveTheInvalidRecord)
{
    VlnDeviceFinder finder(g_firmwareUpdatesDeviceName);
    expectInvalid(finder.getDeviceInfo(-1));
    // With three devices the valid indexes are 0 to 2, so the count itself is the first one past
    // the end.
    expectInvalid(finder.getDeviceInfo(finder.getNumberOfDevices()));

    VlnDeviceFinder none("com_velnor_kdt_NoSuchService");
    EXPECT_EQ(none.getNumberOfDevices(), 0);
    expectInvalid(none.getDeviceInfo(0));
}

TEST_F(VlnDeviceFinderTest, ACopyKeepsItsTextsAfterTheFinderIsGone)
{
    // Declared outside the block so that it outlives the finder, whose records are gone when the
    // texts are checked.
    VlnDeviceInfo copy;
    {
        VlnDeviceFinder finder(g_firmwareUpdatesDeviceName);
        copy = *finder.getDeviceInfo(2);
    }
    EXPECT_EQ(copy.productName, "Velnor HL40 (Safe mode)");
    EXPECT_FALSE(copy.uniqueID.empty());
}

TEST_F(VlnDeviceFinderTest, FindAllAppendsTheZynClassesSearch)
{
    VlnDeviceFindAll all(g_firmwareUpdatesDeviceName);
    EXPECT_EQ(all.getNumberOfDevices(), 3);  // no box of this system has a ZYN-edition class
    EXPECT_EQ(all.getDeviceInfo(1)->duplicateIndex, 1);
}

TEST(VlnDeviceFinderOrder, ComparesBytesAsUnsignedWithTheShorterPrefixFirst)
{
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // The byte C3 is 195 unsigned but -61 as a signed char, so a signed comparison would put it
    // before '~' (126) and fail the last case. Equal names must give false, as a sort needs a
    // strict order.
    for (const Case& c : {Case{"Velnor HL40", "Velnor HL40 Tesk", true}, Case{"Velnor HL40 Tesk", "Velnor HL40", false},
                          Case{"Velnor HL40", "Velnor HL40", false}, Case{"Velnor", "Velnor\xC3\xA9", true},
                          Case{"Velnor\xC3\xA9", "Velnor~", false}}) {
        VlnDeviceInfo a, b;
        a.productName = c.a;
        b.productName = c.b;
        EXPECT_EQ(VlnDeviceInfoNameCompare(a, b), c.less) << c.a << " < " << c.b;
    }
}

}  // namespace
