// The shuttle worker of a player window: one thread that shows a frame per frame period through the engine's
// scrub, moving by a speed of -8, -4, -2, -1, +1, +2, +4 or +8 frames a step, and stops at either end.
#pragma once

#include "PlayerWindowProtocol.h"

#include <Foundation/NSLock.h>
#include <Foundation/NSThread.h>

#include <atomic>
#include <cstdint>
#include <functional>

class FastForwardClass : public NSObject {
public:
    using EngineScrub = std::function<void(int64_t frame)>;

    // Reports go to the window that owns the worker, whichever window is in front.
    explicit FastForwardClass(PlayerWindowProtocol* window);
    // Ends the thread and waits for it.
    ~FastForwardClass() override;

    void start();
    // Returns once the worker has seen the run stopped (at once without a run, also on the worker's own thread).
    void stop();
    void increaseSpeed();
    void decreaseSpeed();
    static int64_t increasedSpeed(int64_t speed);
    static int64_t decreasedSpeed(int64_t speed);
    // One frame period, in whole microseconds.
    static int64_t stepMicroseconds(double frameRate);

    bool isPlaying();
    bool hasStopped();
    int64_t speed() const { return m_speed; }
    void setSpeed(int64_t speed) { m_speed = speed; }
    int64_t frameCount() const { return m_frameCount; }
    void setFrameCount(int64_t count) { m_frameCount = count; }
    int64_t currentFrame() const { return m_currentFrame; }
    void setCurrentFrame(int64_t frame) { m_currentFrame = frame; }
    double frameRate() const { return m_frameRate; }
    void setFrameRate(double rate) { m_frameRate = rate; }
    // The engine's scrubAtFrame, which shows the frames.
    void setEngineScrub(EngineScrub scrub);

private:
    void _thread();
    void markStopped(bool stopped);
    void endRunAt(int64_t frame);

    PlayerWindowProtocol* m_window;
    bool m_quitThread = false;
    bool m_isPlaying = false;
    bool m_hasStopped = true;
    std::atomic<int64_t> m_speed{1}, m_frameCount{0}, m_currentFrame{0};
    std::atomic<double> m_frameRate{25.0};
    std::mutex m_scrubMutex;
    EngineScrub m_engineScrub;
    NSRef<NSCondition> m_conditionPtr, m_stopCondPtr;
    NSRef<NSThread> m_threadPtr;
};
