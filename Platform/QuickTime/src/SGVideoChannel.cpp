// Video channels over video digitizers: the system's digitizers listed with their inputs, one chosen by its listed
// or registration name, and its compressed frames handed to the program's data procedure with their times.
#include "SequenceGrabberRecords.h"
#include "TimeScales.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace QuickTimeLayer {

namespace {

// Finds the system's video digitizers, keeps one open for a channel and turns its compressed
// frames into calls of the grabber's data procedure. The listing and the choice of a device both
// go through devices(), so a name seen in the list is also one that can be chosen. startVideo asks
// the digitizer for a first frame, and idleVideo then takes finished frames, gives each buffer
// back and asks for the next, until stopVideo. Drop counting and the last frame time live in the
// channel record. A device can be changed only while the channel is not running, since changing it
// closes the open instance.
struct DeviceEntry {
    Component component = nullptr;
    std::string name;  // as the digitizer calls itself, else its registration name
    std::string registered;  // its registration name
    std::vector<std::string> inputs;
    short selectedInput = 0;
    bool available = false;
};

// The first byte is the length, so up to 255 characters follow and no terminator is looked for.
std::string fromPascal(const unsigned char* text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// The capacity includes the length byte: a 64-byte Str63 takes 63 characters, and longer text is
// cut there. No terminator is written.
void toPascal(const std::string& text, unsigned char* out, size_t capacity)
{
    size_t length = std::min(text.size(), capacity - 1);
    out[0] = static_cast<unsigned char>(length);
    memcpy(out + 1, text.data(), length);
}

std::string registrationName(Component component)
{
    Handle name = NewHandle(0);
    std::string text;
    // An empty handle has no length byte to read, so the size is tested before the text is taken.
    // A component without a name gives an empty string.
    if (GetComponentInfo(component, nullptr, name, nullptr, nullptr) == noErr && GetHandleSize(name) > 0)
        text = fromPascal(reinterpret_cast<unsigned char*>(*name));
    DisposeHandle(name);
    return text;
}

void describe(ComponentInstance digitizer, DeviceEntry& entry)
{
    Str255 name{};
    UInt32 flags = 0;
    // The caller has already put the registration name in entry.name. It stays when the digitizer
    // fails to answer or gives an empty name.
    if (VDGetDeviceNameAndFlags(digitizer, name, &flags) == noErr && name[0])
        entry.name = fromPascal(name);
    // The call gives the highest input index, not a count: 0 means one input, 2 means three. With
    // -1 the loop below does not run, so a failed call leaves the list empty.
    short highest = -1;
    if (VDGetNumberOfInputs(digitizer, &highest) != noErr)
        highest = -1;
    for (short i = 0; i <= highest; ++i) {
        // Cleared for each input, so that a failed name call still adds an entry, an empty one,
        // and positions in the list stay equal to the digitizer's input indexes.
        Str255 inputName{};
        VDGetInputName(digitizer, i, inputName);
        entry.inputs.push_back(fromPascal(inputName));
    }
    VDGetInput(digitizer, &entry.selectedInput);
}

// Every digitizer of the system; the channel's own is asked through its open instance (a digitizer may allow only
// one), the others are opened for the question and closed again.
std::vector<DeviceEntry> devices(const ChannelRecord& channel)
{
    std::vector<DeviceEntry> found;
    ComponentDescription looking{videoDigitizerComponentType, 0, 0, 0, 0};
    // Null when the channel has no digitizer. No component found in the loop equals null, so then
    // each one is opened and closed here.
    Component own = channel.digitizer ? GetComponentFromInstance(channel.digitizer) : nullptr;
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        DeviceEntry entry;
        entry.component = c;
        entry.registered = entry.name = registrationName(c);
        ComponentInstance digitizer = c == own ? channel.digitizer : nullptr;
        if (!digitizer)
            OpenAComponent(c, &digitizer);
        // A digitizer that cannot be opened stays in the list under its registration name, marked
        // unavailable and with no inputs.
        entry.available = digitizer != nullptr;
        if (digitizer)
            describe(digitizer, entry);
        // The channel's own instance must stay open, as its capture may be running through it.
        if (digitizer && c != own)
            CloseComponent(digitizer);
        found.push_back(entry);
    }
    return found;
}

// Builds the input list as a new handle, which SGDisposeDeviceList later frees through the device
// entry that holds it. Null when memory runs out, which reads as a device listed without inputs.
SGDeviceInputList inputList(const DeviceEntry& entry)
{
    size_t count = entry.inputs.size();
    // Room for at least one entry is made even with no inputs, so the block is never smaller than
    // one whole entry; the count still says 0.
    Handle list = NewHandleClear(static_cast<Size>(
        offsetof(SGDeviceInputListRecord, entry) + std::max<size_t>(count, 1) * sizeof(SGDeviceInputName)));
    if (!list)
        return nullptr;
    auto* record = reinterpret_cast<SGDeviceInputListRecord*>(*list);
    record->count = static_cast<short>(count);
    record->selectedIndex = entry.selectedInput;
    for (size_t i = 0; i < count; ++i)
        toPascal(entry.inputs[i], record->entry[i].name, sizeof(Str63));
    return reinterpret_cast<SGDeviceInputList>(list);
}

// Null for a sound channel as well as for an instance that is no channel, so callers answer both
// with badSGChannel.
ChannelRecord* videoChannelOf(SGChannel c)
{
    ChannelRecord* channel = channelOf(c);
    return channel && channel->mediaType == VideoMediaType ? channel : nullptr;
}

// Joins the halves through unsigned types, so that the low half is not sign-extended and a
// negative high half is not shifted as a signed number. High 1 and low 2 give 4294967298; high -1
// with all low bits set gives -1.
int64_t wideValue(const wide& w)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(w.hi)) << 32 | w.lo);
}

