// Render requests and their completions on the host's render thread.
#include "RenderQueue.h"

#include "Frames.h"
#include "HostLog.h"

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSLock.h>
#include <Foundation/NSThread.h>

#include <algorithm>
#include <string>

namespace PremiereHost {

namespace {

// Answers a player's requests for frames, either inside request() or later on one render thread. A
// queued request goes from request() into m_queue, is taken off by run(), and answer() makes its
// frame and hands it to the callback. m_condition guards the shared fields, and its broadcasts
// wake both the render thread and a retire() that waits. Frames are made and callbacks called with
// the lock released. Cancelling only marks a request, so its callback still comes, with a null
// frame.
std::string formatList(const uint32_t* formats, int32_t count)
{
    std::string text;
    for (int32_t i = 0; formats && i < count; ++i)
        text += (i ? "," : "") + fourCCText(formats[i]);
    return text;
}

}  // namespace

RenderQueue& RenderQueue::shared()
{
    static RenderQueue queue;
    return queue;
}

RenderQueue::RenderQueue() : m_condition(new NSCondition) {}

void RenderQueue::configure(Mode mode, double delaySeconds)
{
    m_condition->lock();
    m_mode = mode;
    m_delay = std::max(delaySeconds, 0.0);
    m_condition->unlock();
}

int32_t RenderQueue::request(int32_t playerID, PlayerTime time, void* context, int32_t* requestID, PlayerPPixHand* frame,
                             const uint32_t* formats, int32_t formatCount, const PlayerRect16* rect)
{
    // Cleared before the checks, so a refused, failed or pending request leaves null in `frame`.
    if (frame)
        *frame = nullptr;
    bool usable = requestID && frame && rect && formats && formatCount > 0 && formatCount <= 64 &&
                  rect->right > rect->left && rect->bottom > rect->top;
    // An unusable request passes a count of 0, so the log text never reads formats by a count that
    // was not accepted.
    std::string what = "render request player=" + std::to_string(playerID) + " time=" + std::to_string(time) +
                       " formats=" + formatList(formats, usable ? formatCount : 0);
    if (usable)
        what += " size=" + std::to_string(rect->right - rect->left) + "x" + std::to_string(rect->bottom - rect->top);
    if (!usable) {
        logLine("%s -> %d", what.c_str(), kPlayerHostBadParameter);
        return kPlayerHostBadParameter;
    }
    m_condition->lock();
    auto callback = m_callbacks.find(playerID);
    // Without a registered callback a later answer could not be delivered, so the frame is made at
    // once instead.
    Mode mode = (m_mode == Mode::Later && callback == m_callbacks.end()) ? Mode::AtOnce : m_mode;
    if (mode == Mode::Refuse || m_stopping || m_retired.count(playerID)) {
        m_condition->unlock();
        logLine("%s -> %d", what.c_str(), kPlayerHostError);
        return kPlayerHostError;
    }
    int32_t id = m_nextID++;
    *requestID = id;
    if (mode == Mode::AtOnce) {
        // Unlocked before the frame is made on the caller's thread, so a slow frame does not hold
        // up the render thread or other callers.
        m_condition->unlock();
        *frame = makeTimelineFrame(time, formats, formatCount, *rect);
        logLine("%s id=%d -> %d frame=%lld", what.c_str(), id, *frame ? 0 : kPlayerHostError,
                *frame ? (long long)(*frame)->frameNumber : -1LL);
        return *frame ? kPlayerHostOK : kPlayerHostError;
    }
    // The formats, rectangle and callback are copied, so the caller's arrays may go and a later
    // registerCallback does not affect this request.
    m_queue.push_back(Request{id, playerID, time, context, std::vector<uint32_t>(formats, formats + formatCount), *rect,
                              callback->second});
    // The thread is started by the first queued request. It cannot get past the lock in run()
    // until this method unlocks.
    if (!m_thread) {
        m_thread = new NSThread([this] { run(); });
        m_thread->start();
    }
    logLine("%s id=%d -> 0x%x", what.c_str(), id, kPlayerHostRenderPending);
    // From here the render thread may answer it.
    std::find_if(m_queue.begin(), m_queue.end(), [id](const Request& r) { return r.id == id; })->returned = true;
    m_condition->broadcast();
    m_condition->unlock();
    return kPlayerHostRenderPending;
}

// Works only while the request is still queued; once run() has taken it off, the result is
// kPlayerHostNotFound and the answer goes out as it was. The broadcast cuts short a delay being
// waited out for this request.
int32_t RenderQueue::cancel(int32_t playerID, int32_t requestID)
{
    m_condition->lock();
    auto it = std::find_if(m_queue.begin(), m_queue.end(),
                           [&](const Request& r) { return r.id == requestID && r.playerID == playerID; });
    int32_t result = it == m_queue.end() ? kPlayerHostNotFound : kPlayerHostOK;
    if (it != m_queue.end())
        it->canceled = true;
    m_condition->broadcast();
    m_condition->unlock();
    logLine("render cancel player=%d id=%d -> %d", playerID, requestID, result);
    return result;
}

int32_t RenderQueue::registerCallback(int32_t playerID, PlayerRenderCallback callback)
{
    m_condition->lock();
    if (callback)
        m_callbacks[playerID] = callback;
    else
        m_callbacks.erase(playerID);
    m_condition->unlock();
    logLine("render register-callback player=%d -> 0", playerID);
    return kPlayerHostOK;
}

// Call with the lock held. m_answering covers the request that has left the queue but whose
// callback has not returned yet.
bool RenderQueue::pendingFor(int32_t playerID) const
{
    return m_answering == playerID ||
           std::any_of(m_queue.begin(), m_queue.end(), [playerID](const Request& r) { return r.playerID == playerID; });
}

// Must not be called from this player's own render callback: m_answering is cleared only after the
// callback returns, so the wait would not end.
void RenderQueue::retire(int32_t playerID)
{
    m_condition->lock();
    m_retired.insert(playerID);
    for (Request& r : m_queue)
        r.canceled = r.canceled || r.playerID == playerID;
    m_condition->broadcast();
    while (pendingFor(playerID))
        m_condition->wait();
    m_condition->unlock();
}

void RenderQueue::stop()
{
    m_condition->lock();
    m_stopping = true;
    for (Request& r : m_queue)
        r.canceled = true;
    m_condition->broadcast();
    // The pointer is taken under the lock but joined after unlocking, since run() needs the lock
    // to drain the queue and leave.
    NSThread* thread = m_thread;
    m_thread = nullptr;
    m_condition->unlock();
    if (thread) {
        thread->join();
        thread->release();
    }
}

// Runs without the lock on run()'s own copy of the request, so the callback may itself call
// request() or cancel().
void RenderQueue::answer(Request& request)
{
    PlayerPPix* frame = request.canceled ? nullptr
                                         : makeTimelineFrame(request.time, request.formats.data(),
                                                             int32_t(request.formats.size()), request.rect);
    logLine("render done player=%d id=%d %s", request.playerID, request.id,
            frame ? ("frame=" + std::to_string(frame->frameNumber)).c_str() : (request.canceled ? "canceled" : "failed"));
    request.callback(request.context, request.id, frame);
}

void RenderQueue::run()
{
    m_condition->lock();
    for (;;) {
        // One pool per pass, so autoreleased objects such as the delay's date do not pile up while
        // the thread lives.
        NSAutoreleasePool pool;
        // Sleeps until the front request may be answered, or until the queue is empty and
        // stopping. Stopping alone does not end the loop: requests left over are answered first.
        while (!(m_queue.empty() && m_stopping) && (m_queue.empty() || !m_queue.front().returned))
            m_condition->wait();
        if (m_queue.empty())
            break;
        if (m_delay > 0 && !m_queue.front().canceled) {
            NSDate* until = NSDate::dateWithTimeIntervalSinceNow(m_delay);
            // waitUntilDate gives false once the time is up. Any earlier wake-up rechecks the
            // front request and goes on waiting for the same date. The front cannot change
            // meanwhile, as only this thread removes requests.
            while (!m_queue.front().canceled && m_condition->waitUntilDate(until)) {
            }
        }
        Request request = m_queue.front();
        m_queue.pop_front();
        // Set in the same locked stretch as the pop, so retire() never sees a gap in which the
        // request is neither queued nor being answered.
        m_answering = request.playerID;
        m_condition->unlock();
        answer(request);
        m_condition->lock();
        m_answering = 0;
        m_condition->broadcast();
    }
    m_condition->unlock();
}

}  // namespace PremiereHost
