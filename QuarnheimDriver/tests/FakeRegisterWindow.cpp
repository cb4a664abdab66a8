// A BAR0 window whose registers read what a test puts there and record what the driver writes.
#include "FakeRegisterWindow.h"

#include <sys/mman.h>

#include <ChipLibrary/DravoRegisters.h>

using com_velnor_kdt_ChipLibrary::g_dravoRegisterOffsetArray;
using com_velnor_kdt_ChipLibrary::kDravoRegisterCount;

namespace QuarnheimTest {

namespace {

// Reserves an address range with no access rights and registers it with Machine::DeviceWindows, so
// register accesses are answered by read32 and write32. Values sit in a map keyed by byte offset;
// writes are also logged in order under the register number found in the offset table, or -1 for
// an offset it lacks. One mutex guards both.
int registerAt(uint64_t offset)
{
    for (int reg = 0; reg < kDravoRegisterCount; ++reg) {
        if (g_dravoRegisterOffsetArray[reg] == offset) {
            return reg;
        }
    }
    return -1;
}

}  // namespace

FakeRegisterWindow::FakeRegisterWindow()
{
    m_base = mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Machine::DeviceWindows::add(m_base, kSize, this);
}

FakeRegisterWindow::~FakeRegisterWindow()
{
    // Unregistered first, so the window table never names a range that munmap has already given
    // back.
    Machine::DeviceWindows::remove(m_base);
    munmap(m_base, kSize);
}

uint32_t FakeRegisterWindow::read32(uint64_t offset)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_words.find(offset);
    return found == m_words.end() ? 0 : found->second;
}

void FakeRegisterWindow::write32(uint64_t offset, uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_words[offset] = value;
    m_writes.emplace_back(registerAt(offset), value);
}

void FakeRegisterWindow::setRegister(int reg, uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Goes around m_writes, so values a test sets up never show up as writes of the driver.
    m_words[g_dravoRegisterOffsetArray[reg]] = value;
}

std::vector<std::pair<int, uint32_t>> FakeRegisterWindow::takeWrites()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(m_writes, {});
}

std::vector<uint32_t> FakeRegisterWindow::valuesOf(const std::vector<std::pair<int, uint32_t>>& writes, int reg)
{
    std::vector<uint32_t> values;
    for (const auto& [written, value] : writes) {
        if (written == reg) {
            values.push_back(value);
        }
    }
    return values;
}

}  // namespace QuarnheimTest
