// SIGTERM, SIGINT and SIGHUP (a service stop or a logout, Ctrl+C, a closed terminal) ask a program to end. Every
// program that ends on them holds one of these for its run: the handler only writes a byte to a pipe, and a thread
// of its own reads it and calls `stop`, where the program ends its run its own way (an application's Quit, a run
// loop's stop, a server's stop). `stop` runs on that thread, once for each signal that came. One per process.
#pragma once

#include <csignal>
#include <functional>
#include <thread>

class StopSignals {
public:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

    // Installs the handlers for as long as the object lives.
    explicit StopSignals(std::function<void()> stop);
    // Puts the default actions back and ends the reading thread.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether every handler is in place.
    bool installed() const { return m_installed; }

private:
    void readSignals();

    std::function<void()> m_stop;
    int m_pipe[2] = {-1, -1};
    bool m_installed = false;
    std::thread m_reader;
};
