// The package's rights file: read from beside the library, trusted only when no one but its owner may change it.
#include "RightsFile.h"

#include <Security/HL40AuthorizationTesting.h>
#include <Security/Authorization.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <sstream>

namespace Security {
namespace {

// Finds the rights file, checks its type, size, mode and owner, parses it into one group and a set
// of rights, and judges this process's credentials against them. The free judge functions load the
// file afresh on each call, so an edit counts at the next judgement. A file that cannot be loaded
// gives Failed, which callers can tell from Denied. Calls share the test path, and its mutex
// guards it.
constexpr off_t kMaximumFileSize = 64 * 1024;

std::mutex s_pathMutex;
std::string s_testPath;

std::string libraryPath()
{
    // The address of a function in this library leads dladdr to the file it was loaded from, so
    // the rights file is found wherever the package is installed.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&AuthorizationCreate), &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A file that someone other than its owner may change, or that belongs to someone this library does not trust,
// could hand out rights.
bool isTrusted(const struct stat& status, std::string& error)
{
    struct stat library {};
    // When the library cannot be examined its owner counts as root, which leaves root as the one
    // accepted owner.
    uid_t libraryOwner = stat(libraryPath().c_str(), &library) == 0 ? library.st_uid : 0;
    if (!S_ISREG(status.st_mode) || status.st_size > kMaximumFileSize) {
        error = "not a regular file of at most 64 KB";
        return false;
    }
    // Mode 0644 passes; 0664 and 0646 are refused.
    if (status.st_mode & (S_IWGRP | S_IWOTH)) {
        error = "writable by its group or by others";
        return false;
    }
    if (status.st_uid != 0 && status.st_uid != libraryOwner) {
        error = "owned by neither root nor the library's owner";
        return false;
    }
    return true;
}

bool readTrusted(const std::string& path, std::string& text, std::string& error)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot be opened";
        return false;
    }
    struct stat status {};
    // The checks use the open descriptor, not the path, so they describe the same file that is
    // read below even if the path is replaced meanwhile.
    bool ok = fstat(fd, &status) == 0 && isTrusted(status, error);
    if (ok) {
        text.resize(size_t(status.st_size));
        ok = read(fd, text.data(), text.size()) == ssize_t(text.size());
        if (!ok)
            error = "cannot be read";
    }
    close(fd);
    return ok;
}

}  // namespace

std::string rightsFilePath()
{
    {
        std::lock_guard<std::mutex> lock(s_pathMutex);
        if (!s_testPath.empty())
            return s_testPath;
    }
    // A library at /usr/lib/libSecurity.so gives /usr/lib/../share/hl40/authorization.rights, that
    // is, /usr/share/hl40/authorization.rights.
    return folderOf(libraryPath()) + "/../share/hl40/authorization.rights";
}

bool RightsFile::parse(const std::string& text, RightsFile& file, std::string& error)
{
    // Nothing from an earlier parse survives. After a failure the object may still hold the lines
    // before the bad one, so it must not be judged with.
    file = RightsFile();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string keyword, value, extra;
        if (!(words >> keyword) || keyword[0] == '#')
            continue;
        // Exactly two words are accepted: "right" alone fails on the value, "right a b" on the
        // extra word. A second group line is an error, while a repeated right merges in the set.
        if (!(words >> value) || (words >> extra) || (keyword != "group" && keyword != "right") ||
            (keyword == "group" && !file.m_group.empty())) {
            error = "line " + std::to_string(number) + " is not \"group <name>\" (once) or \"right <name>\"";
            return false;
        }
        if (keyword == "group")
            file.m_group = value;
        else
            file.m_rights.insert(value);
    }
    if (file.m_group.empty()) {
        error = "names no group";
        return false;
    }
    return true;
}

bool RightsFile::load(RightsFile& file, std::string& error)
{
    std::string path = rightsFilePath();
    std::string text;
    if (!readTrusted(path, text, error) || !parse(text, file, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

Verdict RightsFile::judgeAdministrator(const Credentials& credentials) const
{
    // Root is answered before the group lookup, so it does not depend on the group existing.
    if (credentials.uid == 0)
        return Verdict::Granted;
    struct group entry {};
    struct group* found = nullptr;
    std::string buffer(16384, '\0');
    if (getgrnam_r(m_group.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return Verdict::Denied;  // a group that does not exist has no members
    return credentials.isMemberOf(found->gr_gid) ? Verdict::Granted : Verdict::Denied;
}

Verdict RightsFile::judge(const std::string& right, const Credentials& credentials) const
{
    // This comes before the administrator check, so even root is denied a right the file does not
    // name.
    if (!m_rights.count(right))
        return Verdict::Denied;
    return judgeAdministrator(credentials);
}

namespace {

template <typename Judgement>
Verdict judgeWithFile(Judgement judgement)
{
    RightsFile file;
    std::string error;
    if (!RightsFile::load(file, error)) {
        std::fprintf(stderr, "Security: the rights file %s\n", error.c_str());
        return Verdict::Failed;
    }
    return judgement(file, Credentials::ofThisProcess());
}

}  // namespace

Verdict judgeRight(const std::string& right)
{
    return judgeWithFile([&](const RightsFile& file, const Credentials& who) { return file.judge(right, who); });
}

Verdict judgeAdministrator()
{
    return judgeWithFile([](const RightsFile& file, const Credentials& who) { return file.judgeAdministrator(who); });
}

}  // namespace Security

void HL40AuthorizationSetRightsFile(const char* path)
{
    std::lock_guard<std::mutex> lock(Security::s_pathMutex);
    // Null or an empty path brings back the package's own file; a named file still has to pass the
    // same checks.
    Security::s_testPath = path ? path : "";
}
