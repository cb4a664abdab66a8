// The real user's rights taken on for a while; the C library changes them in every thread of the process.
#include "Machine/AsRealUser.h"

#include <unistd.h>

#include <cstdlib>

namespace Machine {

AsRealUser::AsRealUser() : m_uid(geteuid()), m_gid(getegid())
{
    m_ok = (getegid() == getgid() || setegid(getgid()) == 0) && (geteuid() == getuid() || seteuid(getuid()) == 0);
}

AsRealUser::~AsRealUser()
{
    if (geteuid() != m_uid && seteuid(m_uid) != 0)
        abort();  // a process stuck with the wrong rights must not go on
    if (getegid() != m_gid && setegid(m_gid) != 0)
        abort();
}

}  // namespace Machine
