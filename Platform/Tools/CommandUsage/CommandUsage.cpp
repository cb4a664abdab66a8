/*
 * Builds a program's usage text once, from the path it was run by and its synopsis, and answers
 * for its arguments with it. The static checks only classify or convert text. The printing members
 * return the status to end with and leave the ending to the caller. Where both are looked for, a
 * request for help is answered before an unknown option is reported.
 */
#include "CommandUsage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CommandUsage::CommandUsage(const char* argv0, std::string synopsis)
{
    const char* slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
    // "/usr/bin/ioreg" gives "ioreg"; a null argv0 gives an empty name.
    m_name = slash ? slash + 1 : argv0 ? argv0 : "";
    const bool ownLine = synopsis.empty() || synopsis.front() == '\n';  // the program takes no arguments
    m_text = "usage: " + m_name + (ownLine ? "" : " ") + synopsis + "\n";
}

namespace {

bool asksForUsage(const char* argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

}  // namespace

bool CommandUsage::asked(int argc, const char* const* argv)
{
    return argc > 1 && asksForUsage(argv[1]);
}

bool CommandUsage::askedAnywhere(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (asksForUsage(argv[i]))
            return true;
    }
    return false;
}

bool CommandUsage::looksLikeOption(const char* argument)
{
    return argument[0] == '-' && argument[1] != '\0';
}

std::optional<long long> CommandUsage::integer(const char* text, long long lowest, long long highest)
{
    char* end = nullptr;
    // strtoll tells of overflow through errno, which it leaves alone on success, so an old ERANGE
    // would refuse a good number. "5s" fails because `end` stops at the "s".
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

std::optional<int> CommandUsage::answerBeforeWindows(int argc, const char* const* argv) const
{
    if (askedAnywhere(argc, argv))
        return help();
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0)
            return wrong(std::string("unknown option ") + argv[i]);
    }
    return std::nullopt;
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
