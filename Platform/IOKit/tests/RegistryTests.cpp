// Tests of the registry: matching by class and probe score, failures that leave the registry consistent,
// publication and termination, notifications, work loops up the provider chain, and shutdown.
#include "KernelFixture.h"
#include "TestDrivers.h"

#include <IOKit/IOCatalogue.h>

namespace {

// A personality for TestDriver-like classes; `extra` adds booleans or numbers of the driver's behaviour.
OSDictionary* personality(const char* ioClass, const char* providerClass, SInt32 score, const char* name,
                          std::initializer_list<std::pair<const char*, int>> extra = {})
{
    OSDictionary* p = IOPersonalityCreate(ioClass, providerClass, score);
    OSString* testName = OSString::withCString(name);
    // The dictionary retains what it is given, so the local reference is dropped right after.
    p->setObject("TestName", testName);
    testName->release();
    for (auto [key, value] : extra) {
        // The value 1 becomes the boolean that TestDriver::flag compares against; other values, 0
        // included, are stored as numbers, which flag reads as false.
        if (value == 1) {
            p->setObject(key, kOSBooleanTrue);
        } else {
            // A negative value wraps: -45 is stored as 4294967251, and TestDriver::probe casts it
            // back to a signed number.
            OSNumber* number = OSNumber::withNumber(UInt32(value), 32);
            p->setObject(key, number);
            number->release();
        }
    }
    // The caller owns the returned reference; addDrivers below takes it over.
    return p;
}

void addDrivers(std::initializer_list<OSDictionary*> personalities)
{
    OSArray* array = OSArray::withCapacity(4);
    for (OSDictionary* p : personalities) {
        array->setObject(p);
        // The array holds its own reference, so this gives up the one from personality(). A
        // dictionary passed in must not be used by the caller afterwards.
        p->release();
    }
    gIOCatalogue->addDrivers(array);
    array->release();
}

std::vector<std::string> clientNames(IOService* provider)
{
    std::vector<std::string> names;
    // The copied array belongs to this function and is released below. Children that are not
    // TestDrivers, such as nubs, are left out of the names.
    OSArray* clients = provider->copyChildren();
    for (unsigned int i = 0; i < clients->getCount(); ++i)
        if (TestDriver* driver = OSDynamicCast(TestDriver, clients->getObject(i)))
            names.push_back(driver->name());
    clients->release();
    return names;
}

// Returns the entries that begin with the prefix, in journal order. Searching with rfind from
// position 0 accepts a match at the very start only, so "start" finds "start C" but not "restart
// outer".
std::vector<std::string> journalWith(const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& entry : TestJournal::entries())
        if (entry.rfind(prefix, 0) == 0)
            found.push_back(entry);
    return found;
}

class Registry : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The journal is static and outlives a test, so entries from an earlier test would
        // otherwise show up here.
        TestJournal::clear();
    }
};

TEST_F(Registry, MatchesSubclassesAndStartsTheBestProbeScore)
{
    // The bids give the probe order 50, 20, 10. B's adjustment then leaves it with 50 - 45 = 5, so
    // the final ranking is C with 20, A with 10, B with 5.
    addDrivers({personality("TestDriver", "TestNub", 10, "A"),
                personality("TestDerivedDriver", "TestNub", 50, "B", {{"TestProbeAdjust", -45}}),
                personality("TestDriver", "TestSubNub", 20, "C")});
    TestNub* nub = publishNub<TestSubNub>(IOKernel::resources(), "sub");
    IOKernel::waitQuiet();

    // All three probe in IOProbeScore order; B's probe lowers its score below C's and A's.
    EXPECT_EQ(journalWith("probe"), (std::vector<std::string>{"probe B", "probe C", "probe A"}));
    // One start entry shows that the losers were probed but not started once C had succeeded.
    EXPECT_EQ(journalWith("start"), (std::vector<std::string>{"start C"}));
    EXPECT_EQ(clientNames(nub), (std::vector<std::string>{"C"}));

    TestJournal::clear();
    // On a plain TestNub the contest is between A with 10 and B, which again drops to 5.
    TestNub* plain = publishNub(IOKernel::resources(), "plain");
    IOKernel::waitQuiet();
    EXPECT_EQ(clientNames(plain), (std::vector<std::string>{"A"}));  // C wants the subclass only
}

