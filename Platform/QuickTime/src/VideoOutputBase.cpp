// The base video output component and the video output calls. The base keeps the display mode and the begun state;
// its graphics world is made from what the component it is targeted at (the device's) says of its memory.
#include "ByteOrder.h"
#include "ComponentCall.h"
#include "ComponentRegistry.h"

#include <QuickTime/Movies.h>

#include <new>

namespace QuickTimeLayer {

namespace {

// One per open instance, held as the component's storage. The world exists only between Begin and
// End: getGWorld makes it only while begun is set, and end drops both.
struct BaseOutput {
    // Starts as the instance itself and is replaced by the Target call. The mode list and memory
    // parameters are asked of it, so the component built over the base supplies them.
    ComponentInstance target = nullptr;
    // Counts from 1: modeOf uses it as the index of a display mode item in the target's list.
    long displayMode = 1;
    bool begun = false;
    GWorldPtr world = nullptr;
};

// The display mode's size and pixel format, from the target's list.
OSErr modeOf(BaseOutput& base, Rect& bounds, OSType& pixelFormat)
{
    // Once the call succeeds the list belongs to this function, so every path after the error
    // check has to reach the dispose at the end.
    QTAtomContainer list = nullptr;
    OSErr error = static_cast<OSErr>(QTVideoOutputGetDisplayModeList(base.target, &list));
    if (error)
        return error;
    // The mode is looked up by position, not by atom ID. When there is none, both child lookups
    // are skipped and the answer stays badComponentType.
    QTAtom mode = QTFindChildByIndex(
        list, kParentAtomIsContainer, kQTVODisplayModeItem, static_cast<short>(base.displayMode), nullptr);
    QTAtom dimensions = mode ? QTFindChildByIndex(list, mode, kQTVODimensions, 1, nullptr) : 0;
    QTAtom pixels = mode ? QTFindChildByIndex(list, mode, kQTVOPixelType, 1, nullptr) : 0;
    long size = 0;
    Ptr data = nullptr;
    error = badComponentType;
    // The dimensions are two big-endian 32-bit integers, width first: 00 00 02 80 00 00 01 E0 is
    // 640 by 480. An atom of another size is refused before its bytes are read.
    if (dimensions && pixels && QTGetAtomDataPtr(list, dimensions, &size, &data) == noErr && size == 8) {
        auto* d = reinterpret_cast<const uint8_t*>(data);
        uint32_t width = readBig32(d), height = readBig32(d + 4);
        // A Rect holds 16-bit coordinates, so a side above 32767 is refused before the narrowing
        // casts. Width and height are already copied out here, because size and data are reused
        // for the pixel type.
        if (width <= INT16_MAX && height <= INT16_MAX && QTGetAtomDataPtr(list, pixels, &size, &data) == noErr
            && size == 4) {
            bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
            pixelFormat = readBig32(reinterpret_cast<const uint8_t*>(data));
            error = noErr;
        }
    }
    QTDisposeAtomContainer(list);
    return error;
}

// The world is made on the first call after Begin, and later calls return the same one until End.
// The base keeps ownership: a caller must not dispose it or use it after End. On an error past the
// null check, *gw is null.
ComponentResult getGWorld(BaseOutput& base, GWorldPtr* gw)
{
    if (!gw)
        return paramErr;
    *gw = nullptr;
    if (!base.begun)
        return paramErr;
    if (!base.world) {
        Ptr address = nullptr;
        long rowBytes = 0;
        CTabHandle colors = nullptr;
        Rect bounds{};
        OSType format = 0;
        // The target has to answer this, as baseEntry has no case for the selector.
        if (ComponentResult error = QTVideoOutputGetGWorldParameters(base.target, &address, &rowBytes, &colors))
            return error;
        if (OSErr error = modeOf(base, bounds, format))
            return error;
        // The world is laid over the target's memory instead of getting its own, so drawing goes
        // straight there. That memory must stay valid until the world is disposed.
        if (OSErr error = QTNewGWorldFromPtr(&base.world, format, &bounds, colors, nullptr, 0, address, rowBytes))
            return error;
    }
    *gw = base.world;
    return noErr;
}

// The display mode survives, so the next Begin keeps it, while the world is built afresh from what
// the target then answers.
ComponentResult end(BaseOutput& base)
{
    if (!base.begun)
        return paramErr;
    DisposeGWorld(base.world);
    base.world = nullptr;
    base.begun = false;
    return noErr;
}

// Storage is null until Open has set it; the cases that use base without a check rely on a
// successful Open before them.
ComponentResult baseEntry(ComponentParameters* params, Handle storage)
{
    auto* base = reinterpret_cast<BaseOutput*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        auto self = argumentOf<ComponentInstance>(params, 0);
        // With nothrow a failed allocation comes back as memFullErr instead of an exception
        // leaving the component's entry point.
        auto* created = new (std::nothrow) BaseOutput;
        if (!created)
            return memFullErr;
        created->target = self;
        SetComponentInstanceStorage(self, reinterpret_cast<Handle>(created));
        return noErr;
    }
    case kComponentCloseSelect:
        // An instance closed without End is ended here first; otherwise its world would outlive
        // the record that holds the pointer. Storage may still be null if Open failed.
        if (base && base->begun)
            end(*base);
        delete base;
        return noErr;
    case kComponentTargetSelect: base->target = argumentOf<ComponentInstance>(params, 0); return noErr;
    case kComponentVersionSelect: return 0x00010000;
    case kQTVideoOutputSetDisplayModeSelect:
        // The world is made from the mode's size and format, so the mode is fixed while begun. The
        // number is matched against the target's list only when the world is made.
        if (base->begun)
            return videoOutputInUseErr;
        base->displayMode = argumentOf<long>(params, 0);
        return noErr;
    case kQTVideoOutputGetDisplayModeSelect:
        if (!argumentOf<long*>(params, 0))
            return paramErr;
        *argumentOf<long*>(params, 0) = base->displayMode;
        return noErr;
    case kQTVideoOutputBeginSelect:
        if (base->begun)
            return videoOutputInUseErr;
        base->begun = true;
        return noErr;
    case kQTVideoOutputEndSelect: return end(*base);
    case kQTVideoOutputGetGWorldSelect: return getGWorld(*base, argumentOf<GWorldPtr*>(params, 0));
    default: return badComponentSelector;
    }
}

}  // namespace

