// Doing something with the rights of the process's real user, in a process that has more.
#pragma once

#include <sys/types.h>

namespace Machine {

// Takes on the real user and group as the effective ones, in every thread, for its life (nothing to do when they are
// the same); the effective ones come back when it goes, and a process that cannot get them back ends. A process
// with raised rights uses it for what the person does with their own files.
class AsRealUser {
public:
    AsRealUser();
    ~AsRealUser();
    AsRealUser(const AsRealUser&) = delete;
    AsRealUser& operator=(const AsRealUser&) = delete;

    // False when the real user's rights could not be taken on: do nothing on the person's behalf then.
    bool ok() const { return m_ok; }

private:
    uid_t m_uid;
    gid_t m_gid;
    bool m_ok = false;
};

}  // namespace Machine
