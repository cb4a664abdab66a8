// A video digitizer for the sequence grabber's tests: one open instance at a time, two inputs, and a ring of three
// 8 x 4 '2vuy' frames, each filled with its frame number. Every VDCompressDone while compression is on hands out
// the next frame, 100 units after the last in scale 3000, except that frame 5 never comes (a dropped frame) and
// frame 4 comes once more after frame 7 (a slot handed out again).
// A frame not given back before its slot comes round again is an error the test sees.
#include <QuickTime/QuickTime.h>

#include <cstring>
#include <string>

namespace {

// Simulates a capture device behind the digitizer selectors, with frames whose content and time
// follow from their number. Opening allocates the state and keeps it as the instance's storage;
// later calls are dispatched onto it until closing deletes it. A capture turns compression on,
// then sets the type, then polls for frames and gives each one back. The lent flags tie the last
// two steps together: handing out sets a slot's flag, and releasing clears it.
constexpr int kWidth = 8, kHeight = 4, kSlots = 3;
// Two bytes per pixel: 8 * 4 * 2 = 64.
constexpr size_t kFrameBytes = kWidth * kHeight * 2;

struct Digitizer {
    ComponentInstance self = nullptr;
    OSType subtype = 0;
    short input = 0;
    bool compressing = false;
    bool forPreview = false;
    OSType compressType = 0;
    long next = 0;  // the next frame number
    // Keeps the repeat of frame 4 to a single time.
    bool handedAgain = false;
    uint8_t frames[kSlots][kFrameBytes];
    bool lent[kSlots] = {};
    TimeBase timeBase = nullptr;
};

const char* const kInputs[] = {"1080i 29.97 8-bit", "720p 59.94 10-bit"};

// Writes a length byte and then the text without a terminator. The text must be at most 255 bytes
// and out must hold one byte more than it: the 17 characters of an input name take 18.
void pascal(const std::string& text, unsigned char* out)
{
    out[0] = static_cast<unsigned char>(text.size());
    memcpy(out + 1, text.data(), text.size());
}

long arg(ComponentParameters* p, int i) { return p->params[i]; }

// Data and size are cleared first, so each early return leaves the caller with no frame. During a
// preview that comes with noErr, meaning nothing is ready.
ComponentResult compressDone(Digitizer& d, ComponentParameters* p)
{
    auto* data = reinterpret_cast<Ptr*>(arg(p, 1));
    auto* size = reinterpret_cast<long*>(arg(p, 2));
    auto* at = reinterpret_cast<TimeRecord*>(arg(p, 4));
    *data = nullptr;
    *size = 0;
    if (!d.compressing)
        return -2209;  // badCallOrderErr
    if (d.forPreview)
        return noErr;
    if (d.next == 5)
        ++d.next;
    // After frame 7 next is 8, so the repeat happens before frame 8 is made. The numbers run 0, 1,
    // 2, 3, 4, 6, 7, 4, 8.
    const bool again = d.next == 8 && !d.handedAgain;
    const long number = again ? 4 : d.next;
    d.handedAgain = d.handedAgain || again;
    int slot = static_cast<int>(number % kSlots);
    // Tested before the fill, so a frame still lent is not overwritten. The repeated 4 uses slot 4
    // % 3 = 1, the same as frame 7, so 7 must have been given back by then.
    if (d.lent[slot])
        return -2070;  // the grabber kept a frame too long
    memset(d.frames[slot], static_cast<int>(number), kFrameBytes);
    d.lent[slot] = true;
    *data = reinterpret_cast<Ptr>(d.frames[slot]);
    *size = kFrameBytes;
    *reinterpret_cast<UInt8*>(arg(p, 0)) = 1;
    // Time comes from the number, not from a clock: skipping 5 leaves a step from 400 to 600, and
    // the repeated frame carries 400 again after 700.
    int64_t time = number * 100;
    at->value = wide{0, static_cast<uint32_t>(time)};
    at->scale = 3000;
    at->base = d.timeBase;
    // A repeat does not advance the count, so frame 8 still follows.
    d.next += again ? 0 : 1;
    return noErr;
}

// Accepts only the start address of a slot that is lent; an unknown pointer or a second release
// gives paramErr.
ComponentResult releaseBuffer(Digitizer& d, Ptr data)
{
    for (int slot = 0; slot < kSlots; ++slot)
        if (data == reinterpret_cast<Ptr>(d.frames[slot]) && d.lent[slot]) {
            d.lent[slot] = false;
            return noErr;
        }
    return paramErr;
}

ComponentResult imageDescription(ImageDescriptionHandle desc)
{
    // SetHandleSize returns nothing, so MemError tells whether it worked. The handle is
    // dereferenced only afterwards, since resizing may move the block.
    SetHandleSize(reinterpret_cast<Handle>(desc), sizeof(ImageDescription));
    if (MemError())
        return MemError();
    memset(*desc, 0, sizeof(ImageDescription));
    (**desc).idSize = sizeof(ImageDescription);
    (**desc).cType = '2vuy';
    (**desc).width = kWidth;
    (**desc).height = kHeight;
    (**desc).dataSize = static_cast<int32_t>(kFrameBytes);
    return noErr;
}

ComponentResult open(ComponentInstance self)
{
    // The count includes the instance now being opened, so more than 1 means another is open.
    // Refusing before the allocation leaves nothing to free.
    if (CountComponentInstances(GetComponentFromInstance(self)) > 1)
        return -1;  // one instance at a time
    auto* d = new Digitizer;
    d->self = self;
    ComponentDescription description{};
    // The subtype comes from the registration, so one entry point can serve several components; it
    // decides the device name reported.
    GetComponentInfo(GetComponentFromInstance(self), &description, nullptr, nullptr, nullptr);
    d->subtype = description.componentSubType;
    SetComponentInstanceStorage(self, reinterpret_cast<Handle>(d));
    return noErr;
}

ComponentResult dispatch(Digitizer& d, ComponentParameters* p)
{
    switch (p->what) {
    case kVDGetDigitizerRectSelect:
    case kVDGetActiveSrcRectSelect: {
        // The active source call has the input as its first parameter, which moves the rectangle
        // to the second.
        auto* rect = reinterpret_cast<Rect*>(arg(p, p->what == kVDGetDigitizerRectSelect ? 0 : 1));
        *rect = Rect{0, 0, kHeight, kWidth};
        return noErr;
    }
    // This is the highest input index, not a count: inputs 0 and 1 are accepted below.
    case kVDGetNumberOfInputsSelect: *reinterpret_cast<short*>(arg(p, 0)) = 1; return noErr;
    case kVDSetInputSelect:
        if (arg(p, 0) < 0 || arg(p, 0) > 1)
            return -2202;  // qtParamErr
        d.input = static_cast<short>(arg(p, 0));
        return noErr;
    case kVDGetInputSelect: *reinterpret_cast<short*>(arg(p, 0)) = d.input; return noErr;
    case kVDGetInputNameSelect:
        if (arg(p, 0) < 0 || arg(p, 0) > 1)
            return -2202;
        pascal(kInputs[arg(p, 0)], reinterpret_cast<unsigned char*>(arg(p, 1)));
        return noErr;
    case kVDGetDeviceNameAndFlagsSelect:
        pascal(
            d.subtype == 'tst1' ? "Velnor Test HDTV" : "Other Camera HD", reinterpret_cast<unsigned char*>(arg(p, 0)));
        *reinterpret_cast<UInt32*>(arg(p, 1)) = 1;
        return noErr;
    case kVDGetImageDescriptionSelect: return imageDescription(reinterpret_cast<ImageDescriptionHandle>(arg(p, 0)));
    case kVDGetPreferredTimeScaleSelect: *reinterpret_cast<TimeScale*>(arg(p, 0)) = 3000; return noErr;
    case kVDSetTimeBaseSelect: d.timeBase = reinterpret_cast<TimeBase>(arg(p, 0)); return noErr;
    // The preview flag is renewed at each state change, but numbering restarts only when a capture
    // starts.
    case kVDCaptureStateChangingSelect:
        d.forPreview = (arg(p, 0) & vdFlagCaptureIsForPreview) != 0;
        if (arg(p, 0) & vdFlagCaptureStarting)
            d.next = 0;
        return noErr;
    case kVDSetCompressionOnOffSelect: d.compressing = arg(p, 0) != 0; return noErr;
    case kVDSetCompressionSelect:
        if (!d.compressing)
            return -2209;
        d.compressType = static_cast<OSType>(arg(p, 0));
        return d.compressType == '2vuy' ? noErr : -8961;
    // Only checks that compression is on; the frame itself is made when the caller polls with
    // VDCompressDone.
    case kVDCompressOneFrameAsyncSelect: return d.compressing ? noErr : -2209;
    case kVDCompressDoneSelect: return compressDone(d, p);
    case kVDReleaseCompressBufferSelect: return releaseBuffer(d, reinterpret_cast<Ptr>(arg(p, 0)));
    default: return badComponentSelector;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ComponentResult TestDigitizerDispatch(
    ComponentParameters* p, Handle storage)
{
    auto* d = reinterpret_cast<Digitizer*>(storage);
    switch (p->what) {
    case kComponentOpenSelect: return open(reinterpret_cast<ComponentInstance>(arg(p, 0)));
    case kComponentCloseSelect: delete d; return noErr;
    case kComponentVersionSelect: return 0x00010000;
    // dispatch needs a live object for its reference, so a call without storage is turned away
    // here.
    default: return d ? dispatch(*d, p) : ComponentResult(badComponentInstance);
    }
}
