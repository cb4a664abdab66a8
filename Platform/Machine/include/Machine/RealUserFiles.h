// Reaching files with the rights of the process's real user, in this thread alone.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

#include <cstdlib>

namespace Machine {

// Takes on the real user and group as this thread's file-system ids for its life (the kernel then also drops the
// file capabilities of root), so that a privileged process creates, opens, renames and deletes by a path its user
// can change only what the user could. Nothing changes in a process without raised rights.
class RealUserFiles {
public:
    RealUserFiles()
        : m_gid(setfsgid(getgid())), m_uid(setfsuid(getuid()))
    {
        m_ok = gid_t(setfsgid(gid_t(-1))) == getgid() && uid_t(setfsuid(uid_t(-1))) == getuid();
    }
    ~RealUserFiles()
    {
        setfsuid(m_uid);
        setfsgid(m_gid);
        if (setfsuid(uid_t(-1)) != m_uid)
            abort();  // a thread stuck with other rights must not go on
    }
    RealUserFiles(const RealUserFiles&) = delete;
    RealUserFiles& operator=(const RealUserFiles&) = delete;

    // False when the real user's ids could not be taken on: do nothing on the person's behalf then.
    bool ok() const { return m_ok; }

private:
    int m_gid;
    int m_uid;
    bool m_ok = false;
};

}  // namespace Machine
