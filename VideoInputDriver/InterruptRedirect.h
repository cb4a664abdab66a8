// Forwards one interrupt source's secondary phase to a member function of the video input driver.
#pragma once

#include <DriverHelpers/InterruptHandler.h>

#include <atomic>

class com_velnor_kdt_VideoInputDriver;

namespace com_velnor_kdt_VideoInput {

class InterruptRedirect : public com_velnor_kdt_DriverHelpers::InterruptHandler {
public:
    using Member = void (com_velnor_kdt_VideoInputDriver::*)();

    void setTarget(com_velnor_kdt_VideoInputDriver* owner, Member member);
    // Cleared before the handler is unregistered, so a late interrupt, served on the work loop while the driver
    // stops, does nothing.
    void clearOwner() { m_owner.store(nullptr); }
    void handleSecondaryInterrupt(const com_velnor_kdt_DriverHelpers::InterruptDispatcher* source) override;

private:
    std::atomic<com_velnor_kdt_VideoInputDriver*> m_owner{nullptr};
    Member m_member = nullptr;
};

}  // namespace com_velnor_kdt_VideoInput
