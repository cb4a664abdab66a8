// A window controller that records what the player's views ask of it.
#pragma once

#include "PlayerWindowProtocol.h"

#include <AppKit/NSEvent.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Answers the frame rate and drop-frame questions from two plain fields and turns each command
// into a Request, appended to one list in call order. setCurrentFrame and stopPlayback go through
// record, which holds the mutex, because the shuttle calls from its own thread. The other commands
// append without the lock and so belong on the test's thread. The event makers below feed views
// directly, without a real mouse.
class RecordingWindow : public PlayerWindowProtocol {
public:
    struct Request {
        std::string what;
        int64_t frame;
        bool operator==(const Request& other) const { return what == other.what && frame == other.frame; }
    };

    double frameRate() const override { return rate; }
    bool isDropFrame() const override { return drop; }
    void scrubAtFrame(int64_t frame) override { requests.push_back({"scrub", frame}); }
    void setInPointFrame(int64_t frame) override { requests.push_back({"in", frame}); }
    void setOutPointFrame(int64_t frame) override { requests.push_back({"out", frame}); }
    // The previous and next buttons carry no frame, so their requests hold 0.
    void gotoPrevButtonPressed(id) override { requests.push_back({"prev", 0}); }
    void gotoNextButtonPressed(id) override { requests.push_back({"next", 0}); }
    void incrementCurrentFrame(int64_t step) override { requests.push_back({"step", step}); }
    void setCurrentFrame(int64_t frame) override { record({"current", frame}); }
    void stopPlayback() override { record({"stop", 0}); }

    // The shuttle reports from its own thread.
    void record(Request request)
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(std::move(request));
    }
    std::vector<Request> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Moves the list out and leaves an empty one in the same locked step, so no request is
        // lost or handed over twice.
        return std::exchange(requests, {});
    }

    double rate = 25;
    bool drop = false;
    std::vector<Request> requests;
    std::mutex mutex;
};

inline std::ostream& operator<<(std::ostream& out, const RecordingWindow::Request& r)
{
    return out << r.what << " " << r.frame;
}

// Synthetic events at points of a view that sits at the origin of its (absent) window.
inline NSEvent* mouseEvent(NSEventType type, double x, double y)
{
    NSEvent::Fields fields;
    fields.type = type;
    fields.locationInWindow = NSMakePoint(x, y);
    return NSAutoreleased<NSEvent>(fields);
}

inline NSEvent* wheelEvent(double deltaY)
{
    NSEvent::Fields fields;
    fields.type = NSScrollWheel;
    fields.deltaY = deltaY;
    return NSAutoreleased<NSEvent>(fields);
}
