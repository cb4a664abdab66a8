// Callback that a consumer registers on an interrupt dispatcher: one call per interrupt phase.
#pragma once

namespace com_velnor_kdt_DriverHelpers {

class InterruptDispatcher;

enum InterruptTypeEnum : int {
    kInterruptTypePrimary = 0,
    kInterruptTypeSecondary = 1,  // registration treats every non-zero value as secondary
};

class InterruptHandler {
public:
    virtual ~InterruptHandler() = default;
    // Runs in the interrupt filter: must not block or allocate.
    virtual void handlePrimaryInterrupt(const InterruptDispatcher* source) {}
    // Runs on the board's work loop.
    virtual void handleSecondaryInterrupt(const InterruptDispatcher* source) {}
};

}  // namespace com_velnor_kdt_DriverHelpers
