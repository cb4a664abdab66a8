// One exclusive-access token of the board (video or audio): a single owner word changed by compare-and-swap.
#pragma once

#include <atomic>

#include <DriverHelpers/ExclusiveAccessInterface.h>

namespace com_velnor_kdt_Quarnheim {

// Lock-free and safe from any thread. The token does not count: a holder that takes again is refused.
class ExclusiveAccess : public com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface {
public:
    ExclusiveAccess();
    ~ExclusiveAccess() override;
    ExclusiveAccess(const ExclusiveAccess&) = delete;
    ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;

    // Null is no owner: it can neither take nor release the token.
    bool take(const void* owner) override;
    bool release(const void* owner) override;

private:
    // Null while free.
    std::atomic<const void*> m_owner;
};

}  // namespace com_velnor_kdt_Quarnheim
