// The steps of a board's update, each calling one chip-manager operation, ordered by key.
#pragma once

#include "CChipManager.h"

class COperations {
public:
    COperations(CChipManager& chip, int order)
        : m_chip(chip)
        , m_order(order)
    {
    }
    virtual ~COperations() = default;

    virtual int Execute() = 0;
    // Whether a failure of this step starts the board's list again.
    virtual bool Restart() const { return false; }

    bool operator<(const COperations& other) const { return m_order < other.m_order; }
    int order() const { return m_order; }

protected:
    CChipManager& m_chip;
    int m_order;
};

class COperationErase : public COperations {
public:
    using COperations::COperations;
    int Execute() override { return m_chip.Erase(); }
};

class COperationProgram : public COperations {
public:
    using COperations::COperations;
    int Execute() override { return m_chip.Write(); }
};

class COperationComplete : public COperations {
public:
    using COperations::COperations;
    int Execute() override { return m_chip.CompleteUpdate(); }
};

class COperationVerify : public COperations {
public:
    using COperations::COperations;
    int Execute() override { return m_chip.Verify(); }
    bool Restart() const override { return true; }
};

bool g_SortVectorFunction(const COperations* first, const COperations* second);
