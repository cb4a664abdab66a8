#include "CommandUsage.h"

#include <cstdio>
#include <cstring>

CommandUsage::CommandUsage(const char* argv0, std::string synopsis)
{
    const char* slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
    m_name = slash ? slash + 1 : argv0 ? argv0 : "";
    const bool ownLine = synopsis.empty() || synopsis.front() == '\n';  // the program takes no arguments
    m_text = "usage: " + m_name + (ownLine ? "" : " ") + synopsis + "\n";
}

bool CommandUsage::asked(int argc, const char* const* argv)
{
    return argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

int CommandUsage::help() const
{
    std::fputs(m_text.c_str(), stdout);
    return 0;
}

int CommandUsage::wrong(const std::string& why) const
{
    if (!why.empty())
        std::fprintf(stderr, "%s: %s\n", m_name.c_str(), why.c_str());
    std::fputs(m_text.c_str(), stderr);
    return 2;
}
