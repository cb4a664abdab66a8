// One exclusive-access token of the board (video or audio): a single owner word changed by compare-and-swap.
#include "ExclusiveAccess.h"

namespace com_velnor_kdt_Quarnheim {

ExclusiveAccess::ExclusiveAccess() : m_owner(nullptr) {}

ExclusiveAccess::~ExclusiveAccess() = default;

// A null owner would "take" a free token and leave it free, telling its caller it holds what nobody holds.
bool ExclusiveAccess::take(const void* owner)
{
    const void* free = nullptr;
    return owner != nullptr && m_owner.compare_exchange_strong(free, owner);
}

// A null owner would "release" a free token with success.
bool ExclusiveAccess::release(const void* owner)
{
    const void* holder = owner;
    return owner != nullptr && m_owner.compare_exchange_strong(holder, nullptr);
}

}  // namespace com_velnor_kdt_Quarnheim
