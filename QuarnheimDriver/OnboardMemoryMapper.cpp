// Word access to board memory for a driver outside the package, through the 8 MB window of the board's second
// memory range that register 87 places.
#include "OnboardMemoryMapper.h"

#include <IOKit/IOLib.h>

#include "RegisterField.h"

using namespace com_velnor_kdt_ChipLibrary;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr DravoRegisterEnum kMemoryWindow = kDravoRegister87;
constexpr UInt32 kWindowIndexMask = 0xF;
constexpr UInt32 kWindowBusy = 1u << 31;
constexpr uint32_t kWindowShift = 23;
constexpr uint32_t kWindowBaseMask = 0xFF800000;
constexpr uint32_t kUnreadable = 0xFFFFFFFF;

}  // namespace

OnboardMemoryMapper::OnboardMemoryMapper() : m_dravo(nullptr), m_map(nullptr), m_window(nullptr), m_windowBase(0) {}

OnboardMemoryMapper::~OnboardMemoryMapper()
{
    OSSafeReleaseNULL(m_map);
}

bool OnboardMemoryMapper::init(Dravo* dravo, IOPCIDevice* device)
{
    m_dravo = dravo;
    m_map = device ? device->mapDeviceMemoryWithRegister(kIOPCIConfigBaseAddress1) : nullptr;
    if (!m_map) {
        IOLog("com_velnor_kdt_HL40Driver: Cannot map onboard memory.\n");
        return false;
    }
    m_window = reinterpret_cast<volatile uint8_t*>(m_map->getVirtualAddress());
    UInt32 placement = 0;
    m_dravo->read(kMemoryWindow, &placement);
    m_windowBase = (placement & kWindowIndexMask) << kWindowShift;
    return true;
}

void OnboardMemoryMapper::makeVisible(uint32_t address)
{
    if (address - m_windowBase < kWindowSize) {
        return;
    }
    m_windowBase = address & kWindowBaseMask;
    modifyRegister(m_dravo, kMemoryWindow, ~kWindowIndexMask, (m_windowBase >> kWindowShift) & kWindowIndexMask);
}

// Bounded: a box gone from the bus reads all ones, and a window that never settles must not hang the caller.
bool OnboardMemoryMapper::waitUntilReady()
{
    for (int poll = 0; poll < kBusyPolls; ++poll) {
        UInt32 placement = 0;
        if (!m_dravo->read(kMemoryWindow, &placement)) {
            break;
        }
        if (!(placement & kWindowBusy)) {
            return true;
        }
        IODelay(1);
    }
    IOLog("OnboardMemoryMapper: the onboard memory window is not ready.\n");
    return false;
}

volatile uint32_t* OnboardMemoryMapper::word(uint32_t address)
{
    makeVisible(address);
    if (!waitUntilReady()) {
        return nullptr;
    }
    const uint32_t offset = (address - m_windowBase) & ~3u;
    return reinterpret_cast<volatile uint32_t*>(m_window + offset);
}

uint32_t OnboardMemoryMapper::readFromOnBoardMem(uint32_t address)
{
    volatile uint32_t* target = word(address);
    return target ? *target : kUnreadable;
}

void OnboardMemoryMapper::writeToOnBoardMem(uint32_t address, uint32_t value)
{
    if (volatile uint32_t* target = word(address)) {
        *target = value;
    }
}

void OnboardMemoryMapper::readFromOnBoardMem(uint32_t address, void* buffer, uint32_t size)
{
    auto* words = static_cast<uint32_t*>(buffer);
    for (uint32_t i = 0; i < size / 4; ++i) {
        words[i] = readFromOnBoardMem(address + 4 * i);
    }
}

void OnboardMemoryMapper::writeToOnBoardMem(uint32_t address, void* buffer, uint32_t size)
{
    const auto* words = static_cast<const uint32_t*>(buffer);
    for (uint32_t i = 0; i < size / 4; ++i) {
        writeToOnBoardMem(address + 4 * i, words[i]);
    }
}

// Whole words first; the bytes of a last partial word are merged into what the board holds, so nothing past
// `size` changes.
void OnboardMemoryMapper::resetOnBoardMem(uint32_t address, uint32_t value, uint32_t size)
{
    const uint32_t words = size / 4;
    for (uint32_t i = 0; i < words; ++i) {
        writeToOnBoardMem(address + 4 * i, value);
    }
    const uint32_t rest = size % 4;
    if (rest == 0) {
        return;
    }
    const uint32_t tail = address + 4 * words;
    const uint32_t mask = (1u << (8 * rest)) - 1;
    writeToOnBoardMem(tail, (readFromOnBoardMem(tail) & ~mask) | (value & mask));
}

}  // namespace com_velnor_kdt_Quarnheim
