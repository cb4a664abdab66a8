// Root held as the saved user alone, taken on by one thread at a time.
#include "Machine/RootInReserve.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace Machine {
namespace {

bool setThreadUser(uid_t user)
{
    return syscall(SYS_setresuid, -1, user, -1) == 0;
}

bool setThreadGroup(gid_t group)
{
    return syscall(SYS_setresgid, -1, group, -1) == 0;
}

}  // namespace

bool holdsRootInReserve()
{
    uid_t real = 0, effective = 0, saved = 0;
    return getresuid(&real, &effective, &saved) == 0 && saved == 0 && real != 0;
}

bool keepRootInReserve()
{
    const uid_t real = getuid();
    return geteuid() != 0 || real == 0 || setresuid(real, real, 0) == 0;
}

RootForThisThread::RootForThisThread()
{
    if (getuid() == 0 && geteuid() == 0) {
        m_ok = true;
        return;
    }
    if (!holdsRootInReserve() || !setThreadUser(0))
        return;
    m_raised = true;
    m_ok = setThreadGroup(0);
}

RootForThisThread::~RootForThisThread()
{
    if (m_raised && (!setThreadGroup(getgid()) || !setThreadUser(getuid())))
        abort();  // a thread stuck with root's rights must not go on
}

}  // namespace Machine
