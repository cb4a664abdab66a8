// Root's record of proofs and grants: a folder per user that only root may read or change.
#include "ProofStore.h"

#include "HexText.h"
#include "ProcessStart.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sstream>

namespace Security {
namespace {

constexpr char kStore[] = "/run/hl40-authorization";
constexpr size_t kMaximumRecordSize = 64 * 1024;

bool ensureRootFolder(const std::string& path, std::string& error)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = path + " cannot be made";
        return false;
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != 0 ||
        (status.st_mode & 077)) {
        error = path + " is not a folder of root's alone";
        return false;
    }
    return true;
}

// The real user's folder, made if needed; empty with `error` set when it cannot be had.
std::string userFolder(std::string& error)
{
    if (geteuid() != 0) {
        error = "only root keeps proofs";
        return {};
    }
    std::string folder = std::string(kStore) + "/" + std::to_string(getuid());
    return ensureRootFolder(kStore, error) && ensureRootFolder(folder, error) ? folder : std::string();
}

// "<session leader's pid>-<its start time>"; empty when the leader has gone, so that nothing is remembered for a
// session whose id a later process could take.
std::string sessionKey()
{
    pid_t leader = getsid(0);
    uint64_t start = leader > 0 ? processStartTime(leader) : 0;
    return start ? std::to_string(leader) + "-" + std::to_string(start) : std::string();
}

long secondsSinceBoot()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return long(now.tv_sec);
}

bool readRecord(const std::string& path, std::string& text)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.assign(kMaximumRecordSize, '\0');
    ssize_t got = read(fd, text.data(), text.size());
    close(fd);
    text.resize(size_t(std::max<ssize_t>(got, 0)));
    return got >= 0;
}

bool isRecent(const std::string& path)
{
    std::string text;
    long then = -1;
    if (!readRecord(path, text) || !(std::istringstream(text) >> then))
        return false;
    long age = secondsSinceBoot() - then;
    return age >= 0 && age <= ProofStore::kProofLifetimeSeconds;
}

// Removes the records of the folder that `isStale` names, so that the folder does not grow without end.
template <typename Stale>
void removeStale(const std::string& folder, Stale isStale)
{
    DIR* entries = opendir(folder.c_str());
    if (!entries)
        return;
    while (dirent* entry = readdir(entries)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && isStale(name))
            unlink((folder + "/" + name).c_str());
    }
    closedir(entries);
}

bool writeRecord(const std::string& path, const std::string& text, int flags, std::string& error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0600);
    bool written = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        close(fd);
    if (!written)
        error = path + " cannot be written";
    return written;
}

}  // namespace

bool ProofStore::rememberProof(std::string& error)
{
    std::string folder = userFolder(error);
    std::string session = sessionKey();
    if (folder.empty() || session.empty())
        return !folder.empty();  // a session without a leader remembers nothing, and that is no failure
    removeStale(folder, [&](const std::string& name) {
        return name.rfind("proof-", 0) == 0 && !isRecent(folder + "/" + name);
    });
    return writeRecord(folder + "/proof-" + session, std::to_string(secondsSinceBoot()) + "\n", O_TRUNC, error);
}

bool ProofStore::hasRecentProof()
{
    std::string error;
    std::string folder = userFolder(error);
    std::string session = sessionKey();
    return !folder.empty() && !session.empty() && isRecent(folder + "/proof-" + session);
}

bool ProofStore::grant(const Token& token, const std::string& right, std::string& error)
{
    std::string folder = userFolder(error);
    if (folder.empty())
        return false;
    removeStale(folder, [](const std::string& name) {
        Token other;
        return name.rfind("token-", 0) == 0 &&
               !(fromHexText(name.c_str() + 6, other.data(), other.size()) && TokenStore::isLive(other));
    });
    if (isGranted(token, right))
        return true;
    return writeRecord(folder + "/token-" + hexText(token.data(), token.size()), right + "\n", O_APPEND, error);
}

bool ProofStore::isGranted(const Token& token, const std::string& right)
{
    std::string error, text;
    std::string folder = userFolder(error);
    if (folder.empty() || !readRecord(folder + "/token-" + hexText(token.data(), token.size()), text))
        return false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line == right)
            return true;
    }
    return false;
}

}  // namespace Security
