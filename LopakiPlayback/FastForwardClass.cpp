// The shuttle worker of a player window: one thread that shows a frame per frame period through the engine's
// scrub, moving by the shuttle speed, and stops at either end of the movie.
#include "FastForwardClass.h"

#include <Foundation/NSDate.h>

#include <cmath>

// Runs a worker thread that sleeps for one frame period, scrubs the engine to the current
// position, tells the window and moves on by the shuttle speed. Callers set a request flag under
// one condition, and the worker reports under a second one whether it has come to rest, which is
// what stop waits for. The scrub callback has its own mutex, so it can be exchanged while the
// worker runs. The window is called from the worker thread and must outlive this object.
FastForwardClass::FastForwardClass(PlayerWindowProtocol* window)
    : m_window(window), m_conditionPtr(NSRef<NSCondition>::adopt(new NSCondition)),
      m_stopCondPtr(NSRef<NSCondition>::adopt(new NSCondition))
{
    // Started last, because the thread uses both conditions at once.
    m_threadPtr = NSRef<NSThread>::adopt(new NSThread([this] { _thread(); }));
    m_threadPtr->start();
}

FastForwardClass::~FastForwardClass()
{
    m_conditionPtr->lock();
    m_isPlaying = false;
    m_quitThread = true;
    m_conditionPtr->signal();
    m_conditionPtr->unlock();
    // The thread uses this object to its end.
    m_threadPtr->join();
}

void FastForwardClass::setEngineScrub(EngineScrub scrub)
{
    // Shared with the worker's calls, so this waits for a running scrub to return. The callback
    // itself must not call this, or it would deadlock.
    std::lock_guard<std::mutex> lock(m_scrubMutex);
    m_engineScrub = std::move(scrub);
}

void FastForwardClass::start()
{
    m_conditionPtr->lock();
    m_isPlaying = true;
    m_conditionPtr->signal();
    m_conditionPtr->unlock();
}

bool FastForwardClass::isPlaying()
{
    m_conditionPtr->lock();
    bool playing = m_isPlaying;
    m_conditionPtr->unlock();
    return playing;
}

bool FastForwardClass::hasStopped()
{
    m_stopCondPtr->lock();
    bool stopped = m_hasStopped;
    m_stopCondPtr->unlock();
    return stopped;
}

void FastForwardClass::stop()
{
    m_conditionPtr->lock();
    if (!m_isPlaying) {
        m_conditionPtr->unlock();
        return;
    }
    m_isPlaying = false;
    m_conditionPtr->signal();
    m_conditionPtr->unlock();
    // One and a half frame periods, 0.06 s at 25 frames per second. It only limits a single wait;
    // the loop goes on until the worker has reported its stop.
    double period = 1.5 / m_frameRate.load();
    m_stopCondPtr->lock();
    while (!m_hasStopped)
        m_stopCondPtr->waitUntilDate(NSDate::dateWithTimeIntervalSinceNow(period));
    m_stopCondPtr->signal();
    m_stopCondPtr->unlock();
}

// Steps through -8, -4, -2, -1, 1, 2, 4, 8 and stays at 8. Going from -1 directly to 1 avoids
// speed 0, at which the position would never move.
int64_t FastForwardClass::increasedSpeed(int64_t s)
{
    if (s == -1)
        return 1;
    if (s < -1)
        return int64_t(std::floor(double(s) / 2));
    return std::min<int64_t>(2 * s, 8);
}

// The same steps downwards, from 1 directly to -1 and no further than -8.
int64_t FastForwardClass::decreasedSpeed(int64_t s)
{
    if (s == 1)
        return -1;
    if (s > 1)
        return s / 2;
    return std::max<int64_t>(2 * s, -8);
}

void FastForwardClass::increaseSpeed()
{
    m_conditionPtr->lock();
    m_speed = increasedSpeed(m_speed);
    m_conditionPtr->unlock();
}

void FastForwardClass::decreaseSpeed()
{
    m_conditionPtr->lock();
    m_speed = decreasedSpeed(m_speed);
    m_conditionPtr->unlock();
}

int64_t FastForwardClass::stepMicroseconds(double frameRate)
{
    // Whole microseconds, fraction dropped: 25 frames per second gives 40000, 29.97 gives 33366.
    return int64_t(1000000.0 / frameRate);
}

void FastForwardClass::markStopped(bool stopped)
{
    m_stopCondPtr->lock();
    if (m_hasStopped != stopped) {
        m_hasStopped = stopped;
        m_stopCondPtr->signal();
    }
    m_stopCondPtr->unlock();
}

// Marked stopped before the window is asked to stop, so that the window's stop of this worker returns at once.
void FastForwardClass::endRunAt(int64_t frame)
{
    markStopped(true);
    m_window->stopPlayback();
    {
        std::lock_guard<std::mutex> lock(m_scrubMutex);
        if (m_engineScrub)
            m_engineScrub(frame);
    }
    m_window->setCurrentFrame(frame);
}

void FastForwardClass::_thread()
{
    int64_t position = 0;
    bool wasPlaying = false;
    for (;;) {
        markStopped(!wasPlaying);
        m_conditionPtr->lock();
        if (!wasPlaying) {
            // Rechecked after each wake-up, since a condition can wake without a signal.
            while (!m_isPlaying && !m_quitThread)
                m_conditionPtr->wait();
            // Taken only when a run begins; during a run the worker counts on from its own
            // position.
            if (m_isPlaying)
                position = m_currentFrame;
        }
        // Copied under the lock, which is then released for the sleep and the callbacks. A speed
        // changed meanwhile counts from the next pass.
        bool quit = m_quitThread, playing = m_isPlaying;
        double rate = m_frameRate;
        int64_t speed = m_speed, count = m_frameCount;
        m_conditionPtr->unlock();
        wasPlaying = playing;
        if (!playing) {
            if (quit)
                return;
            // Back to the top, where the worker marks itself stopped and so releases a waiting
            // stop.
            continue;
        }
        NSThread::sleepForTimeInterval(double(stepMicroseconds(rate)) / 1e6);
        {
            std::lock_guard<std::mutex> lock(m_scrubMutex);
            if (m_engineScrub)
                m_engineScrub(position);
        }
        m_window->setCurrentFrame(position);
        // With 100 frames, position 97 and speed 4 lead to 101, so the run ends on frame 99;
        // position 3 at speed -4 ends on frame 0.
        int64_t next = position + speed;
        if (next >= count) {
            endRunAt(count - 1);
            position = count - 1;
        } else if (next < 0) {
            endRunAt(0);
            position = 0;
        } else {
            position = next;
        }
        if (quit)
            return;
    }
}
