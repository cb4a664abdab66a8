// The sequence grabber's state and its channels', kept as the storage of their component instances.
#pragma once

#include <QuickTime/Movies.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace QuickTimeLayer {

struct GrabberRecord;

struct SoundCapture;

struct ChannelRecord {
    ComponentInstance self = nullptr;
    OSType mediaType = 0;
    GrabberRecord* grabber = nullptr;
    long usage = 0;
    long refCon = 0;
    Rect bounds{};
    bool running = false;
    long dropped = 0;  // frames (video) or sample frames (sound) lost before they reached the channel
    // Video: the digitizer, the compressor type asked for (0: the digitizer's own), frame accounting.
    ComponentInstance digitizer = nullptr;
    OSType compressorType = 0;
    bool hasLastTime = false;
    int64_t lastTime = 0;
    // Sound: its properties by class and identifier, as stored bytes, and the device chosen (a retained CFString).
    std::map<std::pair<QTPropertyClass, QTPropertyID>, std::vector<uint8_t>> properties;
    CFStringRef deviceUID = nullptr;
    std::shared_ptr<SoundCapture> capture;  // the device recording while the channel runs
};

struct GrabberRecord {
    ComponentInstance self = nullptr;
    std::vector<ComponentInstance> channels;
    SGDataUPP dataProc = nullptr;
    long dataProcRefCon = 0;
    long whereFlags = 0;
    TimeBase timeBase = nullptr;
    CGrafPtr gworld = nullptr;
    bool paused = false;
};

// The records of an open grabber or channel instance; null for anything else.
GrabberRecord* grabberOf(ComponentInstance instance);
ChannelRecord* channelOf(ComponentInstance instance);

// Video channels.
OSErr startVideo(ChannelRecord& channel, bool forRecord);
OSErr idleVideo(ChannelRecord& channel);
void stopVideo(ChannelRecord& channel);
void closeVideo(ChannelRecord& channel);

// Sound channels.
void openSound(ChannelRecord& channel);
void closeSound(ChannelRecord& channel);
// Recording from the chosen device while the channel runs; each chunk goes to the data procedure inside SGIdle.
OSErr startSound(ChannelRecord& channel, bool forRecord);
OSErr idleSound(ChannelRecord& channel);
void stopSound(ChannelRecord& channel);
// Stops the device and hands out all it gathered, the last chunk shorter; a recording first waits (a little) for
// the sound heard up to the stop.
void finishSound(ChannelRecord& channel);

}  // namespace QuickTimeLayer
