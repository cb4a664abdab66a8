// Shows a frame count as timecode in the window's text fields and reads a typed timecode back.
#pragma once

#include "PlayerWindowProtocol.h"

#include <Foundation/NSFormatter.h>

class TimecodeFormaterClass : public NSFormatter {
public:
    NSString* stringForObjectValue(id object) override;
    // Clock-time arithmetic at the true rate, not label arithmetic; always true.
    bool getObjectValue(id* object, NSString* string, NSString** errorDescription) override;

    PlayerWindowProtocol* mainWindow() const { return m_mainWindow; }
    void setMainWindow(PlayerWindowProtocol* window) { m_mainWindow = window; }

private:
    PlayerWindowProtocol* m_mainWindow = nullptr;
};
