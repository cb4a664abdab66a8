// This process's memory as task memory: copies that fail instead of faulting, and shared mappings.
#include <Kernel/TaskMemory.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Kernel {

namespace {

const uint64_t kPageSize = uint64_t(sysconf(_SC_PAGESIZE));

// This process's id, asked once (and again in a child after fork) rather than on every copy.
std::atomic<pid_t> g_self{0};

pid_t self()
{
    pid_t pid = g_self.load(std::memory_order_relaxed);
    if (pid == 0) {
        static const int registered = pthread_atfork(nullptr, nullptr, [] { g_self = getpid(); });
        (void)registered;
        g_self = pid = getpid();
    }
    return pid;
}

std::string readMemoryMap()
{
    std::string text;
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[16384];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(got));
    close(fd);
    return text;
}

// One line of the memory map: "start-end perms offset major:minor inode [path]".
struct MapLine {
    uint64_t start = 0, end = 0, offset = 0, inode = 0;
    char perms[5] = {};
    char device[16] = {};
};

bool parseMapLine(const char* line, MapLine& out)
{
    return std::sscanf(line, "%" SCNx64 "-%" SCNx64 " %4s %" SCNx64 " %15s %" SCNu64, &out.start, &out.end,
                       out.perms, &out.offset, out.device, &out.inode) == 6;
}

class ProcessMemory : public TaskMemory {
public:
    bool read(uint64_t address, void* destination, size_t length) override
    {
        return copy(destination, address, length, false);
    }

    bool write(uint64_t address, const void* source, size_t length) override
    {
        return copy(const_cast<void*>(source), address, length, true);
    }

    bool isMapped(uint64_t address, size_t length) override
    {
        if (length == 0)
            return true;
        if (address + length < address)
            return false;
        uint64_t first = address & ~(kPageSize - 1);
        uint64_t end = (address + length + kPageSize - 1) & ~(kPageSize - 1);
        std::vector<unsigned char> residency((end - first) / kPageSize);
        // mincore fails with ENOMEM when part of the range is not mapped.
        return mincore(reinterpret_cast<void*>(first), end - first, residency.data()) == 0;
    }

    std::string describeMappings(uint64_t address, size_t length, bool forWrite) override
    {
        return describeOwnMappings(address, length, forWrite);
    }

    uint64_t mapShared(int fd, uint64_t offset, size_t length, bool readOnly) override
    {
        int protection = PROT_READ | (readOnly ? 0 : PROT_WRITE);
        void* address = mmap(nullptr, length, protection, MAP_SHARED, fd, off_t(offset));
        return address == MAP_FAILED ? 0 : reinterpret_cast<uint64_t>(address);
    }

    void unmapShared(uint64_t address, size_t length) override { munmap(reinterpret_cast<void*>(address), length); }

    bool sharesKernelAddressSpace() const override { return true; }

private:
    // The kernel's copy-in and copy-out: the system copies between our own address ranges and reports a bad
    // address instead of faulting. Where the system refuses that call altogether, plain copies stand in.
    bool copy(void* local, uint64_t address, size_t length, bool toTask)
    {
        if (length == 0)
            return true;
        if (address == 0 || address + length < address)
            return false;
        if (m_plainCopies.load()) {
            if (toTask)
                std::memcpy(reinterpret_cast<void*>(address), local, length);
            else
                std::memcpy(local, reinterpret_cast<const void*>(address), length);
            return true;
        }
        size_t done = 0;
        while (done < length) {
            iovec mine{static_cast<char*>(local) + done, length - done};
            iovec theirs{reinterpret_cast<void*>(address + done), length - done};
            ssize_t moved = toTask ? process_vm_writev(self(), &mine, 1, &theirs, 1, 0)
                                   : process_vm_readv(self(), &mine, 1, &theirs, 1, 0);
            if (moved <= 0) {
                if (moved < 0 && (errno == ENOSYS || errno == EPERM) && done == 0) {
                    m_plainCopies.store(true);
                    return copy(local, address, length, toTask);
                }
                return false;
            }
            done += size_t(moved);
        }
        return true;
    }

    std::atomic<bool> m_plainCopies{false};
};

}  // namespace

// Each mapping is described only over the part of the range it holds, so that a neighbour that grows or merges
// with it changes nothing; its file offset is taken at that part's start for the same reason.
std::string describeOwnMappings(uint64_t address, size_t length, bool forWrite)
{
    if (length == 0)
        return "mapped";
    uint64_t end = address + length;
    if (end < address)
        return {};
    std::string map = readMemoryMap();
    std::string description;
    uint64_t cursor = address;
    for (size_t at = 0; at < map.size() && cursor < end;) {
        size_t next = map.find('\n', at);
        next = next == std::string::npos ? map.size() : next + 1;
        MapLine line;
        bool parsed = parseMapLine(map.c_str() + at, line);
        at = next;
        if (!parsed || line.end <= cursor)
            continue;
        if (line.start > cursor || line.perms[0] != 'r' || (forWrite && line.perms[1] != 'w'))
            return {};
        uint64_t partEnd = std::min(line.end, end);
        char part[128];
        std::snprintf(part, sizeof part, "%" PRIx64 "-%" PRIx64 " %s %" PRIx64 " %s %" PRIu64 "\n", cursor, partEnd,
                      line.perms, line.offset + (cursor - line.start), line.device, line.inode);
        description += part;
        cursor = partEnd;
    }
    return cursor >= end ? description : std::string();
}

std::shared_ptr<TaskMemory> processMemory()
{
    static std::shared_ptr<TaskMemory> memory = std::make_shared<ProcessMemory>();
    return memory;
}

}  // namespace Kernel