// The frame's time in the channel's scale, and the frames missing between it and the last one. A frame whose time
// is not after the last one's is no new frame (the digitizer handed out a slot again, or an older picture): it is
// counted lost, and none.
std::optional<TimeValue> frameTime(ChannelRecord& channel, const TimeRecord& at)
{
    TimeScale scale = 0;
    // Without a usable preferred scale the frame's own scale is kept, and 600 is the last resort.
    if (VDGetPreferredTimeScale(channel.digitizer, &scale) != noErr || scale <= 0)
        scale = at.scale > 0 ? at.scale : 600;
    int64_t value = rescaleNearest(wideValue(at.value), at.scale, scale);
    // The first frame after a start has nothing to be compared with and is taken whatever its
    // time, because startVideo clears hasLastTime.
    if (channel.hasLastTime && value <= channel.lastTime) {
        ++channel.dropped;
        return std::nullopt;
    }
    // The digitizer's frames last 100 units of its preferred scale.
    if (channel.hasLastTime && value - channel.lastTime > 100)
        channel.dropped += (value - channel.lastTime) / 100 - 1;
    channel.hasLastTime = true;
    channel.lastTime = value;
    return static_cast<TimeValue>(value);
}

}  // namespace

// Sets the digitizer up and asks for the first frame. Each step runs only if those before it
// succeeded, and the first error is returned after the digitizer has been told to stop.
OSErr startVideo(ChannelRecord& channel, bool forRecord)
{
    if (!channel.digitizer)
        return noDeviceForChannel;
    ComponentInstance vd = channel.digitizer;
    channel.hasLastTime = false;
    OSType type = channel.compressorType;
    // With no compressor chosen, the type in the digitizer's current image description is used. If
    // that cannot be had, the type stays 0 and is passed on so.
    if (!type) {
        auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
        if (VDGetImageDescription(vd, desc) == noErr)
            type = (**desc).cType;
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    Rect bounds = channel.bounds;
    // An empty or inverted rectangle means that no bounds were set, so the whole digitizer
    // rectangle is compressed.
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top)
        VDGetDigitizerRect(vd, &bounds);
    OSErr error = static_cast<OSErr>(VDCaptureStateChanging(
        vd, vdFlagCaptureStarting | (forRecord ? vdFlagCaptureIsForRecord : vdFlagCaptureIsForPreview)));
    // Ties the digitizer to the grabber's time base, which the grabber's start has already set
    // going.
    if (!error)
        error = static_cast<OSErr>(VDSetTimeBase(vd, channel.grabber->timeBase));
    if (!error)
        error = static_cast<OSErr>(VDSetCompressionOnOff(vd, true));
    if (!error)
        error = static_cast<OSErr>(VDSetCompression(vd, type, 24, &bounds, codecNormalQuality, 0, 0));
    // This request begins the chain: idleVideo asks for one new frame for each it takes, so
    // without a first request none would be asked for.
    if (!error)
        error = static_cast<OSErr>(VDCompressOneFrameAsync(vd));
    // The channel is not yet marked running at this point, and a later SGStop would pass it by, so
    // the undoing has to happen here.
    if (error)
        stopVideo(channel);
    return error;
}

