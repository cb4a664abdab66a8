// Small drivers and nubs for the kernel tests: they record what the kernel does to them.
#pragma once

#include <IOKit/IOService.h>
#include <IOKit/IOWorkLoop.h>

#include <mutex>
#include <string>
#include <vector>

// What happened, in order: "start <name>", "stop <name>", "probe <name>", "willTerminate <name>", ...
class TestJournal {
public:
    static void add(const std::string& entry);
    static std::vector<std::string> entries();
    static void clear();
};

// A nub with two interrupt lines (edge, then message-signalled).
class TestNub : public IOService {
    OSDeclareDefaultStructors(TestNub);

public:
    bool init(OSDictionary* dictionary = nullptr) override;
};

class TestSubNub : public TestNub {
    OSDeclareDefaultStructors(TestSubNub);
};

// A nub made, attached to `provider`, started and registered, as a driver publishes one; the registry keeps it.
template <class Nub = TestNub>
Nub* publishNub(IOService* provider, const char* name)
{
    Nub* nub = new Nub;
    nub->init();
    nub->setName(name);
    nub->attach(provider);
    nub->start(provider);
    nub->registerService();
    nub->release();
    return nub;
}

// The nub that the personality registered at load time matches.
class TestRegistrarNub : public TestNub {
    OSDeclareDefaultStructors(TestRegistrarNub);
};

// Behaves as its personality says: "TestName" names it in the journal; "TestProbeAdjust" (number, added to
// the score), "TestDeclineProbe" and "TestFailStart" (booleans) steer probe and start; "TestLeaveNub" makes a
// failing start leave a nub behind; "TestPower" registers two power states; "TestAckLater" answers power
// changes with a time it then never acknowledges.
class TestDriver : public IOService {
    OSDeclareDefaultStructors(TestDriver);

public:
    IOService* probe(IOService* provider, SInt32* score) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    bool willTerminate(IOService* provider, IOOptionBits options) override;
    void systemWillShutdown(IOOptionBits specifier) override;
    IOReturn setPowerState(unsigned long state, IOService* device) override;
    std::string name() const;

private:
    bool flag(const char* key) const;
};

class TestDerivedDriver : public TestDriver {
    OSDeclareDefaultStructors(TestDerivedDriver);
};

// A driver with a work loop of its own, which its clients find through getWorkLoop.
class TestLoopDriver : public TestDriver {
    OSDeclareDefaultStructors(TestLoopDriver);

public:
    bool start(IOService* provider) override;
    IOWorkLoop* getWorkLoop() const override { return m_loop; }

protected:
    void free() override;

private:
    IOWorkLoop* m_loop;
};
