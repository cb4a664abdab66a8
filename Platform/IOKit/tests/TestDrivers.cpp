// Small drivers and nubs for the kernel tests, linked as a kernel extension.
#include "TestDrivers.h"

#include <IOKit/IOCatalogue.h>

// Provides drivers that act on the properties of the personality that matched them and record the
// kernel's calls. The macros register the classes with the runtime, so that a personality can name
// a driver class as a string. Probe, start, stop, termination, shutdown and power calls add a line
// to the shared journal, which the tests read and clear. TestDriver holds the behaviour; the
// derived classes change what it matches or which work loop it offers.
OSDefineMetaClassAndStructors(TestNub, IOService)
OSDefineMetaClassAndStructors(TestSubNub, TestNub)
OSDefineMetaClassAndStructors(TestRegistrarNub, TestNub)
OSDefineMetaClassAndStructors(TestDriver, IOService)
OSDefineMetaClassAndStructors(TestDerivedDriver, TestDriver)
OSDefineMetaClassAndStructors(TestLoopDriver, TestDriver)

namespace {

// Guards g_journal, because drivers may add entries on kernel threads while a test reads or clears
// it.
std::mutex g_journalLock;
std::vector<std::string> g_journal;

IOPersonalityRegistrar gRegistrarPersonality([] {
    OSDictionary* personality = IOPersonalityCreate("TestDriver", "TestRegistrarNub", 1);
    OSString* name = OSString::withCString("registered at load");
    personality->setObject("TestName", name);
    name->release();
    return personality;
});

}  // namespace

void TestJournal::add(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(g_journalLock);
    g_journal.push_back(entry);
}

std::vector<std::string> TestJournal::entries()
{
    std::lock_guard<std::mutex> guard(g_journalLock);
    // Returns a copy made under the lock, so a caller can walk it while drivers keep adding.
    return g_journal;
}

void TestJournal::clear()
{
    std::lock_guard<std::mutex> guard(g_journalLock);
    g_journal.clear();
}

bool TestNub::init(OSDictionary* dictionary)
{
    static const int types[] = {kIOInterruptTypeEdge, kIOInterruptTypePCIMessaged};
    // The lines are set only after the base init succeeded, and a failure to set them fails the
    // nub's init.
    return IOService::init(dictionary) && setInterruptLines(types, 2) == kIOReturnSuccess;
}

std::string TestDriver::name() const
{
    OSString* name = OSDynamicCast(OSString, getProperty("TestName"));
    return name ? name->getCStringNoCopy() : getName();
}

bool TestDriver::flag(const char* key) const
{
    // True is a single shared object, so comparing pointers is enough; a missing key gives null
    // and therefore false.
    return getProperty(key) == kOSBooleanTrue;
}

IOService* TestDriver::probe(IOService* provider, SInt32* score)
{
    // Recorded before the decision, so a declined probe still appears in the journal.
    TestJournal::add("probe " + name());
    if (flag("TestDeclineProbe"))
        return nullptr;
    // The cast restores the sign of a wrapped number, so an adjustment can lower the score.
    if (OSNumber* adjust = OSDynamicCast(OSNumber, getProperty("TestProbeAdjust")))
        *score += SInt32(adjust->unsigned32BitValue());
    return IOService::probe(provider, score);
}

bool TestDriver::start(IOService* provider)
{
    if (!IOService::start(provider))
        return false;
    TestJournal::add("start " + name());
    if (flag("TestFailStart")) {
        // The nub is attached to this driver before the start fails, which gives the kernel a
        // leftover client to clean up.
        if (flag("TestLeaveNub"))
            publishNub(this, "left behind");
        return false;
    }
    if (flag("TestPower")) {
        // Static, so the table outlives this call. The index is the state's ordinal: 0 is off, 1
        // is on.
        static IOPMPowerState states[2] = {
            {kIOPMPowerStateVersion1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            {kIOPMPowerStateVersion1, kIOPMPowerOn, kIOPMPowerOn, kIOPMPowerOn, 0, 0, 0, 0, 0, 0, 0, 0}};
        // Power management must be initialised before the driver joins the tree and registers its
        // states.
        PMinit();
        provider->joinPMtree(this);
        registerPowerDriver(this, states, 2);
    }
    // Comes last, so the driver is announced once its power states are in place.
    registerService();
    return true;
}

void TestDriver::stop(IOService* provider)
{
    TestJournal::add("stop " + name());
    if (flag("TestPower"))
        PMstop();
    IOService::stop(provider);
}

bool TestDriver::willTerminate(IOService* provider, IOOptionBits options)
{
    TestJournal::add("willTerminate " + name());
    return IOService::willTerminate(provider, options);
}

void TestDriver::systemWillShutdown(IOOptionBits specifier)
{
    TestJournal::add(std::string(specifier == kIOMessageSystemWillPowerOff ? "powerOff " : "restart ") + name());
    IOService::systemWillShutdown(specifier);
}

IOReturn TestDriver::setPowerState(unsigned long state, IOService* device)
{
    TestJournal::add("power " + std::to_string(state) + " " + name());
    // A positive result promises completion within that many microseconds.
    if (flag("TestAckLater"))
        return 5000;  // microseconds; it never acknowledges
    return IOService::setPowerState(state, device);
}

bool TestLoopDriver::start(IOService* provider)
{
    // The loop is made before the base start, which registers the driver; from then on clients may
    // ask for it.
    m_loop = IOWorkLoop::workLoop();
    return m_loop && TestDriver::start(provider);
}

void TestLoopDriver::free()
{
    // Released here rather than in stop, so getWorkLoop stays usable until the last reference is
    // gone.
    OSSafeReleaseNULL(m_loop);
    TestDriver::free();
}
