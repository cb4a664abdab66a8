// Board memory on a memfd, and the BAR1 window remapped over it when register 87 moves it.
#include "BoardMemory.h"

#include "Log.h"

#include "Machine/Clock.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace Emulator {

namespace {

constexpr uint32_t kWindowBusy = 1u << 31;

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

BoardMemory::BoardMemory(size_t bytes, RegisterBlock& registers, const Log& log)
    : m_registers(registers), m_log(log), m_size(bytes)
{
    m_fd = memfd_create("hl40-board-memory", MFD_CLOEXEC);
    if (m_fd < 0)
        fail("memfd_create");
    if (ftruncate(m_fd, off_t(bytes)) != 0)
        fail("ftruncate of board memory");
    // On the real clock the memory is there from the start, as the board's is: a page first touched by an engine
    // in the middle of a play would cost its fault (dear in a virtual machine, dearer on a busy one) while the
    // engine holds the box, and the box's vertical syncs would come late.
    const int populate = Machine::Clock::get().isVirtual() ? 0 : MAP_POPULATE;
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | populate, m_fd, 0);
    if (data == MAP_FAILED)
        fail("mmap of board memory");
    m_data = static_cast<uint8_t*>(data);
    m_window = mmap(nullptr, kWindowSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_window == MAP_FAILED)
        fail("mmap of the BAR1 window");
    registers.addHandler(Reg::MemoryWindow, this);
    mapWindow();
}

BoardMemory::~BoardMemory()
{
    munmap(m_window, kWindowSize);
    munmap(m_data, m_size);
    close(m_fd);
}

void BoardMemory::settle(const MemoryLines& lines, bool writing)
{
    if (m_late)
        m_late->settle(lines, writing);
}

void BoardMemory::reset()
{
    m_index = 0;
    m_moving = false;
    mapWindow();
}

void BoardMemory::setRemoved(bool removed)
{
    m_removed = removed;
    mapWindow();
}

// Memory that nothing answers for reads all ones; what is written there is lost at the next remap.
void BoardMemory::mapFloatingWindow()
{
    if (mmap(m_window, kWindowSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED)
        fail("mmap of the BAR1 window");
    memset(m_window, 0xFF, kWindowSize);
}

void BoardMemory::mapWindow()
{
    size_t base = size_t(m_index) * kWindowSize;
    if (m_removed || base + kWindowSize > m_size) {
        mapFloatingWindow();
        return;
    }
    if (mmap(m_window, kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m_fd, off_t(base)) ==
        MAP_FAILED)
        fail("mmap of the BAR1 window");
}

uint32_t BoardMemory::readRegister(int reg, uint32_t stored)
{
    const bool busy = m_stuckBusy || m_moving;
    m_moving = false;
    return busy ? stored | kWindowBusy : stored & ~kWindowBusy;
}

void BoardMemory::registerWritten(int reg, uint32_t value)
{
    unsigned index = value & 0xF;
    if (index == m_index)
        return;
    m_index = index;
    m_moving = true;
    if (size_t(index) * kWindowSize >= m_size)
        m_log.line("memory window %u lies beyond the %zu MB of board memory: it reads all ones", index,
                   m_size >> 20);
    mapWindow();
}

}  // namespace Emulator
