// Stopwatch of the movie writer: how long each frame write takes, on the wall clock the disk runs on.
#pragma once

#include <sys/time.h>

class Timer {
public:
    void start();
    void stop();
    double getElapsedTimeInMicroSec();
    double getElapsedTimeInMilliSec();
    double getElapsedTimeInSec();
    double getElapsedTime();

private:
    double m_startTimeInMicroSec = 0;
    double m_endTimeInMicroSec = 0;
    int m_stopped = 0;
    timeval m_startCount{};
    timeval m_endCount{};
};
