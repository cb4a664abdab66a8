// Forwards one interrupt source's secondary phase to a member function of the video input driver.
#include "InterruptRedirect.h"

#include "VideoInputDriver.h"

namespace com_velnor_kdt_VideoInput {

void InterruptRedirect::setTarget(com_velnor_kdt_VideoInputDriver* owner, Member member)
{
    m_owner = owner;
    m_member = member;
}

void InterruptRedirect::handleSecondaryInterrupt(const com_velnor_kdt_DriverHelpers::InterruptDispatcher*)
{
    com_velnor_kdt_VideoInputDriver* owner = m_owner;
    if (owner) {
        (owner->*m_member)();
    }
}

}  // namespace com_velnor_kdt_VideoInput
