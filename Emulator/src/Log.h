// A box's reports on the machine's console log: every line carries the box's name, so boxes can be told apart.
#pragma once

#include <string>

namespace Emulator {

class Log {
public:
    explicit Log(std::string prefix) : m_prefix(std::move(prefix)) {}

    void line(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    std::string m_prefix;
};

}  // namespace Emulator
