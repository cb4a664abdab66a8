/*
 * Runs the whole update: it takes the lock, opens the devices it can use, applies the user's flags
 * to their boards and updates them one after another. RunFirmwareUpdate sets the order, and
 * finding the boards must come first, since the other manager methods only walk the list it fills.
 * A bare `{}` returned from the run means Failed, the default of the result struct.
 */
#include "COverallManager.h"

#include "FirmwareMessages.h"
#include "VlnDeviceFinder.h"

#include <algorithm>
#include <cstdio>
#include <string>

COverallManager::COverallManager(CCallbackForUI& callback)
    : m_callback(callback)
{
}

int COverallManager::FindVelnorVideoFPGAs()
{
    VlnDeviceFindAll finder(g_firmwareUpdatesDeviceName);
    for (SInt32 i = 0; i < finder.getNumberOfDevices(); ++i) {
        VlnDeviceInfo device = *finder.getDeviceInfo(i);
        int result = 0;
        auto communicator = std::make_unique<CDriverCommunicator>(device, result);
        // The constructors report failure through `result`; a negative value skips this device
        // only, and the search goes on with the next.
        if (result < 0)
            continue;
        auto board = std::make_unique<CBoardManager>(std::move(communicator), m_callback, result);
        if (result < 0)
            continue;
        if (board->InitializeBoard() == 0)
            m_boards.push_back(std::move(board));
    }
    if (m_boards.empty() && m_callback.m_flags != kUserFlagSetup)
        m_callback.DisplayMessage(kMessageNoDeviceFound, kMessageError);
    return int(m_boards.size());
}

void COverallManager::ProcessUserFlags()
{
    for (auto& board : m_boards)
        board->ProcessUserFlags();
}

bool COverallManager::IsAnyUpdateNecessary()
{
    if (m_boards.empty())
        return false;
    // Tested after the empty list, so that forcing an update with no board present still answers
    // false.
    if (m_callback.m_force)
        return true;
    return std::any_of(m_boards.begin(), m_boards.end(), [](auto& board) { return board->IsAnyUpdateNecessary(); });
}

int COverallManager::UpdateAllDevices()
{
    // Skipped boards count too: with three boards and the second up to date, the callback is told
    // of devices 0, 1 and 2 out of 3.
    m_callback.SetDeviceCount(int(m_boards.size()));
    for (size_t i = 0; i < m_boards.size(); ++i) {
        m_callback.SetCurrentDevice(int(i));
        if (!m_callback.m_force && !m_boards[i]->IsAnyUpdateNecessary())
            continue;
        // The first failure ends the run, and the boards after it are left as they were.
        if (int result = m_boards[i]->UpdateBoard())
            return result;
    }
    return 0;
}

UpdateRunResult RunFirmwareUpdate(CCallbackForUI& callback, CKvExclusiveMutex& mutex)
{
    // Handled before Take, so that cleaning does not depend on getting the lock.
    if (callback.m_flags == kUserFlagsClean) {
        std::string error;
        if (!mutex.Unlink(error)) {
            std::fprintf(stderr, "hl40-firmware-updater: %s\n", error.c_str());
            return {};
        }
        return {UpdateOutcome::Cleaned, false};
    }
    if (!mutex.Take()) {
        uid_t owner = 0;
        if (mutex.IsAnotherUsers(owner))
            std::fprintf(stderr, "hl40-firmware-updater: the semaphore %s belongs to user %u; only that user or the "
                         "administrator can remove it (-clean)\n", mutex.Name().c_str(), unsigned(owner));
        if (callback.m_flags != kUserFlagSetup)
            callback.DisplayMessage(kMessageErrorMultipleInstances, kMessageError);
        return {};
    }
    callback.ValidateUserFlags();
    // The boards' communicators restore the flash protection when the manager goes, before the question.
    int updateResult = 0;
    {
        COverallManager manager(callback);
        if (manager.FindVelnorVideoFPGAs() == 0)
            return {};
        manager.ProcessUserFlags();
        if (!manager.IsAnyUpdateNecessary()) {
            if (!(callback.m_flags & kUserFlagSetup))
                callback.DisplayMessage(kMessageNoUpdateNeeded, kMessageInformation);
            return {UpdateOutcome::NothingToDo, false};
        }
        updateResult = manager.UpdateAllDevices();
    }
    // Tested outside the block, so that the manager is gone after a failure as well; the reboot
    // question is asked only after a success.
    if (updateResult != 0)
        return {};
    return {UpdateOutcome::Updated, callback.AskForReboot()};
}
