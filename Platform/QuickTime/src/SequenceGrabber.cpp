// The sequence grabber ('barg') and its channel components ('sgch' 'vide', 'sgch' 'audi'): channels created and
// disposed of with the grabber, started and stopped together (or one channel on its own), idled by the program,
// which gets each frame through its data procedure, with no movie made.
#include "ComponentCall.h"
#include "ComponentRegistry.h"
#include "SequenceGrabberRecords.h"

#include <Machine/Clock.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace QuickTimeLayer {

namespace {

// Implements the grabber and its channels as components whose records sit in the component
// instance storage. Opening an instance creates its record and closing it deletes the record; the
// public calls find it again through grabberOf and channelOf, which give null for an instance of
// another type. A program calls SGInitialize, then SGNewChannel, sets usage and data procedure,
// starts, and calls SGIdle repeatedly to have frames delivered. Start and stop accept a grabber or
// one channel, and channelsMeant settles which channels are affected. The channels share their
// grabber's time base, pause state and data procedure.
constexpr OSType kManufacturer = 'appl';
// Nanoseconds that the next completed SGIdle sleeps, 0 for none. It is atomic so that it can be
// set from another thread than the idling one.
std::atomic<uint64_t> g_nextIdleHold{0};

// The storage is an untyped handle, so the component's type is checked before the cast; a channel
// passed where a grabber is meant gives null and not a misread record.
template <typename Record> Record* recordOf(ComponentInstance instance, OSType type)
{
    ComponentDescription description{};
    Component component = GetComponentFromInstance(instance);
    if (!component || GetComponentInfo(component, &description, nullptr, nullptr, nullptr) != noErr
        || description.componentType != type)
        return nullptr;
    return reinterpret_cast<Record*>(GetComponentInstanceStorage(instance));
}

ComponentResult grabberEntry(ComponentParameters* params, Handle storage)
{
    switch (params->what) {
    case kComponentOpenSelect: {
        auto* grabber = new (std::nothrow) GrabberRecord;
        if (!grabber)
            return memFullErr;
        grabber->self = argumentOf<ComponentInstance>(params, 0);
        // From here on grabberOf finds the record. Its time base is made later, by SGInitialize.
        SetComponentInstanceStorage(grabber->self, reinterpret_cast<Handle>(grabber));
        return noErr;
    }
    case kComponentCloseSelect: {
        auto* grabber = reinterpret_cast<GrabberRecord*>(storage);
        // There is no record when the open failed for want of memory, so there is nothing to undo.
        if (!grabber)
            return noErr;
        SGStop(grabber->self);
        // SGDisposeChannel takes the channel out of this vector, which is what ends the loop. The
        // record must still exist meanwhile, as the channels point back to it.
        while (!grabber->channels.empty())
            SGDisposeChannel(grabber->self, grabber->channels.back());
        // Disposed of after the channels, because the video digitizers were given this time base.
        DisposeTimeBase(grabber->timeBase);
        delete grabber;
        return noErr;
    }
    case kComponentVersionSelect: return 0x00010000;
    default: return badComponentSelector;
    }
}

// Serves both channel types. A new record has no grabber until SGNewChannel sets it, once the open
// has returned.
ComponentResult channelEntry(ComponentParameters* params, Handle storage, OSType mediaType)
{
    switch (params->what) {
    case kComponentOpenSelect: {
        auto* channel = new (std::nothrow) ChannelRecord;
        if (!channel)
            return memFullErr;
        channel->self = argumentOf<ComponentInstance>(params, 0);
        channel->mediaType = mediaType;
        if (mediaType == SGAudioMediaType)
            openSound(*channel);
        SetComponentInstanceStorage(channel->self, reinterpret_cast<Handle>(channel));
        return noErr;
    }
    case kComponentCloseSelect: {
        auto* channel = reinterpret_cast<ChannelRecord*>(storage);
        // The device side is closed before the record goes, since the closing functions work on
        // the record.
        if (channel && mediaType == VideoMediaType)
            closeVideo(*channel);
        else if (channel)
            closeSound(*channel);
        delete channel;
        return noErr;
    }
    case kComponentVersionSelect: return 0x00010000;
    default: return badComponentSelector;
    }
}

// The component's entry point gets no media type, so each type has its own function that adds it.
ComponentResult videoChannelEntry(ComponentParameters* params, Handle storage)
{
    return channelEntry(params, storage, VideoMediaType);
}
ComponentResult soundChannelEntry(ComponentParameters* params, Handle storage)
{
    return channelEntry(params, storage, SGAudioMediaType);
}

// The channels a call on an instance means: every channel of a grabber, or the one channel.
std::vector<ChannelRecord*> channelsMeant(ComponentInstance instance)
{
    // An empty result has two meanings: a grabber without channels, or an instance that is
    // neither. Callers tell them apart with grabberOf.
    std::vector<ChannelRecord*> channels;
    if (GrabberRecord* grabber = grabberOf(instance)) {
        for (ComponentInstance c : grabber->channels)
            channels.push_back(channelOf(c));
    } else if (ChannelRecord* channel = channelOf(instance)) {
        channels.push_back(channel);
    }
    return channels;
}

// Does nothing to the device of a channel that is not running, so it can be called repeatedly and
// before each start.
void stopChannel(ChannelRecord& channel)
{
    if (channel.running && channel.mediaType == VideoMediaType)
        stopVideo(channel);
    else if (channel.running)
        finishSound(channel);
    channel.running = false;
}

// Starts the channels meant, for preview or record. If one fails, those meant are all stopped
// again and its error is returned.
OSErr start(ComponentInstance instance, bool forRecord)
{
    std::vector<ChannelRecord*> channels = channelsMeant(instance);
    if (channels.empty())
        return grabberOf(instance) ? OSErr(noErr) : OSErr(badSGChannel);
    GrabberRecord* grabber = channels.front()->grabber;
    // The flag gets here through SGSetDataRef, so that call has to come before a recording.
    if (forRecord && !(grabber->whereFlags & seqGrabDontMakeMovie))
        return cantDoThatInCurrentMode;  // recording makes no movie here: only the data procedure gets the frames
    // The clock restarts from 0 when the whole grabber starts or when it stands still. One channel
    // of two, started while the other runs, leaves it alone, so the running channel's times do not
    // jump back.
    if (grabber->channels.size() == channels.size() || GetTimeBaseRate(grabber->timeBase) == 0) {
        SetTimeBaseValue(grabber->timeBase, 0, 600);
        SetTimeBaseRate(grabber->timeBase, fixed1);
    }
    for (ChannelRecord* channel : channels) {
        // Stopping first lets a channel go from preview to record. It comes before the usage test,
        // so a channel not used in the new mode ends up stopped.
        stopChannel(*channel);
        long wanted = forRecord ? seqGrabRecord : seqGrabPreview;
        if (!(channel->usage & wanted))
            continue;
        OSErr error = channel->mediaType == VideoMediaType ? startVideo(*channel, forRecord)
                                                           : startSound(*channel, forRecord);
        if (error) {
            // Stops the channels started earlier in this loop. The failing one is not marked
            // running, so its start function has to undo its own work.
            SGStop(instance);
            return error;
        }
        channel->running = true;
    }
    grabber->paused = false;
    return noErr;
}

}  // namespace

