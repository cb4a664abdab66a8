// The machine's console log: the kernel's log lines and the emulated hardware's reports, which tests capture.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Machine {

class Log {
public:
    // Appends one line (a trailing newline is dropped). Lines also go to standard error when the environment
    // variable HL40_KERNEL_LOG is set to a non-empty value.
    static void write(std::string_view line);

    // Collects every line written while it lives.
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        std::vector<std::string> lines() const;
        // Lines that contain `text`.
        size_t count(std::string_view text) const;
        bool contains(std::string_view text) const { return count(text) > 0; }
        void clear();

    private:
        friend class Log;
        std::vector<std::string> m_lines;
    };
};

}  // namespace Machine