TEST_F(Registry, FailedStartsAndUnknownClassesLeaveTheRegistryConsistent)
{
    // The scores fall from 90 to 60 so that the working driver comes last: the kernel has to get
    // past a missing class, a failing start and a declined probe before it reaches it.
    addDrivers({personality("NoSuchDriver", "TestNub", 90, "ghost"),
                personality("TestDriver", "TestNub", 80, "fails", {{"TestFailStart", 1}, {"TestLeaveNub", 1}}),
                personality("TestDriver", "TestNub", 70, "declines", {{"TestDeclineProbe", 1}}),
                personality("TestDriver", "TestNub", 60, "works")});
    // Taken before matching, so that a driver object leaked by a failed probe or start would show
    // up as a difference of more than one.
    unsigned int driversBefore = TestDriver::metaClass->getInstanceCount();
    TestNub* nub = publishNub(IOKernel::resources(), "nub");
    IOKernel::waitQuiet();

    EXPECT_EQ(clientNames(nub), (std::vector<std::string>{"works"}));
    EXPECT_EQ(TestDriver::metaClass->getInstanceCount(), driversBefore + 1);  // the failed ones are gone
    EXPECT_TRUE(log.contains("no driver class named NoSuchDriver"));
    EXPECT_TRUE(log.contains("probe of TestDriver failed"));
    EXPECT_TRUE(log.contains("start of TestDriver failed"));
    EXPECT_TRUE(log.contains("left 1 clients attached after its failed start"));

    // "left behind" is the nub that the failing driver publishes on itself before its start
    // returns false. An empty iterator shows that it went away with that driver.
    OSDictionary* matching = IOService::nameMatching("left behind");
    OSIterator* leftovers = IOService::getMatchingServices(matching);
    EXPECT_EQ(leftovers->getNextObject(), nullptr);
    leftovers->release();
    matching->release();
}

TEST_F(Registry, PersonalitiesRegisteredAtLoadTimeMatch)
{
    // No personality is added here: the match comes from gRegistrarPersonality, which is set up
    // when the test drivers are loaded. It names TestRegistrarNub as provider, so it does not bid
    // for the nubs of the other tests.
    TestNub* nub = publishNub<TestRegistrarNub>(IOKernel::resources(), "registrar");
    IOKernel::waitQuiet();
    EXPECT_EQ(clientNames(nub), (std::vector<std::string>{"registered at load"}));
}

// Records the name of the service in the vector passed as target, so that the tests can check
// order as well as number. The vector must live until the notifier is removed.
bool countService(void* target, void*, IOService* service, IONotifier*)
{
    static_cast<std::vector<std::string>*>(target)->push_back(service->getName());
    return true;
}

TEST_F(Registry, NotifiesPublicationAndTermination)
{
    TestNub* before = publishNub(IOKernel::resources(), "before");
    // "before" has to be published by the time the notification is installed, since the test
    // expects it to be reported during the installing call.
    IOKernel::waitQuiet();
    std::vector<std::string> published, terminated;
    OSDictionary* matching = IOService::serviceMatching("TestNub");
    IONotifier* onPublish = IOService::addMatchingNotification(gIOPublishNotification, matching, countService,
                                                               &published);
    IONotifier* onTerminate = IOService::addMatchingNotification(gIOTerminatedNotification, matching,
                                                                 countService, &terminated);
    // Both notifications are installed from the same dictionary, so it is released after the
    // second call.
    matching->release();
    EXPECT_EQ(published, (std::vector<std::string>{"before"}));  // what is already there

    publishNub(IOKernel::resources(), "after");
    IOKernel::waitQuiet();
    EXPECT_EQ(published, (std::vector<std::string>{"before", "after"}));

    before->retain();  // termination lets the registry drop it
    // The first call marks the nub inactive before it returns, and a second call on an inactive
    // nub is refused. The terminated notification is checked only after the kernel settles.
    EXPECT_TRUE(before->terminate());
    EXPECT_TRUE(before->isInactive());
    EXPECT_FALSE(before->terminate());
    IOKernel::waitQuiet();
    before->release();
    EXPECT_EQ(terminated, (std::vector<std::string>{"before"}));
    // The notifiers hold pointers to the local vectors, so they are removed before those go out of
    // scope; "after" is still published and could be reported later.
    onPublish->remove();
    onTerminate->remove();
}

TEST_F(Registry, TerminationWarnsTopDownAndStopsBottomUp)
{
    addDrivers({personality("TestDriver", "TestNub", 10, "driver")});
    TestNub* nub = publishNub(IOKernel::resources(), "nub");
    IOKernel::waitQuiet();
    TestDriver* driver = OSDynamicCast(TestDriver, nub->getClient());
    ASSERT_NE(driver, nullptr);
    // Added once the first driver runs. The child is also a TestNub, so "driver" bids 10 for it
    // too and "grandchild" wins with 20.
    addDrivers({personality("TestDriver", "TestSubNub", 20, "grandchild")});
    publishNub<TestSubNub>(driver, "child");
    IOKernel::waitQuiet();
    TestJournal::clear();

    // The synchronous option makes the call return after the whole chain of nub, driver, child and
    // grandchild is down, so the journal can be read without waiting.
    nub->terminate(kIOServiceSynchronous);
    EXPECT_EQ(TestJournal::entries(), (std::vector<std::string>{"willTerminate driver", "willTerminate grandchild",
                                                                "stop grandchild", "stop driver"}));
    EXPECT_EQ(IOKernel::resources()->getClient(), nullptr);
}