GrabberRecord* grabberOf(ComponentInstance instance) { return recordOf<GrabberRecord>(instance, SeqGrabComponentType); }
ChannelRecord* channelOf(ComponentInstance instance) { return recordOf<ChannelRecord>(instance, SeqGrabChannelType); }

// SGNewChannel opens channels by these types and subtypes, so the registration has to come first.
void registerSequenceGrabber(ComponentRegistry& registry)
{
    registry.add(
        ComponentDescription{SeqGrabComponentType, 0, kManufacturer, 0, 0}, grabberEntry, "Sequence Grabber", "", {});
    registry.add(ComponentDescription{SeqGrabChannelType, VideoMediaType, kManufacturer, 0, 0}, videoChannelEntry,
        "Video Channel", "", {});
    registry.add(ComponentDescription{SeqGrabChannelType, SGAudioMediaType, kManufacturer, 0, 0}, soundChannelEntry,
        "Sound Channel", "", {});
}

}  // namespace QuickTimeLayer

using namespace QuickTimeLayer;

extern "C" {

ComponentResult SGInitialize(SeqGrabComponent s)
{
    GrabberRecord* grabber = grabberOf(s);
    if (!grabber)
        return badComponentInstance;
    // A repeated call keeps the existing time base, which running channels may be using.
    if (!grabber->timeBase && !(grabber->timeBase = NewTimeBase()))
        return memFullErr;
    return noErr;
}

ComponentResult SGNewChannel(SeqGrabComponent s, OSType channelType, SGChannel* ref)
{
    GrabberRecord* grabber = grabberOf(s);
    if (!ref)
        return paramErr;
    *ref = nullptr;
    if (!grabber)
        return badComponentInstance;
    if (!grabber->timeBase)
        return cantDoThatInCurrentMode;  // SGInitialize first
    // Plain sound media is accepted as another name for the audio channel type.
    OSType subtype = channelType == SoundMediaType ? OSType(SGAudioMediaType) : channelType;
    if (subtype != VideoMediaType && subtype != SGAudioMediaType)
        return couldntGetRequiredComponent;
    ComponentInstance channel = nullptr;
    if (OSErr error = OpenADefaultComponent(SeqGrabChannelType, subtype, &channel))
        return error;
    // Only now does the channel know its grabber. start, idleVideo and SGDisposeChannel all rely
    // on this link.
    channelOf(channel)->grabber = grabber;
    grabber->channels.push_back(channel);
    *ref = channel;
    return noErr;
}

// Refuses a channel of another grabber. This also means that the search below finds the channel,
// as the link and the list entry are made together.
ComponentResult SGDisposeChannel(SeqGrabComponent s, SGChannel c)
{
    GrabberRecord* grabber = grabberOf(s);
    ChannelRecord* channel = channelOf(c);
    if (!grabber || !channel || channel->grabber != grabber)
        return badSGChannel;
    stopChannel(*channel);
    // Taken off the list before closing, so that no entry names a closed instance. CloseComponent
    // then leads to channelEntry, which deletes the record.
    grabber->channels.erase(std::find(grabber->channels.begin(), grabber->channels.end(), c));
    return CloseComponent(c);
}

ComponentResult SGSetChannelUsage(SGChannel c, long usage)
{
    ChannelRecord* channel = channelOf(c);
    if (!channel)
        return badSGChannel;
    // Read at the next start; a running channel goes on as it is.
    channel->usage = usage;
    return noErr;
}

ComponentResult SGGetChannelUsage(SGChannel c, long* usage)
{
    ChannelRecord* channel = channelOf(c);
    if (!channel || !usage)
        return channel ? OSErr(paramErr) : OSErr(badSGChannel);
    *usage = channel->usage;
    return noErr;
}

ComponentResult SGSetChannelRefCon(SGChannel c, long refCon)
{
    ChannelRecord* channel = channelOf(c);
    if (!channel)
        return badSGChannel;
    // Handed to the data procedure with each of this channel's frames, beside the procedure's own
    // refCon.
    channel->refCon = refCon;
    return noErr;
}

ComponentResult SGSetChannelBounds(SGChannel c, const Rect* bounds)
{
    ChannelRecord* channel = channelOf(c);
    if (!channel || !bounds)
        return channel ? OSErr(paramErr) : OSErr(badSGChannel);
    // An empty rectangle makes a video channel use the digitizer's whole rectangle at its next
    // start.
    channel->bounds = *bounds;
    return noErr;
}

ComponentResult SGGetChannelBounds(SGChannel c, Rect* bounds)
{
    ChannelRecord* channel = channelOf(c);
    if (!channel || !bounds)
        return channel ? OSErr(paramErr) : OSErr(badSGChannel);
    *bounds = channel->bounds;
    return noErr;
}

ComponentResult SGSetGWorld(SeqGrabComponent s, CGrafPtr gp, GDHandle)
{
    GrabberRecord* grabber = grabberOf(s);
    // A channel is accepted too, but the port is kept in its grabber and so holds for all its
    // channels.
    if (!grabber && channelOf(s))
        grabber = channelOf(s)->grabber;
    if (!grabber)
        return badComponentInstance;
    grabber->gworld = gp;
    return noErr;
}

ComponentResult SGSetDataRef(SeqGrabComponent s, Handle dataRef, OSType, long whereFlags)
{
    GrabberRecord* grabber = grabberOf(s);
    if (!grabber)
        return badComponentInstance;
    // Only the form without a movie and without a data reference is accepted; anything else is
    // refused and the old flags stay.
    if (!(whereFlags & seqGrabDontMakeMovie) || dataRef)
        return cantDoThatInCurrentMode;
    grabber->whereFlags = whereFlags;
    return noErr;
}

// With a null procedure, video frames are still taken and released, but nobody gets them.
ComponentResult SGSetDataProc(SeqGrabComponent s, SGDataUPP proc, long refCon)
{
    GrabberRecord* grabber = grabberOf(s);
    if (!grabber)
        return badComponentInstance;
    grabber->dataProc = proc;
    grabber->dataProcRefCon = refCon;
    return noErr;
}

// Null before SGInitialize. The grabber keeps ownership and disposes of the time base when it
// closes.
ComponentResult SGGetTimeBase(SeqGrabComponent s, TimeBase* tb)
{
    GrabberRecord* grabber = grabberOf(s);
    if (!grabber || !tb)
        return grabber ? OSErr(paramErr) : OSErr(badComponentInstance);
    *tb = grabber->timeBase;
    return noErr;
}

// Prepares nothing: it only checks that the instance is a grabber or a channel. SGRelease uses the
// same check.
ComponentResult SGPrepare(SeqGrabComponent s, Boolean, Boolean)
{
    return channelsMeant(s).empty() && !grabberOf(s) ? OSErr(badComponentInstance) : OSErr(noErr);
}

ComponentResult SGRelease(SeqGrabComponent s) { return SGPrepare(s, false, false); }
ComponentResult SGStartPreview(SeqGrabComponent s) { return start(s, false); }
ComponentResult SGStartRecord(SeqGrabComponent s) { return start(s, true); }

ComponentResult SGIdle(SeqGrabComponent s)
{
    GrabberRecord* grabber = grabberOf(s);
    if (!grabber)
        return badComponentInstance;
    // Returning here leaves the finished frames with the digitizer until the pause ends.
    if (grabber->paused)
        return noErr;
    // Goes through a copy of the list, because a data procedure may dispose of a channel and
    // change the original. For the same reason each channel is looked up again before use.
    for (ComponentInstance c : std::vector<ComponentInstance>(grabber->channels)) {
        ChannelRecord* channel = channelOf(c);
        if (!channel || !channel->running)
            continue;
        // The first error ends the round, so the channels after it are not served in this call.
        if (OSErr error = channel->mediaType == VideoMediaType ? idleVideo(*channel) : idleSound(*channel))
            return error;
    }
    // The exchange reads and clears the hold in one step, so one idle call sleeps for it and the
    // next does not. A paused or failed call does not get here and leaves it waiting.
    if (const uint64_t hold = g_nextIdleHold.exchange(0))
        Machine::sleepFor(Machine::Time(hold));
    return noErr;
}

// Makes one idle call take longer. A second value set before that call replaces the first.
void HL40SGHoldNextIdleForTesting(uint64_t nanoseconds)
{
    g_nextIdleHold.store(nanoseconds);
}

ComponentResult SGStop(SeqGrabComponent s)
{
    std::vector<ChannelRecord*> channels = channelsMeant(s);
    if (channels.empty() && !grabberOf(s))
        return badComponentInstance;
    for (ChannelRecord* channel : channels)
        stopChannel(*channel);
    // Only for a grabber: stopping one channel leaves the clock running for the others.
    if (GrabberRecord* grabber = grabberOf(s))
        SetTimeBaseRate(grabber->timeBase, 0);
    return noErr;
}

ComponentResult SGPause(SeqGrabComponent s, Byte pause)
{
    GrabberRecord* grabber = grabberOf(s);
    if (!grabber)
        return badComponentInstance;
    // Only SGIdle looks at this flag. The time base and the devices keep going, and a start clears
    // it.
    grabber->paused = pause != 0;
    return noErr;
}

ComponentResult SGGetPause(SeqGrabComponent s, Byte* paused)
{
    GrabberRecord* grabber = grabberOf(s);
    if (!grabber || !paused)
        return grabber ? OSErr(paramErr) : OSErr(badComponentInstance);
    *paused = grabber->paused;
    return noErr;
}

}  // extern "C"
