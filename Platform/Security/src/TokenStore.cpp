// Token files of external forms, in the real user's own folder, locked while their holder list changes.
#include "TokenStore.h"

#include "HexText.h"
#include "ProcessStart.h"

#include <CoreFoundation/HL40PrivateFolder.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <vector>

namespace Security {
namespace {

struct Holder {
    pid_t pid = 0;
    uint64_t start = 0;

    bool operator==(const Holder&) const = default;
    bool runs() const { return start != 0 && processStartTime(pid) == start; }
};

Holder thisProcess()
{
    return Holder{getpid(), processStartTime(getpid())};
}

// A set-user-ID root program makes its user's files as root: hand them to the user.
void giveToRealUser(const char* path)
{
    if (geteuid() != getuid())
        (void)lchown(path, getuid(), gid_t(-1));
}

// "<runtime folder>/authorization"; empty when the runtime folder cannot be had. Found by the real user id alone,
// never by the environment: the privileged launcher and tools, which trust no variable, look in the same place.
std::string folder(std::string& error)
{
    std::string runtime = HL40UserRuntimeFolder(error);
    if (runtime.empty() || !HL40EnsurePrivateFolder(runtime + "/authorization", error))
        return {};
    return runtime + "/authorization";
}

std::string pathOf(const Token& token)
{
    std::string error;
    std::string tokens = folder(error);
    if (tokens.empty())
        return {};
    return tokens + "/" + hexText(token.data(), token.size());
}

// The token's file, locked; -1 if there is none of this user's.
int openLocked(const Token& token)
{
    int fd = open(pathOf(token).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != getuid() ||
        flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<Holder> runningHolders(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    off_t offset = 0;
    while ((got = pread(fd, buffer, sizeof buffer, offset)) > 0 && text.size() < 1024 * 1024) {
        text.append(buffer, size_t(got));
        offset += got;
    }
    std::vector<Holder> holders;
    std::istringstream lines(text);
    Holder holder;
    while (lines >> holder.pid >> holder.start) {
        if (holder.runs() && std::find(holders.begin(), holders.end(), holder) == holders.end())
            holders.push_back(holder);
    }
    return holders;
}

bool writeHolders(int fd, const std::vector<Holder>& holders)
{
    std::string text;
    for (const Holder& holder : holders)
        text += std::to_string(holder.pid) + " " + std::to_string(holder.start) + "\n";
    return ftruncate(fd, 0) == 0 && pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size());
}

// Rewrites the holder list with change applied; a token left without holders goes.
template <typename Change>
bool updateHolders(const Token& token, Change change)
{
    int fd = openLocked(token);
    if (fd < 0)
        return false;
    std::vector<Holder> holders = runningHolders(fd);
    bool live = change(holders);
    if (!live || holders.empty() || !writeHolders(fd, holders)) {
        unlink(pathOf(token).c_str());
        live = false;
    }
    close(fd);
    return live;
}

}  // namespace

bool TokenStore::create(Token& token, std::string& error)
{
    if (folder(error).empty())
        return false;
    for (size_t filled = 0; filled < token.size();) {
        ssize_t got = getrandom(token.data() + filled, token.size() - filled, 0);
        if (got < 0 && errno != EINTR) {
            error = "no random bytes";
            return false;
        }
        filled += size_t(std::max<ssize_t>(got, 0));
    }
    std::string path = pathOf(token);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + " cannot be made";
        return false;
    }
    giveToRealUser(path.c_str());
    bool written = writeHolders(fd, {thisProcess()});
    close(fd);
    if (!written) {
        unlink(path.c_str());
        error = path + " cannot be written";
    }
    return written;
}

bool TokenStore::join(const Token& token, pid_t pid)
{
    Holder joining = pid ? Holder{pid, processStartTime(pid)} : thisProcess();
    return updateHolders(token, [&](std::vector<Holder>& holders) {
        if (holders.empty())
            return false;  // every holder has gone: the authorization ended with them
        if (std::find(holders.begin(), holders.end(), joining) == holders.end())
            holders.push_back(joining);
        return true;
    });
}

bool TokenStore::isLive(const Token& token)
{
    return updateHolders(token, [](std::vector<Holder>& holders) { return !holders.empty(); });
}

void TokenStore::leave(const Token& token)
{
    updateHolders(token, [](std::vector<Holder>& holders) {
        std::erase(holders, thisProcess());
        return !holders.empty();
    });
}

void TokenStore::destroy(const Token& token)
{
    unlink(pathOf(token).c_str());
}

}  // namespace Security
