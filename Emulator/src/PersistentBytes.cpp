// Memory or a locked, shared file mapping: what the box keeps of its flash and EEPROM across restarts.
#include "PersistentBytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Emulator {

// Backs a fixed-size byte array with either a vector or a shared file mapping; m_fd tells them
// apart, staying -1 in memory. m_memory must stay declared before m_data and m_size, which are
// taken from it. open() locks the file before looking at its size, so the first write also happens
// under the lock.
PersistentBytes::PersistentBytes(std::vector<uint8_t> initial)
    : m_memory(std::move(initial)), m_data(m_memory.data()), m_size(m_memory.size())
{
}

PersistentBytes::~PersistentBytes()
{
    if (m_fd < 0)
        return;
    // Still null when open() failed between opening the file and mapping it.
    if (m_data)
        munmap(m_data, m_size);
    close(m_fd);  // also drops the lock
}

std::unique_ptr<PersistentBytes> PersistentBytes::open(const std::string& path, const std::vector<uint8_t>& initial,
                                                       std::string& error)
{
    std::unique_ptr<PersistentBytes> store(new PersistentBytes);
    // Returning null destroys `store`, whose destructor closes the descriptor if one was opened.
    auto fail = [&](const char* what) {
        error = path + ": " + what + (errno ? std::string(": ") + strerror(errno) : std::string());
        return nullptr;
    };
    errno = 0;
    store->m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (store->m_fd < 0)
        return fail("cannot open");
    if (flock(store->m_fd, LOCK_EX | LOCK_NB) != 0) {
        // A zero errno keeps the system's error text out of the message.
        errno = 0;
        return fail("in use by another machine");
    }
    struct stat info;
    if (fstat(store->m_fd, &info) != 0)
        return fail("cannot read its size");
    if (info.st_size == 0) {
        // A new file: write the factory contents.
        if (pwrite(store->m_fd, initial.data(), initial.size(), 0) != ssize_t(initial.size()))
            return fail("cannot write its initial contents");
    } else if (size_t(info.st_size) != initial.size()) {
        errno = 0;
        return fail(("holds " + std::to_string(info.st_size) + " bytes instead of " +
                     std::to_string(initial.size())).c_str());
    }
    // MAP_SHARED carries changes made through bytes() to the file. An empty `initial` fails here,
    // as mmap rejects a zero length.
    void* data = mmap(nullptr, initial.size(), PROT_READ | PROT_WRITE, MAP_SHARED, store->m_fd, 0);
    if (data == MAP_FAILED)
        return fail("cannot map");
    store->m_data = static_cast<uint8_t*>(data);
    store->m_size = initial.size();
    return store;
}

}  // namespace Emulator
