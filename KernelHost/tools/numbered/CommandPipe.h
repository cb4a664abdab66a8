// A program run through the shell with its standard input or output as our stream (FFmpeg's tools here).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace NumberedMovie {

class CommandPipe {
public:
    enum class Direction { Read, Write };
    CommandPipe(const std::string& command, Direction direction);
    ~CommandPipe();
    CommandPipe(const CommandPipe&) = delete;
    CommandPipe& operator=(const CommandPipe&) = delete;

    bool isOpen() const { return m_stream != nullptr; }
    // Whole blocks only: false at the end of the output or on a short read.
    bool read(void* bytes, size_t size);
    bool write(const void* bytes, size_t size);
    // Everything the program still prints.
    std::string readAll();
    // Waits for the program; true when it ended with status 0.
    bool close();

private:
    FILE* m_stream = nullptr;
};

// A path or argument quoted for the shell.
std::string quoted(const std::string& text);

}  // namespace NumberedMovie
