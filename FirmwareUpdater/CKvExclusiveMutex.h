// The single-instance lock between processes: one named POSIX semaphore.
#pragma once

#include <semaphore.h>

#include <string>

class CKvExclusiveMutex {
public:
    explicit CKvExclusiveMutex(const char* name);
    virtual ~CKvExclusiveMutex();
    CKvExclusiveMutex(const CKvExclusiveMutex&) = delete;
    CKvExclusiveMutex& operator=(const CKvExclusiveMutex&) = delete;

    // Creates the semaphore exclusively; false when it exists (another instance, or one that crashed).
    bool Take();
    // Closes and unlinks it, if this process holds it.
    void Release();
    // Unlinks the name whether or not this process holds it.
    void Unlink();

private:
    std::string m_name;
    sem_t* m_semaphore = SEM_FAILED;
};
