// Token files of external forms, in the real user's own folder. Every change happens with the user's file rights,
// under a lock on the folder, relative to the folder opened once, and replaces a file whole.
#include "TokenStore.h"

#include "HexText.h"
#include "ProcessStart.h"

#include <CoreFoundation/HL40PrivateFolder.h>
#include <Machine/RealUserFiles.h>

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

constexpr size_t kMaximumFile = 64 * 1024;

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

// "<runtime folder>/authorization" opened and locked, with the real user's file rights for as long as it lives.
// Found by the real user id alone, never by the environment, so a privileged copy looks where its caller does.
class LockedFolder {
public:
    explicit LockedFolder(std::string& error)
    {
        std::string runtime = HL40UserRuntimeFolder(error);
        if (runtime.empty() || !HL40EnsurePrivateFolder(runtime + "/authorization", error) || !m_asUser.ok())
            return;
        m_fd = open((runtime + "/authorization").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status {};
        if (m_fd >= 0 && (fstat(m_fd, &status) != 0 || status.st_uid != getuid() || flock(m_fd, LOCK_EX) != 0)) {
            close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0)
            error = runtime + "/authorization cannot be opened";
    }
    ~LockedFolder()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

private:
    Machine::RealUserFiles m_asUser;
    int m_fd = -1;
};

std::string nameOf(const Token& token)
{
    return hexText(token.data(), token.size());
}

// The token file's text; false when there is no such plain file of the user's.
bool readToken(const LockedFolder& folder, const Token& token, std::string& text)
{
    int fd = openat(folder.fd(), nameOf(token).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool plain = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == getuid();
    char buffer[4096];
    for (ssize_t got; plain && text.size() < kMaximumFile && (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    close(fd);
    return plain;
}

std::vector<Holder> runningHolders(const std::string& text)
{
    std::vector<Holder> holders;
    std::istringstream lines(text);
    Holder holder;
    while (lines >> holder.pid >> holder.start) {
        if (holder.runs() && std::find(holders.begin(), holders.end(), holder) == holders.end())
            holders.push_back(holder);
    }
    return holders;
}

// Writes the holders to a new file and renames it over the token's: a reader sees the old list or the new one,
// never a part.
bool writeHolders(const LockedFolder& folder, const Token& token, const std::vector<Holder>& holders)
{
    std::string text;
    for (const Holder& holder : holders)
        text += std::to_string(holder.pid) + " " + std::to_string(holder.start) + "\n";
    std::string name = nameOf(token), next = name + ".new";
    int fd = openat(folder.fd(), next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    written = close(fd) == 0 && written && renameat(folder.fd(), next.c_str(), folder.fd(), name.c_str()) == 0;
    if (!written)
        unlinkat(folder.fd(), next.c_str(), 0);
    return written;
}

// Rewrites the holder list with change applied; a token left without holders goes.
template <typename Change>
bool updateHolders(const Token& token, Change change)
{
    std::string error, text;
    LockedFolder folder(error);
    if (!folder.ok() || !readToken(folder, token, text))
        return false;
    std::vector<Holder> holders = runningHolders(text);
    bool live = change(holders);
    if (!live || holders.empty() || !writeHolders(folder, token, holders)) {
        unlinkat(folder.fd(), nameOf(token).c_str(), 0);
        live = false;
    }
    return live;
}

bool randomToken(Token& token)
{
    for (size_t filled = 0; filled < token.size();) {
        ssize_t got = getrandom(token.data() + filled, token.size() - filled, 0);
        if (got < 0 && errno != EINTR)
            return false;
        filled += size_t(std::max<ssize_t>(got, 0));
    }
    return true;
}

}  // namespace

bool TokenStore::create(Token& token, std::string& error)
{
    LockedFolder folder(error);
    if (!folder.ok())
        return false;
    if (!randomToken(token)) {
        error = "no random bytes";
        return false;
    }
    if (!writeHolders(folder, token, {thisProcess()})) {
        error = "the token file cannot be written";
        return false;
    }
    return true;
}

bool TokenStore::join(const Token& token)
{
    Holder joining = thisProcess();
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
    std::string error;
    LockedFolder folder(error);
    if (folder.ok())
        unlinkat(folder.fd(), nameOf(token).c_str(), 0);
}

}  // namespace Security
