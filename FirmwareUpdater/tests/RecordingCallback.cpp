/*
 * Turns the updater's calls into vectors a test compares afterwards and into optional hook calls.
 */
#include "RecordingCallback.h"

void RecordingCallback::DisplayMessage(int message, int)
{
    messages.push_back(message);
}

void RecordingCallback::InitProgressBar(int status)
{
    statuses.push_back(status);
    if (onStatus)
        onStatus(status);
    // Device and step are counted from zero, so device 0 of 1 at step 0 of 4 becomes "device 1/1,
    // step 1/4".
    steps.push_back("device " + std::to_string(m_currentDevice + 1) + "/" + std::to_string(m_deviceCount) + ", step " +
                    std::to_string(m_currentStep + 1) + "/" + std::to_string(m_stepCount));
}

void RecordingCallback::IncrementProgressBar(int state, int percent)
{
    if (onProgress)
        onProgress(state, percent);
}

bool RecordingCallback::AskForReboot()
{
    ++rebootQuestions;
    return answerShutDown;
}
