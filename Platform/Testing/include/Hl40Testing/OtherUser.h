// Parts of a test that run as another user: a function in a child that became that user, and a folder every user
// can enter for what such a child reads. The checkout (and the build tree in it) may lie where only its owner
// enters, such as a 0700 folder: a child of another user reaches nothing there.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Hl40Testing {

constexpr uid_t kNobody = 65534;

// A user id for an account of the test's own that no account of this machine has and no other process holds while
// this one lives: what is kept by user id outside the test's folders (a user's "/tmp/hl40-<uid>") is machine-wide,
// and two runs at once (two checkouts, CI beside a developer) must not share it. Each call gives another id; the
// claim is a lock the kernel lets go when the process ends, however it ends.
uid_t claimTestUser();

// A new temporary folder every user can enter (mode 0755), removed with all it holds when the object goes.
class SharedFolder {
public:
    // `name` begins the folder's name, which the temporary folder's unique part follows.
    explicit SharedFolder(const std::string& name);
    ~SharedFolder();
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Lays `source` (a file, or a folder with all it holds) at `relative` inside, as hard links where the file
    // system allows, else as copies; folders on the way are made, every user may enter them. Returns where it lies.
    std::filesystem::path lay(const std::filesystem::path& source, const std::filesystem::path& relative) const;

private:
    std::filesystem::path m_path;
};

// Runs `body` in a child process that became `uid` (its group too, and `groups` as the supplementary groups) and
// returns what `body` returned; -1 when the child could not become that user or did not return.
int runAsUser(uid_t uid, const std::function<int()>& body, const std::vector<gid_t>& groups = {});

}  // namespace Hl40Testing