void registerVideoOutputBase(ComponentRegistry& registry)
{
    registry.add(ComponentDescription{QTVideoOutputComponentType, QTVideoOutputComponentBaseSubType, 'appl', 0, 0},
        baseEntry, "Base Video Output", "", {});
}

}  // namespace QuickTimeLayer

using QuickTimeLayer::callComponent;

extern "C" {

ComponentResult QTVideoOutputGetDisplayModeList(QTVideoOutputComponent vo, QTAtomContainer* outputs)
{
    return callComponent(vo, kQTVideoOutputGetDisplayModeListSelect, outputs);
}
ComponentResult QTVideoOutputSetDisplayMode(QTVideoOutputComponent vo, long displayModeID)
{
    return callComponent(vo, kQTVideoOutputSetDisplayModeSelect, displayModeID);
}
ComponentResult QTVideoOutputGetDisplayMode(QTVideoOutputComponent vo, long* displayModeID)
{
    return callComponent(vo, kQTVideoOutputGetDisplayModeSelect, displayModeID);
}
ComponentResult QTVideoOutputBegin(QTVideoOutputComponent vo) { return callComponent(vo, kQTVideoOutputBeginSelect); }
ComponentResult QTVideoOutputEnd(QTVideoOutputComponent vo) { return callComponent(vo, kQTVideoOutputEndSelect); }
ComponentResult QTVideoOutputGetGWorld(QTVideoOutputComponent vo, GWorldPtr* gw)
{
    return callComponent(vo, kQTVideoOutputGetGWorldSelect, gw);
}
ComponentResult QTVideoOutputGetGWorldParameters(
    QTVideoOutputComponent vo, Ptr* baseAddr, long* rowBytes, CTabHandle* colorTable)
{
    return callComponent(vo, kQTVideoOutputGetGWorldParametersSelect, baseAddr, rowBytes, colorTable);
}
// baseEntry has no case for this selector, nor for the clock and audio device UID ones below, so a
// component over the base has to answer them itself.
ComponentResult QTVideoOutputGetIndSoundOutput(QTVideoOutputComponent vo, long index, Component* outputComponent)
{
    return callComponent(vo, kQTVideoOutputGetIndSoundOutputSelect, index, outputComponent);
}
ComponentResult QTVideoOutputGetClock(QTVideoOutputComponent vo, ComponentInstance* clock)
{
    return callComponent(vo, kQTVideoOutputGetClockSelect, clock);
}
ComponentResult QTVideoOutputCopyIndAudioOutputDeviceUID(
    QTVideoOutputComponent vo, long index, CFStringRef* audioDeviceUID)
{
    return callComponent(vo, kQTVideoOutputCopyIndAudioOutputDeviceUIDSelect, index, audioDeviceUID);
}

}  // extern "C"
