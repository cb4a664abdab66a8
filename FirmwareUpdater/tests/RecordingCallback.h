// A callback that records what the window would show, answers the shut-down question as told, and can act on
// the machine at a chosen moment of a step (to pull a box out mid-write, say).
#pragma once

#include "CCallbackForUI.h"

#include <functional>
#include <string>
#include <vector>

class RecordingCallback : public CCallbackForUI {
public:
    void DisplayMessage(int message, int type) override;
    void InitProgressBar(int status) override;
    void IncrementProgressBar(int state, int percent) override;
    bool AskForReboot() override;

    std::vector<int> messages;
    std::vector<int> statuses;       // each InitProgressBar
    std::vector<std::string> steps;  // "device d/n, step s/n" at each InitProgressBar
    int rebootQuestions = 0;
    bool answerShutDown = true;
    // Called with (state, percent) at each progress report, and with the status at each step's start.
    std::function<void(int, int)> onProgress;
    std::function<void(int)> onStatus;
};