TEST_F(Registry, WorkLoopComesFromTheProviderChain)
{
    // "looper" also matches the TestSubNub below, but its 10 loses to the 20 of "function", which
    // has no getWorkLoop of its own.
    addDrivers({personality("TestLoopDriver", "TestNub", 10, "looper"),
                personality("TestDriver", "TestSubNub", 20, "function")});
    TestNub* nub = publishNub(IOKernel::resources(), "board");
    IOKernel::waitQuiet();
    IOService* board = nub->getClient();
    ASSERT_NE(board, nullptr);
    TestNub* functionNub = publishNub<TestSubNub>(board, "function nub");
    IOKernel::waitQuiet();
    IOService* function = functionNub->getClient();
    ASSERT_NE(function, nullptr);
    // Checked first, because two null loops would also satisfy the equality that follows.
    EXPECT_NE(board->getWorkLoop(), nullptr);
    // The request passes from the function driver through its nub to the board driver, which
    // answers with its own loop.
    EXPECT_EQ(function->getWorkLoop(), board->getWorkLoop());
    // The nub sits above the board driver, so it does not see that loop and gets the root's.
    EXPECT_EQ(nub->getWorkLoop(), IOService::getServiceRoot()->getWorkLoop());
}

TEST_F(Registry, ShutdownWarnsClientsBeforeProviders)
{
    addDrivers({personality("TestDriver", "TestNub", 10, "outer"),
                personality("TestDriver", "TestSubNub", 20, "inner")});
    TestNub* nub = publishNub(IOKernel::resources(), "nub");
    IOKernel::waitQuiet();
    // The inner nub hangs below the outer driver, which makes "inner" a client further down the
    // same chain.
    publishNub<TestSubNub>(nub->getClient(), "inner nub");
    IOKernel::waitQuiet();
    TestJournal::clear();

    IOKernel::shutdown(IOKernel::Shutdown::Restart);
    std::vector<std::string> warned = journalWith("restart");
    // The warnings and the stops are compared separately, so this checks the order within each
    // group, not that the warnings precede the stops.
    EXPECT_EQ(warned, (std::vector<std::string>{"restart inner", "restart outer"}));
    EXPECT_EQ(journalWith("stop"), (std::vector<std::string>{"stop inner", "stop outer"}));
    ASSERT_TRUE(IOKernel::boot());  // the fixture shuts down once more

    TestJournal::clear();
    // The second round adds its own personality after the reboot and starts from a cleared
    // journal, so restart entries cannot mix with the power-off ones.
    addDrivers({personality("TestDriver", "TestNub", 10, "outer")});
    publishNub(IOKernel::resources(), "nub");
    IOKernel::waitQuiet();
    IOKernel::shutdown(IOKernel::Shutdown::PowerOff);
    EXPECT_EQ(journalWith("powerOff"), (std::vector<std::string>{"powerOff outer"}));
    ASSERT_TRUE(IOKernel::boot());
}

TEST_F(Registry, PropertiesCopyAndMatch)
{
    TestNub* nub = publishNub(IOKernel::resources(), "props");
    nub->setProperty("VelnorProductName", "Velnor HL40");
    nub->setProperty("Count", 7ull, 32);
    // copyProperty returns a reference that the caller must release, while getProperty returns one
    // that it must not.
    OSObject* copy = nub->copyProperty("VelnorProductName");
    EXPECT_TRUE(copy->isEqualTo(nub->getProperty("VelnorProductName")));
    copy->release();
    // The nub must have finished registering before a lookup can be expected to find it.
    IOKernel::waitQuiet();

    const OSSymbol* key = OSSymbol::withCString("VelnorProductName");
    OSString* value = OSString::withCString("Velnor HL40");
    OSDictionary* matching = IOService::propertyMatching(key, value);
    OSIterator* found = IOService::getMatchingServices(matching);
    EXPECT_EQ(found->getNextObject(), nub);
    // The second null proves that the property selects this nub alone.
    EXPECT_EQ(found->getNextObject(), nullptr);
    found->release();
    matching->release();
    key->release();
    value->release();
}

}  // namespace
