// The kernel side of the user-space IOKit tests, behind a plain interface so that the tests themselves see only
// what a program sees: a booted kernel on the virtual clock and small test services with a user client.
#pragma once

#include <cstdint>
#include <string>

namespace TestMachine {

// Selectors of the test user client.
enum Selector : uint32_t {
    kAdd = 0,       // two scalars in, their sum out
    kReverse16 = 1, // a 16-byte structure in, the same bytes reversed out
    kCopy = 2,      // a structure of any size in, the same bytes out (any size; kIOReturnNoSpace when too small)
    kHold = 3,      // scalars (address, length): the kernel keeps a prepared descriptor of that client range
    kWaitAtGate = 4,  // sleeps until kOpenGate lets it through (at most 10 s: kIOReturnTimeout)
    kOpenGate = 5,    // lets the callers waiting at the gate through; one scalar out: how many did
    kSelectorCount = 6,
};
// Connection types: kPlain for anyone, kAdministrator only for a task with administrator privilege.
enum ConnectionType : uint32_t { kPlain = 0, kAdministrator = 1 };
// The memory type that the test user client shares, and its size.
constexpr uint32_t kSharedMemoryType = 0;
constexpr uint64_t kSharedMemorySize = 8192;

// Boots the kernel on the virtual clock (auto-advance on); shutdown ends it and says how many kernel objects
// made since boot are still alive.
void boot();
int shutdown();

// A registered test service under IOResources: class IOKitLibTestService, or its subclass
// IOKitLibTestSubService. Its properties: "TestString" "hello", "TestNumber" 42 (32 bits), "TestUnsigned32"
// 0xFFFFFFFF (32 bits), "TestData" 01 02 03, "TestTrue" true, "TestDictionary" {"inner": "x", "count": 7},
// "TestArray" ["a", 1].
void publish(const std::string& name, bool subclass = false);
void terminate(const std::string& name);
// messageClients on the service: its interested parties get `type` with `argument` (by value).
void message(const std::string& name, uint32_t type, uint64_t argument);

struct Counts {
    int methodsRun = 0;  // method bodies that ran
    int clientCloses = 0;
    int clientDeaths = 0;
};
Counts counts(const std::string& name);
// The kernel's view of the service's shared memory (what IOConnectMapMemory maps).
uint8_t* sharedBytes(const std::string& name);
// Reads through the descriptor that kHold keeps: the bytes read (0 once the client task is gone).
uint64_t readHeld(const std::string& name, void* destination, uint64_t length);

}  // namespace TestMachine
