// A logout, a service stop, a closed terminal or Ctrl+C (SIGTERM, SIGHUP, SIGINT) quits the program as its Quit
// item does, so that a recording under way is finished as a movie that plays. A second such signal ends the
// program at once, as it would without this.
#pragma once

#include <functional>

class NSTimer;

class QuitOnSignal {
public:
    // `quit` runs on the main run loop, within a tenth of a second of the signal.
    explicit QuitOnSignal(std::function<void()> quit);
    ~QuitOnSignal();
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

private:
    std::function<void()> m_quit;
    NSTimer* m_timer = nullptr;
};
