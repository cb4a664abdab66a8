// One output connector shown live in a window of its own ("box0-standard SDI"): the newest picture it carried,
// at half its width and lines, at most ten times a second of machine time so that watching costs little. The
// windows live in the program's Qt application when it has one (queued to its thread, never waited for), else
// in one the machine runs on a thread of its own from the first picture on.
#pragma once

#include <Emulator/Signals.h>

#include <QImage>

#include <memory>
#include <string>

namespace KernelHost {

class ConnectorView {
public:
    explicit ConnectorView(std::string title);
    // Closes the window.
    ~ConnectorView();
    void close();
    ConnectorView(const ConnectorView&) = delete;
    ConnectorView& operator=(const ConnectorView&) = delete;

    // On the recorder's thread.
    void addField(const Emulator::OutputFrame& field);

    // The picture the window shows once its application has run its queued work (for tests).
    QImage image() const;

    struct Window;

private:
    std::shared_ptr<Window> m_window;
    Machine::Time m_lastShown = 0;  // the machine time of the field last shown
    bool m_shownOnce = false;
    std::vector<Emulator::Colour> m_line;
};

}  // namespace KernelHost
