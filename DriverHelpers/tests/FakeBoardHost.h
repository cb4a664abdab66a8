// What the fake boards of the driver tests share: the kernel booted on virtual time, the board service that
// provides the nubs with the one work loop they use, and the count of kernel objects left at shutdown.
#pragma once

#include <IOKit/IOService.h>

#include <DriverHelpers/ExclusiveAccessInterface.h>

#include <atomic>
#include <cstddef>
#include <vector>

class IOCommandGate;

class FakeBoardService : public IOService {
    OSDeclareDefaultStructors(FakeBoardService)

public:
    bool start(IOService* provider) override;
    IOWorkLoop* getWorkLoop() const override { return m_loop; }

protected:
    void free() override;

private:
    IOWorkLoop* m_loop;
};

// A token as the board's exclusive-access objects keep it.
class FakeExclusiveAccess : public com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface {
public:
    bool take(const void* owner) override
    {
        const void* none = nullptr;
        return m_owner.compare_exchange_strong(none, owner);
    }
    bool release(const void* owner) override { return m_owner.compare_exchange_strong(owner, nullptr); }
    bool held() const { return m_owner.load() != nullptr; }

private:
    std::atomic<const void*> m_owner{nullptr};
};

namespace FakeBoardHost {

// Boots the kernel on virtual time; the count of kernel objects alive before the test's own.
size_t boot(bool autoAdvance);
// A board service attached to the kernel's resources and started.
FakeBoardService* startBoard();
// Attaches and starts a nub on the board with the registry keys every box carries ("fake" unless given).
void publishNub(FakeBoardService* board, IOService* nub, const char* productName = "fake");
void setKey(IOService* service, const char* key, const char* value);
// Shuts the kernel down and releases the services; the count of kernel objects made since boot still alive.
int shutdown(const std::vector<IOService*>& services, size_t objectsAtBoot);

// A function driver's fake board from boot to shutdown: the board service with a command gate on its work loop,
// for the board's timed work, and the nub published on it.
class BoardRun {
public:
    void begin(bool autoAdvance);
    // Publishes the nub and waits until the kernel is quiet.
    void publish(IOService* nub, const char* productName = "fake");
    // The count of kernel objects made since boot still alive.
    int end();
    IOCommandGate* gate() const { return m_gate; }
    IOService* nub() const { return m_services.back(); }

private:
    size_t m_objectsAtBoot = 0;
    std::vector<IOService*> m_services;
    FakeBoardService* m_board = nullptr;
    IOCommandGate* m_gate = nullptr;
};

}  // namespace FakeBoardHost
