// Forwards one interrupt source's secondary phase to a member function of the video input driver.
#include "InterruptRedirect.h"

#include "VideoInputDriver.h"

namespace com_velnor_kdt_VideoInput {

void InterruptRedirect::setTarget(com_velnor_kdt_VideoInputDriver* owner, Member member)
{
    m_member = member;
    m_owner.store(owner);
}

void InterruptRedirect::handleSecondaryInterrupt(const com_velnor_kdt_DriverHelpers::InterruptDispatcher*)
{
    com_velnor_kdt_VideoInputDriver* owner = m_owner.load();
    if (owner) {
        (owner->*m_member)();
    }
}

}  // namespace com_velnor_kdt_VideoInput
