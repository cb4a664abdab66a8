#include "CKvExclusiveMutex.h"

#include <fcntl.h>

CKvExclusiveMutex::CKvExclusiveMutex(const char* name)
    : m_name(name)
{
}

CKvExclusiveMutex::~CKvExclusiveMutex()
{
    Release();
}

bool CKvExclusiveMutex::Take()
{
    if (m_semaphore != SEM_FAILED)
        return true;
    m_semaphore = sem_open(m_name.c_str(), O_CREAT | O_EXCL, 0777, 511);
    return m_semaphore != SEM_FAILED;
}

void CKvExclusiveMutex::Release()
{
    if (m_semaphore == SEM_FAILED)
        return;
    sem_close(m_semaphore);
    sem_unlink(m_name.c_str());
    m_semaphore = SEM_FAILED;
}

void CKvExclusiveMutex::Unlink()
{
    sem_unlink(m_name.c_str());
}
