// The machine's console log and its captures.
#include "Machine/Log.h"

#include "Machine/Environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Machine {

namespace {

// One mutex guards both the capture list and the lines inside each capture, so writers and readers
// on different threads exclude each other.
struct LogState {
    std::mutex mutex;
    std::vector<Log::Capture*> captures;
    // Read once, when the state is first built; a process in secure execution gets null here, so
    // its echo stays off.
    bool echo = [] {
        const char* value = userEnvironment("HL40_KERNEL_LOG");
        return value && *value;
    }();
};

LogState& state()
{
    static LogState* instance = new LogState;  // machine threads may still log during static destruction
    return *instance;
}

}  // namespace

void Log::write(std::string_view line)
{
    // Drops one newline at most, since the echo adds its own.
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (Capture* capture : s.captures)
        capture->m_lines.emplace_back(line);
    if (s.echo)
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

Log::Capture::Capture()
{
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The list keeps a bare pointer, so a capture must stay at this address until its destructor
    // takes it out.
    s.captures.push_back(this);
}

Log::Capture::~Capture()
{
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.captures.erase(std::find(s.captures.begin(), s.captures.end(), this));
}

std::vector<std::string> Log::Capture::lines() const
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return m_lines;
}

size_t Log::Capture::count(std::string_view text) const
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Counts lines, not occurrences: a line holding the text twice adds one.
    return size_t(std::count_if(m_lines.begin(), m_lines.end(),
                                [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

void Log::Capture::clear()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    m_lines.clear();
}

}  // namespace Machine
