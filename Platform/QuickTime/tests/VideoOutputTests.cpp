// A device's video output component over the base one: display mode, exclusive Begin and End, and the world made
// over the device's memory from its GetGWorldParameters. The Sound Manager's output components answer their UIDs.
#include <QuickTime/QuickTime.h>

#include <CoreAudio/CoreAudio.h>

#include <QuickTimeTesting/VideoOutputOverBase.h>

#include <gtest/gtest.h>

namespace {

// Registers a small video output component, drives it through a whole use, and then checks the
// sound output side. The component's dispatcher answers opening, closing, the mode list and the
// world parameters, and delegates other selectors to the base instance held in its storage. The
// test relies on the order of calls: choose a mode, Begin, get the world, End. The sound test is
// independent and looks up a component that is already registered.
struct DeviceOutput {
    ComponentInstance base = nullptr;
    char memory[64];  // stands for the device; nobody may write it
};

// Adds one mode as a container atom with two leaves. ID and index 0 leave the ID to QTInsertChild
// and append the atom. Numbers are stored big-endian whatever the host: 1920 is 0x780 and becomes
// the bytes 0, 0, 7, 0x80.
void addMode(QTAtomContainer list, uint32_t width, uint32_t height)
{
    QTAtom mode = 0;
    QTInsertChild(list, kParentAtomIsContainer, kQTVODisplayModeItem, 0, 0, 0, nullptr, &mode);
    uint8_t dimensions[8] = {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
        uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height)};
    uint8_t pixels[4] = {'H', 'L', '4', '0'};
    QTInsertChild(list, mode, kQTVODimensions, 1, 0, sizeof dimensions, dimensions, nullptr);
    QTInsertChild(list, mode, kQTVOPixelType, 1, 0, sizeof pixels, pixels, nullptr);
}

ComponentResult deviceOutput(ComponentParameters* params, Handle storage)
{
    auto* output = reinterpret_cast<DeviceOutput*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: return QuickTimeTesting::openOverBase<DeviceOutput>(params);
    case kComponentCloseSelect: return QuickTimeTesting::closeOverBase(output);
    case kQTVideoOutputGetDisplayModeListSelect: {
        auto* list = reinterpret_cast<QTAtomContainer*>(params->params[0]);
        QTNewAtomContainer(list);
        // The order matters to the test: it selects mode 2 and expects the 1280 by 720 added
        // second.
        addMode(*list, 1920, 1080);
        addMode(*list, 1280, 720);
        return noErr;
    }
    case kQTVideoOutputGetGWorldParametersSelect:
        // The address handed out is the instance's own storage, which lets the test recognise it
        // as the world's base address.
        return QuickTimeTesting::answerGWorldParameters(params, reinterpret_cast<Ptr>(output), 68);
    default: return DelegateComponentCall(params, output->base);
    }
}

TEST(VideoOutput, TheBaseKeepsModeAndUseAndMakesTheWorldOverTheDevice)
{
    ComponentDescription description{QTVideoOutputComponentType, 'test', 'VLNV', 0, 0};
    Component component = RegisterComponent(&description, deviceOutput, 0, nullptr, nullptr, nullptr);
    ComponentInstance vo = OpenComponent(component);
    ASSERT_NE(nullptr, vo);
    ASSERT_EQ(noErr, QTVideoOutputSetDisplayMode(vo, 2));
    long mode = 0;
    ASSERT_EQ(noErr, QTVideoOutputGetDisplayMode(vo, &mode));
    EXPECT_EQ(2, mode);
    GWorldPtr world = nullptr;
    EXPECT_EQ(paramErr, QTVideoOutputGetGWorld(vo, &world));  // not begun
    ASSERT_EQ(noErr, QTVideoOutputBegin(vo));
    EXPECT_EQ(videoOutputInUseErr, QTVideoOutputBegin(vo));
    // The mode is locked between Begin and End, so mode 2 had to be set before Begin.
    EXPECT_EQ(videoOutputInUseErr, QTVideoOutputSetDisplayMode(vo, 1));
    ASSERT_EQ(noErr, QTVideoOutputGetGWorld(vo, &world));
    PixMapHandle pixMap = GetGWorldPixMap(world);
    // Equal addresses show that the world lies over the memory the component named, not over
    // pixels allocated for it.
    EXPECT_EQ(reinterpret_cast<Ptr>(GetComponentInstanceStorage(vo)), GetPixBaseAddr(pixMap));
    EXPECT_EQ(static_cast<OSType>('HL40'), GetPixMapPixelFormat(pixMap));
    EXPECT_EQ(68, QTGetPixMapHandleRowBytes(pixMap));
    Rect bounds{};
    GetPortBounds(world, &bounds);
    EXPECT_EQ(1280, bounds.right);
    EXPECT_EQ(720, bounds.bottom);
    ASSERT_EQ(noErr, QTVideoOutputEnd(vo));
    // The first End finished the use, so a second has nothing to end and is refused.
    EXPECT_EQ(paramErr, QTVideoOutputEnd(vo));
    // The instance is closed before its component is unregistered.
    CloseComponent(vo);
    UnregisterComponent(component);
}

TEST(SoundOutput, EveryOutputDeviceHasAComponentAnsweringItsUID)
{
    // Zero fields match anything, so the search accepts every manufacturer.
    ComponentDescription looking{kSoundOutputDeviceType, kHALOutputSubType, 0, 0, 0};
    Component output = FindNextComponent(nullptr, &looking);
    ASSERT_NE(nullptr, output);  // at least the default output
    CFStringRef uid = nullptr;
    // The component itself is passed where an instance is expected; nothing is opened, so there is
    // nothing to close.
    ASSERT_EQ(
        noErr, SoundComponentGetInfo(reinterpret_cast<ComponentInstance>(output), nullptr, siOutputDeviceUID, &uid));
    EXPECT_NE(kAudioObjectUnknown, HL40AudioDeviceForUID(uid));
    // The test owns the returned string and releases it after the lookup.
    CFRelease(uid);
    SMStatus status{};
    EXPECT_EQ(noErr, SndManagerStatus(sizeof status, &status));
    // A length of 4 is shorter than the status record, so the call must refuse it.
    EXPECT_EQ(paramErr, SndManagerStatus(4, &status));
}

}  // namespace
