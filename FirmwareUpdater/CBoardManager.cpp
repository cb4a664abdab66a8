/*
 * Plans and runs the firmware update of one box as a sorted list of operations. The constructor
 * reads the serial number, InitializeBoard builds a chip manager for each firmware the
 * communicator counts and turns them into operations, and UpdateBoard executes these.
 * InitializeBoard has to come first: with empty lists IsAnyUpdateNecessary answers false and
 * UpdateBoard returns 0. The callback's verify flag is read while the list is built, so it must be
 * set by then.
 */
#include "CBoardManager.h"

#include "CChipFactory.h"
#include "FirmwareMessages.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaximumRestarts = 3;
constexpr int kExtraVerifyOrder = 255;

}  // namespace

// Compares the operations themselves; sorting the bare pointers would order them by address.
bool g_SortVectorFunction(const COperations* first, const COperations* second)
{
    return *first < *second;
}

CBoardManager::CBoardManager(std::unique_ptr<CDriverCommunicator> communicator, CCallbackForUI& callback,
                             int& result)
    : m_communicator(std::move(communicator))
    , m_callback(callback)
{
    com_velnor_kdt_DriverHelpers::FirmwareUpdateSerialNumberStruct serial = {};
    result = m_communicator->GetProductSerialNumber(serial);
    // The array has 65 zeroed bytes, so copying at most 64 leaves a terminator.
    std::strncpy(m_serialNumber, serial.serialNumber, 64);
    // Known from now on, so that whatever is said about the box before its update (up to date, say) names it.
    if (result >= 0)
        _TellProduct();
}

void CBoardManager::_TellProduct()
{
    m_callback.SetProductName(m_communicator->GetProductName());
    m_callback.SetSerialNumber(m_serialNumber);
}

// The operations and chip managers go before the communicator, whose end restores the write protection.
CBoardManager::~CBoardManager()
{
    m_operations.clear();
    m_chips.clear();
}

int CBoardManager::InitializeBoard()
{
    return _CreateChipManager() == 0 && _CreateOperations() == 0 ? 0 : -6;
}

int CBoardManager::_CreateChipManager()
{
    uint32_t count = 0;
    if (m_communicator->GetNumberOfFirmware(count) != KERN_SUCCESS) {
        m_callback.DisplayMessage(kMessageErrorCannotGetInformation, kMessageError);
        return -1;
    }
    for (uint32_t index = 0; index < count; ++index) {
        CChipManager::Information information = {};
        uint64_t flashSize = 0;
        if (m_communicator->GetFirmwareInformation(index, flashSize, information) != KERN_SUCCESS) {
            m_callback.DisplayMessage(kMessageErrorCannotGetInformation, kMessageError);
            return -1;
        }
        auto chip = CChipFactory::GetChipManagerFor(m_callback, *m_communicator, information, flashSize);
        if (!chip)
            return -1;
        m_chips.push_back(std::move(chip));
    }
    return 0;
}

int CBoardManager::_CreateOperations()
{
    std::vector<COperations*> sorted;
    for (auto& chip : m_chips) {
        CChipManager& c = *chip;
        // An order of -1 leaves that step out for this chip. An erase adds its passes to the step
        // count, the others one each: all four with two passes add 5.
        if (c.m_eraseOrder != -1) {
            sorted.push_back(new COperationErase(c, c.m_eraseOrder));
            m_stepCount += c.m_erasePasses;
        }
        if (c.m_programOrder != -1) {
            sorted.push_back(new COperationProgram(c, c.m_programOrder));
            ++m_stepCount;
        }
        if (c.m_completeOrder != -1) {
            sorted.push_back(new COperationComplete(c, c.m_completeOrder));
            ++m_stepCount;
        }
        if (c.m_verifyOrder != -1) {
            sorted.push_back(new COperationVerify(c, c.m_verifyOrder));
            ++m_stepCount;
        }
    }
    // Sorts the steps of all chips together, so those of different chips may interleave. The loop
    // below hands the raw pointers to m_operations, which owns them from then on.
    std::sort(sorted.begin(), sorted.end(), g_SortVectorFunction);
    for (COperations* operation : sorted)
        m_operations.emplace_back(operation);
    // Added after the sort, so these run last, one per chip, even for a chip whose verify order is
    // -1.
    if (m_callback.m_flags & kUserFlagVerify) {
        for (auto& chip : m_chips) {
            m_operations.push_back(std::make_unique<COperationVerify>(*chip, kExtraVerifyOrder));
            ++m_stepCount;
        }
    }
    return 0;
}

void CBoardManager::ProcessUserFlags()
{
    for (auto& chip : m_chips)
        chip->ProcessUserFlags();
}

bool CBoardManager::IsAnyUpdateNecessary()
{
    // Forcing needs something to update: without a chip manager the answer stays false.
    if (!m_chips.empty() && m_callback.m_force)
        return true;
    return std::any_of(m_chips.begin(), m_chips.end(), [](auto& chip) { return chip->IsUpdateNeeded(); });
}

int CBoardManager::UpdateBoard()
{
    m_callback.SetStepCount(m_stepCount);
    m_callback.SetCurrentStep(0);
    _TellProduct();
    int restarts = 0;
    for (;;) {
        // The list size stands for "nothing failed".
        size_t failed = m_operations.size();
        int result = 0;
        for (size_t i = 0; i < m_operations.size(); ++i) {
            result = m_operations[i]->Execute();
            if (result != 0) {
                failed = i;
                break;
            }
            m_callback.IncrementStep();
        }
        if (failed == m_operations.size())
            return 0;
        // A restart runs the whole list again from the first operation, not just the failed one.
        // Three restarts allow at most four runs, then the last failure's result is returned.
        if (m_operations[failed]->Restart() && restarts < kMaximumRestarts) {
            ++restarts;
            m_callback.SetCurrentStep(0);
            continue;
        }
        if (result == -7)
            m_callback.DisplayMessage(kMessageErrorVerify, kMessageError);
        return result;
    }
}
