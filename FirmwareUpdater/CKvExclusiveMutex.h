// The single-instance lock between processes: one named POSIX semaphore for the whole machine, so that no two
// updaters, whoever runs them, write one box's flash at once.
#pragma once

#include <semaphore.h>
#include <sys/types.h>

#include <string>

class CKvExclusiveMutex {
public:
    explicit CKvExclusiveMutex(const std::string& name);
    // "/" and `name`, the machine's one lock of that name. Tests that run beside other test runs put the prefix
    // HL40_SEMAPHORE_PREFIX before it, honoured only in a process without raised rights.
    static std::string MachineName(const char* name);
    virtual ~CKvExclusiveMutex();
    CKvExclusiveMutex(const CKvExclusiveMutex&) = delete;
    CKvExclusiveMutex& operator=(const CKvExclusiveMutex&) = delete;

    // Creates the semaphore exclusively; false when it exists (another instance, or one that crashed).
    bool Take();
    // Closes and unlinks it, if this process holds it.
    void Release();
    // Unlinks the name whether or not this process holds it; true when it is gone (or was not there), else false
    // with the reason in `error`.
    bool Unlink(std::string& error);
    // Whether the name exists as another user's semaphore (set up by their updater, or taken first on purpose),
    // and whose.
    bool IsAnotherUsers(uid_t& owner) const;
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    sem_t* m_semaphore = SEM_FAILED;
};
