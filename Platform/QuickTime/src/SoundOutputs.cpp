// Sound Manager output components ('sdev' 'halx'): one for each audio device with an output stream, registered
// with its device's UID as its resource ('huid' 1); and the Sound Manager's status.
#include "AudioObjects.h"
#include "ComponentCall.h"
#include "ComponentRegistry.h"

#include <QuickTime/Movies.h>

#include <cstring>

namespace QuickTimeLayer {

namespace {

// Registers sound output components for audio devices and answers questions about them.
// registerSoundOutputs stores a device's UID as UTF-8 in its component's resource; outputEntry
// loads that resource when an instance opens, keeps the handle as the instance's storage, makes a
// string of it when asked and disposes of it on close. SoundComponentGetInfo leads to this entry
// through callComponent. SndManagerStatus stands apart and reports fixed figures.
ComponentResult outputEntry(ComponentParameters* params, Handle storage)
{
    switch (params->what) {
    case kComponentOpenSelect: {
        auto self = argumentOf<ComponentInstance>(params, 0);
        Handle uid = nullptr;
        OSErr error = GetComponentResource(GetComponentFromInstance(self), siOutputDeviceUID, 1, &uid);
        SetComponentInstanceStorage(self, uid);
        return error;
    }
    case kComponentCloseSelect: DisposeHandle(storage); return noErr;
    case kComponentVersionSelect: return 0x00010000;
    case kSoundComponentGetInfoSelect: {
        auto* info = argumentOf<CFStringRef*>(params, 2);
        if (argumentOf<OSType>(params, 1) != siOutputDeviceUID)
            return badComponentSelector;
        // Storage is null when opening the instance brought no resource handle, and there is then
        // no UID to give.
        if (!info || !storage)
            return paramErr;
        *info = CFStringCreateWithBytes(
            nullptr, reinterpret_cast<const UInt8*>(*storage), GetHandleSize(storage), kCFStringEncodingUTF8, false);
        // The caller owns the string returned.
        return *info ? noErr : memFullErr;
    }
    default: return badComponentSelector;
    }
}

// Gives the bytes without a closing zero, because the resource's length alone marks the end; a
// failed conversion gives no bytes.
std::vector<uint8_t> utf8(CFStringRef string)
{
    // The maximum size leaves out the closing zero that CFStringGetCString writes, hence the extra
    // byte.
    std::vector<char> text(
        static_cast<size_t>(CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8)) + 1);
    if (!CFStringGetCString(string, text.data(), static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8))
        return {};
    return std::vector<uint8_t>(text.data(), text.data() + strlen(text.data()));
}

}  // namespace

void registerSoundOutputs(ComponentRegistry& registry)
{
    AudioDeviceID devices[64];
    AudioObjectPropertyAddress address{
        kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    // Goes in as the room available and comes back as the bytes filled: three devices give 12, and
    // 12 / 4 makes three rounds of the loop. At most 64 devices are taken.
    uint32_t size = sizeof devices;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, devices) != noErr)
        return;
    for (uint32_t i = 0; i < size / sizeof(AudioDeviceID); ++i) {
        CFStringRef uid = nullptr, name = nullptr;
        if (!firstStream(devices[i], kOutputStream) || !objectProperty(devices[i], kAudioDevicePropertyDeviceUID, uid))
            continue;
        // The name may be missing; the component is then registered with an empty one.
        objectProperty(devices[i], kAudioObjectPropertyName, name);
        std::vector<uint8_t> nameBytes = name ? utf8(name) : std::vector<uint8_t>();
        registry.add(ComponentDescription{kSoundOutputDeviceType, kHALOutputSubType, 'appl', 0, 0}, outputEntry,
            std::string(nameBytes.begin(), nameBytes.end()), "", {{{siOutputDeviceUID, 1}, utf8(uid)}});
        // Both strings came to this function with a reference to give up, and their bytes have
        // been copied by now.
        CFRelease(uid);
        if (name)
            CFRelease(name);
    }
}

}  // namespace QuickTimeLayer

using namespace QuickTimeLayer;

extern "C" {

ComponentResult SoundComponentGetInfo(ComponentInstance ti, SoundSource sourceID, OSType selector, void* infoPtr)
{
    // A value that yields no component is not an open instance, so it is taken for a component
    // below.
    if (GetComponentFromInstance(ti))
        return callComponent(ti, kSoundComponentGetInfoSelect, sourceID, selector, infoPtr);
    ComponentInstance opened = nullptr;  // a component named in place of an instance
    if (OSErr error = OpenAComponent(reinterpret_cast<Component>(ti), &opened))
        return error;
    // Kept across the close, so that the caller gets the answer of the call itself.
    ComponentResult result = callComponent(opened, kSoundComponentGetInfoSelect, sourceID, selector, infoPtr);
    CloseComponent(opened);
    return result;
}

OSErr SndManagerStatus(short theLength, SMStatusPtr theStatus)
{
    // A longer record is accepted, but only the SMStatus part is written.
    if (!theStatus || theLength < static_cast<short>(sizeof(SMStatus)))
        return paramErr;
    *theStatus = SMStatus{100, 0, 0};
    return noErr;
}

}  // extern "C"
