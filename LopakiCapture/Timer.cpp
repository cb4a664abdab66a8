// Stopwatch of the movie writer.
#include "Timer.h"

#include <cstddef>

// Each elapsed time is the difference of two wall-clock readings, the end's and the start's: while
// the watch runs the end is read afresh at every call, and after stop() the result stays the same
// until the next start().
void Timer::start()
{
    m_stopped = 0;
    gettimeofday(&m_startCount, nullptr);
}

void Timer::stop()
{
    m_stopped = 1;
    gettimeofday(&m_endCount, nullptr);
}

double Timer::getElapsedTimeInMicroSec()
{
    if (!m_stopped)
        gettimeofday(&m_endCount, nullptr);
    m_startTimeInMicroSec = m_startCount.tv_sec * 1000000.0 + static_cast<double>(m_startCount.tv_usec);
    m_endTimeInMicroSec = m_endCount.tv_sec * 1000000.0 + static_cast<double>(m_endCount.tv_usec);
    return m_endTimeInMicroSec - m_startTimeInMicroSec;
}

double Timer::getElapsedTimeInMilliSec()
{
    return getElapsedTimeInMicroSec() * 0.001;
}

double Timer::getElapsedTimeInSec()
{
    return getElapsedTimeInMicroSec() * 0.000001;
}

double Timer::getElapsedTime()
{
    return getElapsedTimeInSec();
}
