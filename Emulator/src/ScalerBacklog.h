// The scaler's finished passes whose pixels are not in board memory yet. While the host reaches board memory only
// through the engines, a pass's pixels matter only once something reads them: a pass is written when an engine (or
// a later pass) comes to the bytes it reads or writes, and dropped when a later pass overwrites all it wrote before
// anything read it. So a down-converted output that nothing records or reads back costs no conversion.
#pragma once

#include "BoardMemory.h"
#include "ScalerPass.h"

#include <vector>

namespace Emulator {

class Log;

class ScalerBacklog : public LateWrites {
public:
    ScalerBacklog(BoardMemory& memory, const Log& log);
    ~ScalerBacklog() override;
    ScalerBacklog(const ScalerBacklog&) = delete;
    ScalerBacklog& operator=(const ScalerBacklog&) = delete;

    // A request that passed its check finished: its pixels are due in board memory from now on.
    void finish(const ScalerRequest& request);
    // Writes every pass due and every later one at its time: the host is given board memory to reach directly.
    void stopDeferring();
    // Writes every pass due.
    void settleAll();

    void settle(const MemoryLines& lines, bool writing) override;

private:
    void write(const ScalerRequest& request);
    void writeAround(const ScalerRequest& fill, const MemoryLines& overwritten);

    BoardMemory& m_memory;
    const Log& m_log;
    // No two of them touch the same bytes (but for reading both), so the order they are written in does not matter.
    std::vector<ScalerRequest> m_due;
    bool m_deferring = true;
};

}  // namespace Emulator
