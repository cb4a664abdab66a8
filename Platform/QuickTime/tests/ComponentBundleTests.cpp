// Components registered from a bundle folder on the QuickTime search path: found by type and subtype, opened with
// their storage, a selector of their own dispatched, their manifest's resources read; a failed open closed; a
// component that declines registration, or whose entry point is missing, is not there.
#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

ComponentResult callSelector1(ComponentInstance ci)
{
    ComponentParameters params{};
    params.what = 1;
    return CallComponent(ci, &params);
}

Component find(OSType subtype)
{
    ComponentDescription looking{'test', subtype, 'VLNV', 0, 0};
    return FindNextComponent(nullptr, &looking);
}

class ComponentBundle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_TEST_COMPONENTS, 1); }
};

}  // namespace

TEST_F(ComponentBundle, ComponentsOfTheManifestAreRegisteredAndDispatched)
{
    Component counter = find('bndl');
    ASSERT_NE(nullptr, counter);
    ComponentDescription description{};
    Handle name = NewHandle(0);
    ASSERT_EQ(noErr, GetComponentInfo(counter, &description, name, nullptr, nullptr));
    EXPECT_EQ(uint32_t(cmpThreadSafe), description.componentFlags);
    EXPECT_EQ(std::string("Test Counter"), std::string(*name + 1, static_cast<unsigned char>(**name)));
    DisposeHandle(name);

    ComponentInstance instance = nullptr;
    ASSERT_EQ(noErr, OpenADefaultComponent('test', 'bndl', &instance));
    EXPECT_EQ(0x00030002, CallComponentVersion(instance));
    EXPECT_EQ(1, callSelector1(instance));
    EXPECT_EQ(2, callSelector1(instance));
    EXPECT_EQ(badComponentSelector, CallComponentCanDo(instance, 1));
    EXPECT_EQ(noErr, CloseComponent(instance));

    Handle resource = nullptr;
    ASSERT_EQ(noErr, GetComponentPublicResource(counter, 'cpix', 1, &resource));
    ASSERT_EQ(8, GetHandleSize(resource));
    EXPECT_EQ(0, memcmp(*resource, "2vuyv210", 8));
    DisposeHandle(resource);
    ASSERT_EQ(noErr, GetComponentResource(counter, 'cdci', 129, &resource));
    EXPECT_EQ(std::string("codec information of the test component"), std::string(*resource, GetHandleSize(resource)));
    DisposeHandle(resource);
    EXPECT_EQ(resNotFound, GetComponentResource(counter, 'DLOG', 1, &resource));  // a file outside its resources
}

TEST_F(ComponentBundle, AFailedOpenIsClosedAndDeclinedOrBrokenComponentsAreAbsent)
{
    ComponentInstance instance = nullptr;
    EXPECT_EQ(noHardwareErr, OpenADefaultComponent('test', 'fail', &instance));
    EXPECT_EQ(nullptr, instance);
    EXPECT_EQ(0, CountComponentInstances(find('fail')));
    EXPECT_EQ(nullptr, find('decl'));
    EXPECT_EQ(nullptr, find('gone'));
}