// The frames the digitizer has queued go to the data procedure, and back to the digitizer.
OSErr idleVideo(ChannelRecord& channel)
{
    GrabberRecord& grabber = *channel.grabber;
    // The limit of 64 makes one idle call end even if the digitizer fills buffers as fast as they
    // are taken.
    for (int frames = 0; frames < 64; ++frames) {
        UInt8 queued = 0, similarity = 0;
        Ptr data = nullptr;
        long size = 0;
        TimeRecord at{};
        if (OSErr error
            = static_cast<OSErr>(VDCompressDone(channel.digitizer, &queued, &data, &size, &similarity, &at)))
            return error;
        // Success without data means that no frame is ready yet, which is the usual end of an idle
        // call between frames.
        if (!data)
            return noErr;
        OSErr result = noErr;
        const std::optional<TimeValue> time = frameTime(channel, at);
        // A frame without a new time, or one that nobody asked for, skips the procedure but still
        // goes through the release and the new request below.
        if (time && grabber.dataProc) {
            long offset = 0;
            result = grabber.dataProc(
                channel.self, data, size, &offset, channel.refCon, *time, seqGrabWriteAppend, grabber.dataProcRefCon);
        }
        // The buffer goes back before the procedure's result is looked at, so an error there does
        // not keep a buffer from the digitizer. The data is valid only during the procedure's
        // call, which must copy what it wants to keep.
        VDReleaseCompressBuffer(channel.digitizer, data);
        VDCompressOneFrameAsync(channel.digitizer);
        // A count of 1 or less means that the frame just taken was the last one waiting; asking
        // again would find nothing.
        if (result || queued <= 1)
            return result;
    }
    return noErr;
}

void stopVideo(ChannelRecord& channel)
{
    if (!channel.digitizer)
        return;
    VDSetCompressionOnOff(channel.digitizer, false);
    VDCaptureStateChanging(channel.digitizer, vdFlagCaptureStopping);
}

// Stops a running capture while the instance is still open, then closes it. The cleared pointer
// makes later calls answer noDeviceForChannel instead of using a closed instance.
void closeVideo(ChannelRecord& channel)
{
    if (channel.running)
        stopVideo(channel);
    if (channel.digitizer)
        CloseComponent(channel.digitizer);
    channel.digitizer = nullptr;
}

}  // namespace QuickTimeLayer

using namespace QuickTimeLayer;

extern "C" {

// Gives the caller a new list, to be freed with SGDisposeDeviceList. The result is cleared before
// the channel is checked, so the caller finds null there after a later error too.
ComponentResult SGGetChannelDeviceList(SGChannel c, long selectionFlags, SGDeviceList* list)
{
    ChannelRecord* channel = videoChannelOf(c);
    if (!list)
        return paramErr;
    *list = nullptr;
    if (!channel)
        return badSGChannel;
    std::vector<DeviceEntry> entries = devices(*channel);
    Component own = channel->digitizer ? GetComponentFromInstance(channel->digitizer) : nullptr;
    Handle handle = NewHandleClear(static_cast<Size>(
        offsetof(SGDeviceListRecord, entry) + std::max<size_t>(entries.size(), 1) * sizeof(SGDeviceName)));
    if (!handle)
        return MemError();
    auto* record = reinterpret_cast<SGDeviceListRecord*>(*handle);
    record->count = static_cast<short>(entries.size());
    // Stays -1 when the channel has no digitizer. Otherwise it becomes the position of the
    // channel's own device in this list.
    record->selectedIndex = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        SGDeviceName& name = record->entry[i];
        toPascal(entries[i].name, name.name, sizeof(Str63));
        name.flags = entries[i].available ? 0 : sgDeviceNameFlagDeviceUnavailable;
        // Without the flag the inputs stay null from the cleared handle, and SGDisposeDeviceList
        // tells by this which entries have an input list to free.
        if (selectionFlags & sgDeviceListIncludeInputs)
            name.inputs = inputList(entries[i]);
        if (entries[i].component == own)
            record->selectedIndex = static_cast<short>(i);
    }
    *list = reinterpret_cast<SGDeviceList>(handle);
    return noErr;
}

ComponentResult SGDisposeDeviceList(SeqGrabComponent, SGDeviceList list)
{
    if (!list)
        return noErr;
    // The input lists go first, because only the outer list holds their handles.
    for (short i = 0; i < (**list).count; ++i)
        if ((**list).entry[i].inputs)
            DisposeHandle(reinterpret_cast<Handle>((**list).entry[i].inputs));
    DisposeHandle(reinterpret_cast<Handle>(list));
    return noErr;
}

// Takes the first device whose own name or registration name equals the given one exactly. A
// running channel is refused before the name is looked at.
ComponentResult SGSetChannelDevice(SGChannel c, ConstStr255Param name)
{
    ChannelRecord* channel = videoChannelOf(c);
    if (!channel)
        return badSGChannel;
    if (!name || channel->running)
        return channel->running ? OSErr(cantDoThatInCurrentMode) : OSErr(paramErr);
    std::string wanted = fromPascal(name);
    for (const DeviceEntry& entry : devices(*channel)) {
        if (entry.name != wanted && entry.registered != wanted)
            continue;
        Component own = channel->digitizer ? GetComponentFromInstance(channel->digitizer) : nullptr;
        // Choosing the device already open keeps its instance, and with it the settings made on
        // it, such as the input.
        if (entry.component == own)
            return noErr;
        // The old instance is closed before the new one is opened, so a failed open does not bring
        // the former device back.
        closeVideo(*channel);
        return OpenAComponent(entry.component, &channel->digitizer);
    }
    return noDeviceForChannel;
}

