// What the system's preferences application does with a pane: loads its bundle, makes the pane, shows its main
// view in a window, and unselects, releases and unloads it at the end.
#pragma once

#include <PreferencePanes/NSPreferencePane.h>

#include <AppKit/NSWindow.h>

#include <string>

namespace PreferencePanes {

class PaneHost : public NSWindowDelegate {
public:
    PaneHost();
    ~PaneHost() override;

    // Loads the pane bundle at the path and shows the pane; false (after a report on standard error) when the
    // bundle, its principal class or its main view is missing.
    bool show(const std::string& bundlePath);
    // Unselects the pane (when it agrees), takes its view out of the window, releases it and unloads its code;
    // false when the pane asked to stay.
    bool close();
    NSPreferencePane* pane() const { return m_pane; }
    NSWindow* window() const { return m_window; }

    bool windowShouldClose(NSWindow* sender) override;

private:
    bool fail(const std::string& why);
    void unselect();
    NSWindow* m_window;
    NSRef<NSBundle> m_bundle;
    NSPreferencePane* m_pane = nullptr;  // owned
};

// The panes in the preference-pane search path, by path.
std::vector<std::string> installedPanes();

}  // namespace PreferencePanes
