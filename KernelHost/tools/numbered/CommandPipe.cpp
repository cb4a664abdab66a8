// A program run through the shell with its standard input or output as our stream.
#include "CommandPipe.h"

#include <sys/wait.h>

namespace NumberedMovie {

// Runs a shell command through popen and keeps our end of its pipe. The destructor closes it too,
// so an explicit close() leaves the stream null and a second one returns false without reaching
// pclose.
CommandPipe::CommandPipe(const std::string& command, Direction direction)
    : m_stream(popen(command.c_str(), direction == Direction::Read ? "re" : "we"))
{
}

CommandPipe::~CommandPipe()
{
    close();
}

bool CommandPipe::read(void* bytes, size_t size)
{
    return m_stream && std::fread(bytes, 1, size, m_stream) == size;
}

bool CommandPipe::write(const void* bytes, size_t size)
{
    return m_stream && std::fwrite(bytes, 1, size, m_stream) == size;
}

std::string CommandPipe::readAll()
{
    std::string text;
    char block[4096];
    size_t got = 0;
    while (m_stream && (got = std::fread(block, 1, sizeof block, m_stream)) > 0)
        text.append(block, got);
    return text;
}

bool CommandPipe::close()
{
    if (!m_stream)
        return false;
    const int status = pclose(m_stream);
    m_stream = nullptr;
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string quoted(const std::string& text)
{
    std::string result = "'";
    // A single quote cannot stand inside a single-quoted shell word, so each one ends the quotes,
    // adds an escaped quote and opens them again.
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

}  // namespace NumberedMovie
