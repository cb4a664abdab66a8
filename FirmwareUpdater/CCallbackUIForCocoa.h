// The update logic's callback for the progress window: switches, alerts, progress labels and the shut-down
// question, each handed to the main thread.
#pragma once

#include "CCallbackForUI.h"

#include <string>
#include <vector>

class CProgressWindow;

class CCallbackUIForCocoa : public CCallbackForUI {
public:
    CCallbackUIForCocoa(CProgressWindow& window, const std::vector<std::string>& arguments);

    void SetProductName(const std::string& name) override;
    void DisplayMessage(int message, int type) override;
    void InitProgressBar(int status) override;
    void IncrementProgressBar(int state, int percent) override;
    bool AskForReboot() override;

private:
    bool silent() const { return m_flags & kUserFlagSilent; }
    // The product and its serial number, as the window shows them.
    std::string productLabel() const;

    CProgressWindow& m_window;
    std::string m_statusText;
};
