// This process's memory as task memory: copies that fail instead of faulting, and shared mappings.
#include <Kernel/TaskMemory.h>

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if !defined(__x86_64__)
#error "the task-memory copy is written for x86-64"
#endif

namespace Kernel {

namespace {

const uint64_t kPageSize = uint64_t(sysconf(_SC_PAGESIZE));

// The kernel's copy-in and copy-out as a real kernel does them: one copy instruction, and a fault on it (an
// address that is unmapped, unreadable or read-only) resumes after it with bytes left over, so the copy fails
// instead of the program. The handler passes every other fault on to the one it replaced (the sanitizers', say);
// it neither allocates nor jumps, so it stays safe inside a signal.
extern "C" char hl40_task_copy[], hl40_task_copy_end[];
struct sigaction g_previous[2];  // SIGSEGV, SIGBUS

void onFault(int signal, siginfo_t* info, void* context)
{
    greg_t& instruction = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP];
    if (instruction == reinterpret_cast<greg_t>(hl40_task_copy)) {
        instruction = reinterpret_cast<greg_t>(hl40_task_copy_end);
        return;
    }
    struct sigaction& previous = g_previous[signal == SIGBUS];
    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(signal, info, context);
    else if (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL)
        previous.sa_handler(signal);
    else
        sigaction(signal, &previous, nullptr);  // the faulting access runs again and takes the default action
}

void catchFaults()
{
    static const bool installed = [] {
        struct sigaction action = {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &g_previous[0]);
        sigaction(SIGBUS, &action, &g_previous[1]);
        return true;
    }();
    (void)installed;
}

// One instance only (its labels are global), outside the sanitizers' sight: the task's bytes are not the
// kernel's objects.
__attribute__((noinline, noclone)) bool guardedCopy(void* to, const void* from, size_t length)
{
    catchFaults();
    asm volatile(".globl hl40_task_copy\n"
                 "hl40_task_copy: rep movsb\n"
                 ".globl hl40_task_copy_end\n"
                 "hl40_task_copy_end:\n"
                 : "+D"(to), "+S"(from), "+c"(length)
                 :
                 : "memory");
    return length == 0;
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

// One mapping, as a line of the memory map shows it: "start-end perms offset major:minor inode [path]".
struct MapLine {
    uint64_t start = 0, end = 0, offset = 0, inode = 0;
    char perms[5] = {};
    char device[16] = {};
};

// The end address of a line, read cheaply: most lines of a program's map lie before the range asked about.
uint64_t mapLineEnd(const char* line)
{
    char* dash = nullptr;
    std::strtoull(line, &dash, 16);
    return dash && *dash == '-' ? std::strtoull(dash + 1, nullptr, 16) : UINT64_MAX;
}

bool parseMapLine(const char* line, MapLine& out)
{
    return std::sscanf(line, "%" SCNx64 "-%" SCNx64 " %4s %" SCNx64 " %15s %" SCNu64, &out.start, &out.end,
                       out.perms, &out.offset, out.device, &out.inode) == 6;
}

// The kernel's binary question about one mapping of a memory map file (the layout of its interface).
struct MappingQuery {
    uint64_t size, flags, address;
    uint64_t start, end, vmaFlags, pageSize, offset, inode;
    uint32_t deviceMajor, deviceMinor, nameSize, buildIdSize;
    uint64_t nameAddress, buildIdAddress;
};
constexpr unsigned long kQueryMapping = _IOWR('f', 17, MappingQuery);
constexpr uint64_t kQueryCoveringOrNext = 0x10;
enum : uint64_t { kMappingReadable = 0x1, kMappingWritable = 0x2, kMappingExecutable = 0x4, kMappingShared = 0x8 };

// This process's memory map file, kept open per thread. A forked child opens its own, since the parent's describes
// the parent, and leaves the inherited one alone: the child may have closed it and reused its number.
int ownMapFile()
{
    struct MapFile {
        pid_t owner = 0;
        int fd = -1;
        ~MapFile()
        {
            if (fd >= 0 && owner == getpid())
                close(fd);
        }
    };
    thread_local MapFile file;
    pid_t self = getpid();
    if (file.owner != self) {
        file.fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        file.owner = self;
    }
    return file.fd;
}

// The process's mappings in address order. Each is asked of the kernel directly, with no text to format or
// parse: a wired frame is described at wiring and again at completion, and the map of a playing program runs to
// hundreds of lines. A kernel without that question gets the map read as text, once per description.
class OwnMappings {
public:
    // The mapping that holds `address`, or else the first one after it; false when there is none.
    bool find(uint64_t address, MapLine& line)
    {
        if (!m_textual) {
            int answer = query(address, line);
            if (answer >= 0)
                return answer > 0;
            m_textual = true;
            m_text = readMemoryMap();
        }
        return scan(address, line);
    }

private:
    // 1 found, 0 none, -1 when the kernel does not answer the question.
    static int query(uint64_t address, MapLine& line)
    {
        MappingQuery question = {};
        question.size = sizeof question;
        question.flags = kQueryCoveringOrNext;
        question.address = address;
        int fd = ownMapFile();
        if (fd < 0 || ioctl(fd, kQueryMapping, &question) != 0)
            return fd >= 0 && errno == ENOENT ? 0 : -1;
        line.start = question.start;
        line.end = question.end;
        line.offset = question.offset;
        line.inode = question.inode;
        std::snprintf(line.perms, sizeof line.perms, "%c%c%c%c", question.vmaFlags & kMappingReadable ? 'r' : '-',
                      question.vmaFlags & kMappingWritable ? 'w' : '-',
                      question.vmaFlags & kMappingExecutable ? 'x' : '-',
                      question.vmaFlags & kMappingShared ? 's' : 'p');
        std::snprintf(line.device, sizeof line.device, "%02x:%02x", question.deviceMajor, question.deviceMinor);
        return 1;
    }

    // The map's lines are in address order and the addresses asked rise, so the scan goes on where it stopped.
    bool scan(uint64_t address, MapLine& line)
    {
        while (m_at < m_text.size()) {
            size_t next = m_text.find('\n', m_at);
            next = next == std::string::npos ? m_text.size() : next + 1;
            const char* text = m_text.c_str() + m_at;
            if (mapLineEnd(text) > address && parseMapLine(text, line) && line.end > address)
                return true;
            m_at = next;
        }
        return false;
    }

    bool m_textual = false;
    std::string m_text;
    size_t m_at = 0;
};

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
    bool copy(void* local, uint64_t address, size_t length, bool toTask)
    {
        if (length == 0)
            return true;
        if (address == 0 || address + length < address)
            return false;
        void* task = reinterpret_cast<void*>(address);
        return toTask ? guardedCopy(task, local, length) : guardedCopy(local, task, length);
    }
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
    OwnMappings mappings;
    std::string description;
    for (uint64_t cursor = address; cursor < end;) {
        MapLine line;
        if (!mappings.find(cursor, line) || line.start > cursor || line.perms[0] != 'r' ||
            (forWrite && line.perms[1] != 'w'))
            return {};
        uint64_t partEnd = std::min(line.end, end);
        // Memory of no file shows offset 0 from wherever its mapping starts now, which moves when a new neighbour
        // merges into the mapping: only a file's offset tells its memory apart.
        const uint64_t offset = line.inode ? line.offset + (cursor - line.start) : 0;
        char part[128];
        std::snprintf(part, sizeof part, "%" PRIx64 "-%" PRIx64 " %s %" PRIx64 " %s %" PRIu64 "\n", cursor, partEnd,
                      line.perms, offset, line.device, line.inode);
        description += part;
        cursor = partEnd;
    }
    return description;
}

std::shared_ptr<TaskMemory> processMemory()
{
    static std::shared_ptr<TaskMemory> memory = std::make_shared<ProcessMemory>();
    return memory;
}

}  // namespace Kernel
