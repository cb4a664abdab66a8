// The single-instance lock between processes: one named POSIX semaphore for the whole machine.
#include "CKvExclusiveMutex.h"

#include <Machine/Environment.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CKvExclusiveMutex::CKvExclusiveMutex(const std::string& name)
    : m_name(name)
{
}

std::string CKvExclusiveMutex::MachineName(const char* name)
{
    const char* prefix = Machine::userEnvironment("HL40_SEMAPHORE_PREFIX");
    // A semaphore name may have just its leading slash, so a prefix that contains one is ignored.
    // The prefix "t1-" and the name "lock" give "/t1-lock".
    const bool usable = prefix && !std::strchr(prefix, '/');
    return "/" + std::string(usable ? prefix : "") + name;
}

CKvExclusiveMutex::~CKvExclusiveMutex()
{
    Release();
}

bool CKvExclusiveMutex::Take()
{
    // A holder that asks again gets true; the exclusive create below would fail on its own
    // semaphore.
    if (m_semaphore != SEM_FAILED)
        return true;
    // The existence of the name is the lock. The count of 511 is never waited on in this class.
    m_semaphore = sem_open(m_name.c_str(), O_CREAT | O_EXCL, 0777, 511);
    return m_semaphore != SEM_FAILED;
}

void CKvExclusiveMutex::Release()
{
    // Without this test, an instance whose Take failed would remove the name that another process
    // holds.
    if (m_semaphore == SEM_FAILED)
        return;
    sem_close(m_semaphore);
    sem_unlink(m_name.c_str());
    m_semaphore = SEM_FAILED;
}

bool CKvExclusiveMutex::Unlink(std::string& error)
{
    if (sem_unlink(m_name.c_str()) == 0 || errno == ENOENT)
        return true;
    error = "the semaphore " + m_name + " cannot be removed: " + std::strerror(errno);
    return false;
}

bool CKvExclusiveMutex::IsAnotherUsers(uid_t& owner) const
{
    // The C library keeps a named semaphore as "sem.<name>" in /dev/shm.
    struct stat status {};
    // lstat does not follow a symbolic link, so the owner reported is that of the entry itself.
    if (lstat(("/dev/shm/sem." + m_name.substr(1)).c_str(), &status) != 0)
        return false;
    owner = status.st_uid;
    return owner != geteuid();
}
