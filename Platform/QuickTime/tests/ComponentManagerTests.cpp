// The Component Manager as components use it: registration, lookup with wildcards, instance storage, selector
// dispatch through routines with the storage, delegation to a base component, resources, and a failed open
// closed again.
#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A small component and its base are driven through the Component Manager to check what reaches an
// entry point and what comes back. Opening testEntry's component allocates this struct, hangs it
// on the instance as storage and opens the base; later calls get it back as the storage argument,
// and the close frees it. Selector 0 goes on to addSelector, while selectors testEntry does not
// know are delegated to baseEntry. The fixture registers the component before each of its tests
// and unregisters it afterwards, so instances have to be closed by then. The last test instead
// looks up decompressors that it does not register itself.
struct Instance {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    long instancesDuringOpen;
};

// Counts closes seen by testEntry and failingEntry. The base does not count its own, so closing
// one instance adds 1 even though its base instance closes with it.
int g_closes = 0;

// Adds 1000 as long as the instance is its own target, which makes the target visible in the
// result: 2 and 3 give 1005 before ComponentSetTarget and 5 after it.
ComponentResult addSelector(Handle storage, long a, long b)
{
    auto* instance = reinterpret_cast<Instance*>(storage);
    return static_cast<ComponentResult>(a + b + (instance->target == instance->self ? 1000 : 0));
}

ComponentResult testEntry(ComponentParameters* params, Handle storage)
{
    auto* instance = reinterpret_cast<Instance*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        auto self = reinterpret_cast<ComponentInstance>(params->params[0]);
        // The instances are counted while the open is still running, to record whether the one
        // being opened is already included.
        auto* created = new Instance{self, self, nullptr, CountComponentInstances(GetComponentFromInstance(self))};
        // The storage is attached before the base is opened, so if that open fails, the close that
        // follows a failed open still finds the struct and can free it.
        SetComponentInstanceStorage(self, reinterpret_cast<Handle>(created));
        return OpenADefaultComponent('tbas', 'base', &created->base);
    }
    case kComponentCloseSelect:
        ++g_closes;
        // A close can arrive with no storage if the open never got as far as attaching it.
        if (instance) {
            // The base instance is known only through the storage, so it is closed before the
            // storage is deleted.
            CloseComponent(instance->base);
            delete instance;
        }
        return noErr;
    case kComponentVersionSelect: return 0x00020001;
    case kComponentTargetSelect:
        instance->target = reinterpret_cast<ComponentInstance>(params->params[0]);
        return noErr;
    case 0: return CallComponentFunctionWithStorageProcInfo(storage, params, reinterpret_cast<ProcPtr>(addSelector), 0x3F0);
    // The base's answer is returned unchanged: selector 7 gives 77, and selector 9 gives the
    // base's badComponentSelector.
    default: return DelegateComponentCall(params, instance->base);
    }
}

ComponentResult baseEntry(ComponentParameters* params, Handle)
{
    switch (params->what) {
    case kComponentOpenSelect:
    case kComponentCloseSelect: return noErr;
    case 7: return 77;  // what the base answers for its sub-components
    default: return badComponentSelector;
    }
}

// Refuses every open and attaches no storage, but counts closes, so a test can see that the failed
// open was followed by a close.
ComponentResult failingEntry(ComponentParameters* params, Handle)
{
    if (params->what == kComponentOpenSelect)
        return memFullErr;
    if (params->what == kComponentCloseSelect)
        ++g_closes;
    return noErr;
}

ComponentResult callWithTwo(ComponentInstance ci, SInt16 what, long a, long b)
{
    // ComponentParameters declares a single parameter, so the extra long directly behind it
    // provides the room for the second one.
    struct {
        ComponentParameters header;
        long more;
    } call{};
    call.header.what = what;
    // Counts the parameter bytes alone, without the header: 16 where a long has eight bytes.
    call.header.paramSize = 2 * sizeof(long);
    call.header.params[0] = a;
    (&call.header.params[0])[1] = b;
    return CallComponent(ci, &call.header);
}

class ComponentManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A function-local static registers the base once for the whole run. It stays registered
        // between tests, unlike the component, which is new for each of them.
        static Component base = [] {
            ComponentDescription description{'tbas', 'base', 'test', 0, 0};
            return RegisterComponent(&description, baseEntry, 0, nullptr, nullptr, nullptr);
        }();
        Handle name = nullptr;
        // A Pascal string: the length byte 10, then the ten characters, 11 bytes in all.
        PtrToHand("\x0a" "Test Codec", &name, 11);
        ComponentDescription description{'test', 'sub ', 'VLNV', cmpThreadSafe, 0};
        component = RegisterComponent(&description, testEntry, 0, name, nullptr, nullptr);
        // The name is disposed of right after registration, yet the lookup test still reads it
        // from the component, so registration must keep a copy.
        DisposeHandle(name);
        ASSERT_NE(nullptr, component);
        ASSERT_NE(nullptr, base);
        g_closes = 0;
    }
    // Unregistering fails while instances are open, so a test that leaves one open also fails
    // here.
    void TearDown() override { EXPECT_EQ(noErr, UnregisterComponent(component)); }

    Component component = nullptr;
};

}  // namespace

TEST_F(ComponentManagerTest, FindsByTypeWithZeroAsAnyAndDescribesTheComponent)
{
    ComponentDescription looking{'test', 0, 0, 0, 0};
    EXPECT_EQ(component, FindNextComponent(nullptr, &looking));
    // The search goes on after the component passed in, so null means there is no second match.
    EXPECT_EQ(nullptr, FindNextComponent(component, &looking));
    looking = ComponentDescription{'test', 'sub ', 'VLNV', cmpThreadSafe, cmpThreadSafe};
    EXPECT_EQ(component, FindNextComponent(nullptr, &looking));
    // The last field is a mask of the flags to compare. With the thread-safe bit in the mask but
    // clear in the flags, a component that has the bit no longer matches.
    looking.componentFlags = 0;
    EXPECT_EQ(nullptr, FindNextComponent(nullptr, &looking));
    ComponentDescription described{};
    Handle name = NewHandle(0);
    ASSERT_EQ(noErr, GetComponentInfo(component, &described, name, nullptr, nullptr));
    EXPECT_EQ(OSType('VLNV'), described.componentManufacturer);
    EXPECT_EQ(std::string("Test Codec"), std::string(*name + 1, static_cast<unsigned char>(**name)));
    DisposeHandle(name);
}

TEST_F(ComponentManagerTest, OpensWithStorageAndDispatchesSelectorsThroughRoutinesAndItsBase)
{
    ComponentInstance instance = nullptr;
    ASSERT_EQ(noErr, OpenADefaultComponent('test', 'sub ', &instance));
    auto* storage = reinterpret_cast<Instance*>(GetComponentInstanceStorage(instance));
    ASSERT_NE(nullptr, storage);
    EXPECT_EQ(1, storage->instancesDuringOpen);  // the one opening counts
    EXPECT_EQ(1, CountComponentInstances(component));
    EXPECT_EQ(0x00020001, CallComponentVersion(instance));
    EXPECT_EQ(1005, callWithTwo(instance, 0, 2, 3));
    // An arbitrary value will do, because addSelector compares the target and never follows it.
    ComponentInstance other = reinterpret_cast<ComponentInstance>(0x1234);
    EXPECT_EQ(noErr, ComponentSetTarget(instance, other));
    EXPECT_EQ(5, callWithTwo(instance, 0, 2, 3));
    EXPECT_EQ(77, callWithTwo(instance, 7, 0, 0));  // delegated
    EXPECT_EQ(badComponentSelector, callWithTwo(instance, 9, 0, 0));
    // The refusal must leave the component registered and its instance usable, as the close that
    // follows still has to succeed.
    EXPECT_EQ(validInstancesExist, UnregisterComponent(component));
    EXPECT_EQ(noErr, CloseComponent(instance));
    EXPECT_EQ(1, g_closes);
    EXPECT_EQ(0, CountComponentInstances(component));
    // CloseComponent returns a 16-bit OSErr, so the 32-bit error constant is narrowed before it is
    // compared; CallComponentVersion returns the full value.
    EXPECT_EQ(static_cast<OSErr>(badComponentInstance), CloseComponent(instance));
    EXPECT_EQ(badComponentInstance, CallComponentVersion(instance));
}

