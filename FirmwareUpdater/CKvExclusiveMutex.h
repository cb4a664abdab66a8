// The single-instance lock between processes: one named POSIX semaphore, one for each user's login session.
#pragma once

#include <semaphore.h>
#include <sys/types.h>

#include <string>

class CKvExclusiveMutex {
public:
    explicit CKvExclusiveMutex(const std::string& name);
    // `base` with the calling user's id and login session appended ("/VlnUpdtr.1000.3"), so that another
    // session's instance does not hold this one's; the user's alone where the system keeps no login session.
    static std::string SessionName(const char* base);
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
