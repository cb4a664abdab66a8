// A test's child as another user, and the folder it can reach.
#include <Hl40Testing/OtherUser.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace Hl40Testing {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kEnterable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
    | fs::perms::others_read | fs::perms::others_exec;

// Makes every folder from `folder` up to (not including) `top` one every user may enter.
void openFolders(fs::path folder, const fs::path& top)
{
    for (; folder != top && folder.has_relative_path(); folder = folder.parent_path())
        fs::permissions(folder, kEnterable, fs::perm_options::add);
}

}  // namespace

uid_t claimTestUser()
{
    // An id with an account on this machine is passed over.
    static uid_t next = 4791;
    for (;; ++next) {
        if (getpwuid(next))
            continue;
        // In /tmp itself, whatever TMPDIR says: the runs that must not meet may differ in it.
        const std::string claim = "/tmp/hl40-test-user-" + std::to_string(next) + ".lock";
        const int fd = open(claim.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EACCES || errno == ELOOP))
            continue;  // a name another user took
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "open " + claim);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        return next++;  // the descriptor stays open: the claim lasts as long as the process
    }
}

SharedFolder::SharedFolder(const std::string& name)
{
    std::string pattern = (fs::temp_directory_path() / (name + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    m_path = pattern;
    fs::permissions(m_path, kEnterable);
}

SharedFolder::~SharedFolder()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

fs::path SharedFolder::lay(const fs::path& source, const fs::path& relative) const
{
    const fs::path target = m_path / relative;
    fs::create_directories(target.parent_path());
    openFolders(target.parent_path(), m_path);
    const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks
        | fs::copy_options::overwrite_existing;
    std::error_code linked;
    fs::copy(source, target, options | fs::copy_options::create_hard_links, linked);
    if (linked)
        fs::copy(source, target, options);
    if (fs::is_directory(target)) {
        for (const auto& entry : fs::recursive_directory_iterator(target))
            if (entry.is_directory() && !entry.is_symlink())
                fs::permissions(entry.path(), kEnterable, fs::perm_options::add);
        fs::permissions(target, kEnterable, fs::perm_options::add);
    }
    return target;
}

int runAsUser(uid_t uid, const std::function<int()>& body, const std::vector<gid_t>& groups)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (uid != getuid()
            && (setgroups(groups.size(), groups.data()) != 0 || setresgid(uid, uid, uid) != 0
                || setresuid(uid, uid, uid) != 0))
            _exit(1);
        int result = body();
        _exit(write(ends[1], &result, sizeof result) == sizeof result ? 0 : 1);
    }
    close(ends[1]);
    int result = -1;
    if (child < 0 || read(ends[0], &result, sizeof result) != sizeof result)
        result = -1;
    close(ends[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return result;
}

}  // namespace Hl40Testing
