// One board: its communicator, a chip manager per flash image and the ordered steps of its update.
#pragma once

#include "CCallbackForUI.h"
#include "CChipManager.h"
#include "COperations.h"

#include <memory>
#include <vector>

class CBoardManager {
public:
    // Takes the communicator; `result` is that of reading the serial number.
    CBoardManager(std::unique_ptr<CDriverCommunicator> communicator, CCallbackForUI& callback, int& result);
    virtual ~CBoardManager();

    int InitializeBoard();
    void ProcessUserFlags();
    bool IsAnyUpdateNecessary();
    int UpdateBoard();

    int stepCount() const { return m_stepCount; }

private:
    int _CreateChipManager();
    // The callback learns the box's product name and serial number.
    void _TellProduct();
    int _CreateOperations();

    std::unique_ptr<CDriverCommunicator> m_communicator;
    std::vector<std::unique_ptr<CChipManager>> m_chips;
    std::vector<std::unique_ptr<COperations>> m_operations;
    CCallbackForUI& m_callback;
    int m_stepCount = 0;
    char m_serialNumber[65] = {};
};