// The input is the zero-based index of the device's input list; whether it exists is left to the
// digitizer to answer.
ComponentResult SGSetChannelDeviceInput(SGChannel c, short input)
{
    ChannelRecord* channel = videoChannelOf(c);
    if (!channel)
        return badSGChannel;
    return channel->digitizer ? VDSetInput(channel->digitizer, input) : ComponentResult(noDeviceForChannel);
}

ComponentResult SGChangedSource(SeqGrabComponent, SGChannel c)
{
    return channelOf(c) ? OSErr(noErr) : OSErr(badSGChannel);
}

// Answers with the digitizer's full rectangle, not the bounds set on the channel.
ComponentResult SGGetSrcVideoBounds(SGChannel c, Rect* r)
{
    ChannelRecord* channel = videoChannelOf(c);
    if (!channel || !r)
        return channel ? OSErr(paramErr) : OSErr(badSGChannel);
    return channel->digitizer ? VDGetDigitizerRect(channel->digitizer, r) : ComponentResult(noDeviceForChannel);
}

ComponentResult SGSetVideoCompressorType(SGChannel c, OSType compressorType)
{
    ChannelRecord* channel = videoChannelOf(c);
    if (!channel)
        return badSGChannel;
    // Only stored here: startVideo reads it, so a running channel keeps its compressor until its
    // next start. 0 leaves the choice to the digitizer.
    channel->compressorType = compressorType;
    return noErr;
}

ComponentResult SGGetVideoCompressorType(SGChannel c, OSType* compressorType)
{
    ChannelRecord* channel = videoChannelOf(c);
    if (!channel || !compressorType)
        return channel ? OSErr(paramErr) : OSErr(badSGChannel);
    *compressorType = channel->compressorType;
    return noErr;
}

// The instance still belongs to the channel, which closes it itself, so the caller must not. Null
// when no device is chosen.
VideoDigitizerComponent SGGetVideoDigitizerComponent(SGChannel c)
{
    ChannelRecord* channel = videoChannelOf(c);
    return channel ? channel->digitizer : nullptr;
}

// Fills a handle that the caller has already made, so it must be valid on entry.
ComponentResult SGGetChannelSampleDescription(SGChannel c, Handle sampleDesc)
{
    ChannelRecord* channel = channelOf(c);
    if (!channel)
        return badSGChannel;
    if (!IsHandleValid(sampleDesc))
        return nilHandleErr;
    // The property's value is the handle itself, so its address and the size of a handle are
    // passed, not the size of the description.
    if (channel->mediaType != VideoMediaType)
        return QTGetComponentProperty(c, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_SoundDescription,
            sizeof sampleDesc, &sampleDesc, nullptr);
    if (!channel->digitizer)
        return noDeviceForChannel;
    return VDGetImageDescription(channel->digitizer, reinterpret_cast<ImageDescriptionHandle>(sampleDesc));
}

ComponentResult SGGetChannelTimeScale(SGChannel c, TimeScale* scale)
{
    ChannelRecord* channel = channelOf(c);
    if (!channel || !scale)
        return channel ? OSErr(paramErr) : OSErr(badSGChannel);
    if (channel->mediaType != VideoMediaType) {
        // For sound the scale is the sample rate without its fraction: 44100.0 gives 44100. The
        // cleared format makes it 0 if the property call fails without filling it.
        AudioStreamBasicDescription asbd{};
        ComponentResult error = QTGetComponentProperty(
            c, kQTPropertyClass_SGAudio, kQTSGAudioPropertyID_StreamFormat, sizeof asbd, &asbd, nullptr);
        *scale = static_cast<TimeScale>(asbd.mSampleRate);
        return error;
    }
    return channel->digitizer ? VDGetPreferredTimeScale(channel->digitizer, scale)
                              : ComponentResult(noDeviceForChannel);
}

// For video this is the total that frameTime counts: gaps between frames, and frames refused for
// their time.
ComponentResult HL40SGGetDroppedFrameCount(SGChannel c, long* dropped)
{
    ChannelRecord* channel = channelOf(c);
    if (!channel || !dropped)
        return channel ? OSErr(paramErr) : OSErr(badSGChannel);
    *dropped = channel->dropped;
    return noErr;
}

}  // extern "C"
