// Every usable board of the computer, and the whole update run.
#pragma once

#include "CBoardManager.h"
#include "CCallbackForUI.h"
#include "CKvExclusiveMutex.h"

#include <memory>
#include <vector>

class COverallManager {
public:
    explicit COverallManager(CCallbackForUI& callback);
    virtual ~COverallManager() = default;

    int FindVelnorVideoFPGAs();
    void ProcessUserFlags();
    bool IsAnyUpdateNecessary();
    int UpdateAllDevices();

private:
    CCallbackForUI& m_callback;
    std::vector<std::unique_ptr<CBoardManager>> m_boards;
};

// What the run ended in, for the process's exit status.
enum class UpdateOutcome {
    Updated,        // then `shutDown` is asked for when the user chose it
    NothingToDo,
    Cleaned,
    Failed,
};

struct UpdateRunResult {
    UpdateOutcome outcome = UpdateOutcome::Failed;
    bool shutDown = false;
};

// The run sequence, on the worker thread, once the command line was read into the callback's flags.
UpdateRunResult RunFirmwareUpdate(CCallbackForUI& callback, CKvExclusiveMutex& mutex);