TEST_F(ComponentManagerTest, AFailedOpenIsClosedAndReturnsItsError)
{
    ComponentDescription description{'test', 'fail', 'VLNV', 0, 0};
    Component failing = RegisterComponent(&description, failingEntry, 0, nullptr, nullptr, nullptr);
    // Starts as a non-null value, so the null check below shows that the failed open really
    // cleared it.
    ComponentInstance instance = reinterpret_cast<ComponentInstance>(1);
    EXPECT_EQ(memFullErr, OpenAComponent(failing, &instance));
    EXPECT_EQ(nullptr, instance);
    EXPECT_EQ(1, g_closes);
    EXPECT_EQ(0, CountComponentInstances(failing));
    EXPECT_EQ(noErr, UnregisterComponent(failing));
    EXPECT_EQ(invalidComponentID, OpenAComponent(failing, &instance));
    EXPECT_EQ(invalidComponentID, OpenADefaultComponent('none', 0, &instance));
}

TEST_F(ComponentManagerTest, ResourcesComeFromTheComponentAndItsResourceFile)
{
    const char info[] = "codec info";
    // The size includes the terminating zero, which EXPECT_STREQ needs when it reads the resource
    // back as a C string.
    ASSERT_EQ(noErr, HL40SetComponentResource(component, 'cdci', 129, info, sizeof info));
    Handle resource = nullptr;
    ASSERT_EQ(noErr, GetComponentResource(component, 'cdci', 129, &resource));
    EXPECT_STREQ(info, *resource);
    DisposeHandle(resource);
    EXPECT_EQ(resNotFound, GetComponentResource(component, 'cdci', 130, &resource));

    ResFileRefNum file = OpenComponentResFile(component);
    ASSERT_GT(file, 0);
    // Get1Resource searches just the current resource file, so finding the resource depends on the
    // open above having made the component's file current. After the close the same call finds
    // nothing.
    Handle viaFile = Get1Resource('cdci', 129);
    ASSERT_NE(nullptr, viaFile);
    EXPECT_EQ(noErr, ResError());
    ReleaseResource(viaFile);
    EXPECT_EQ(noErr, CloseComponentResFile(file));
    EXPECT_EQ(nullptr, Get1Resource('cdci', 129));
    EXPECT_EQ(resNotFound, ResError());
}

TEST(BaseDecompressors, EveryCodecFFmpegDecodesHasADecompressorListing2vuy)
{
    for (OSType codec : {OSType('apch'), OSType('AVdn'), OSType('avc1'), OSType('2vuy'), OSType('v210'), OSType('xd5b')}) {
        ComponentDescription looking{'imdc', codec, 0, 0, 0};
        Component decompressor = FindNextComponent(nullptr, &looking);
        ASSERT_NE(nullptr, decompressor) << codec;
        Handle formats = nullptr;
        ASSERT_EQ(noErr, GetComponentPublicResource(decompressor, 'cpix', 1, &formats));
        ASSERT_GE(GetHandleSize(formats), 4);
        const auto* bytes = reinterpret_cast<const uint8_t*>(*formats);
        // The list holds big-endian four-byte codes, so the bytes are put together by hand,
        // whatever the host's order. '2vuy' has to be the first entry, not merely one of them.
        EXPECT_EQ(OSType('2vuy'), OSType(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]));
        DisposeHandle(formats);
        ComponentInstance instance = nullptr;
        ASSERT_EQ(noErr, OpenAComponent(decompressor, &instance));
        EXPECT_EQ(1, CallComponentCanDo(instance, kComponentVersionSelect));
        CloseComponent(instance);
    }
}
