// Whether a video read engine is free for the outputs or reserved by the codec.
#pragma once

#include <atomic>

#include <libkern/c++/OSObject.h>

#include <DriverHelpers/VideoReadDMAInterface.h>

// Changed only on the board's work loop; the video nubs read it from any thread.
class com_velnor_kdt_HL40VideoReadDMAReservation : public OSObject {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40VideoReadDMAReservation)

public:
    using OSObject::init;
    virtual bool init(com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* engine);
    // The engine, or null when it was already reserved.
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* reserve();
    void unreserve();
    // The engine while free, null while reserved.
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getPtr() const;

protected:
    void free() override;

private:
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* m_engine;
    std::atomic<bool> m_reserved;
};
