// Components' selector tables through the Component Manager: every row reaches its own routine with the call's
// argument, the other slots answer as they say, and Open maps every failure of a construction the same way.
#include "VlnComponentDispatch.h"

#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Differs from noErr, from the selectors that the routines return and from the version, so this
// result can only have come from the base.
constexpr ComponentResult kBaseAnswer = 7777;
constexpr OSType kRecorderType = 'rtst';
constexpr OSType kBaseType = 'rbas';
// Global because baseEntry keeps no storage of its own. It outlives a test and has to be cleared
// before each use.
std::vector<SInt16> g_baseCalls;

// The component the recorder delegates to: it notes what reached it; its CanDo says yes to 0x04 alone.
ComponentResult baseEntry(ComponentParameters* params, Handle)
{
    // Open, Close and CanDo are answered without a note, so asking CanDo after a call does not
    // disturb the list that the test compares.
    switch (params->what) {
    case kComponentOpenSelect:
    case kComponentCloseSelect: return noErr;
    case kComponentCanDoSelect: return params->params[0] == 0x04;
    default: g_baseCalls.push_back(params->what); return kBaseAnswer;
    }
}

// The storage of an open recorder component, made by VlnOpenRoutine and destroyed by
// VlnCloseInstance. It opens a base instance for itself and closes it again, so the base component
// must be registered before a recorder is opened.
struct Recorder {
    explicit Recorder(ComponentInstance) { OpenADefaultComponent(kBaseType, 0, &base); }
    ~Recorder() { CloseComponent(base); }
    ComponentResult target(ComponentInstance instance)
    {
        // The instance is noted as a plain number and never used as a pointer, which lets the test
        // pass 42.
        reached.push_back({kComponentTargetSelect, long(instance)});
        return noErr;
    }
    ComponentInstance delegate() const { return base; }

    ComponentInstance base = nullptr;
    std::vector<std::pair<SInt16, long>> reached;  // routine, argument
};

// A routine of its own per selector: it notes itself and the argument it was given.
template <SInt16 routine>
ComponentResult reach(Recorder* recorder, long argument)
{
    // The selector is both noted and returned, so a row wired to the wrong routine shows in the
    // result as well as in the list.
    recorder->reached.push_back({routine, argument});
    return routine;
}

// Does not touch the recorder: the version may be asked for before any instance exists, when the
// pointer is null.
ComponentResult version(Recorder*) { return 0x10203; }
// Declared ahead because of a circle: the rows name this function, and its body needs the table
// built from the rows.
ComponentResult recorderCanDo(Recorder* recorder, SInt16 selector);

// The Component Manager's own selectors are negative, the component's start at 0x01 and a second
// group at 0x500. The wide gap between them has no rows, so the table must answer there by its
// default.
constexpr auto kRecorderRows = vlnComponentRows({
    {kComponentTargetSelect, kVlnRoutine<VlnTargetRoutine<Recorder>>},
    {kComponentRegisterSelect, kVlnNoErr},
    {kComponentVersionSelect, kVlnRoutine<version>},
    {kComponentCanDoSelect, kVlnRoutine<recorderCanDo>},
    {kComponentCloseSelect, kVlnRoutine<VlnCloseInstance<Recorder>>},
    {kComponentOpenSelect, kVlnRoutine<VlnOpenRoutine<Recorder>>},
    {0x01, kVlnRoutine<reach<0x01>>},
    {0x02, kVlnRoutine<reach<0x02>>},
    {0x03, kVlnRefuse},
    {0x04, kVlnDelegate},
    {0x05, kVlnNoErr},
    {0x500, kVlnRoutine<reach<0x500>>},
    {0x501, kVlnRoutine<reach<0x501>>},
    {0x502, kVlnRoutine<reach<0x502>>},
    {0x503, kVlnRoutine<reach<0x503>>},
    {0x504, kVlnRoutine<reach<0x504>>},
    {0x505, kVlnRoutine<reach<0x505>>},
});
// The second value decides what happens to a selector without a row, and the third finds the
// instance that delegated calls go to.
constexpr VlnComponentTable kRecorderTable{kRecorderRows, kVlnDelegate, vlnDelegateOf<&Recorder::delegate>};

ComponentResult recorderCanDo(Recorder* recorder, SInt16 selector)
{
    // Rows with a routine or a plain noErr answer 1, refused ones 0, and delegated ones pass the
    // question on to the base.
    return kRecorderTable.canDo(recorder, selector);
}

ComponentResult recorderEntry(ComponentParameters* params, Handle storage)
{
    return kRecorderTable.dispatch(params, storage);
}

// A call with one argument.
struct Call {
    // The size covers the single argument. A call that carries none has to set it to 0 afterwards.
    explicit Call(SInt16 selector, long argument = 0) : header{0, sizeof(long), selector, 0, {argument}} {}
    ComponentParameters header;
};

class ComponentTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_baseCalls.clear();
        ComponentDescription base{kBaseType, 'base', 'VLNV', 0, 0};
        // Registered before the recorder is opened, because the constructor of Recorder looks for
        // a component of this type.
        m_base = RegisterComponent(&base, baseEntry, 0, nullptr, nullptr, nullptr);
        ComponentDescription recorder{kRecorderType, 'reco', 'VLNV', 0, 0};
        m_recorder = RegisterComponent(&recorder, recorderEntry, 0, nullptr, nullptr, nullptr);
        // Fatal on failure, since reached() would otherwise read the storage of an instance that
        // does not exist.
        ASSERT_EQ(OpenAComponent(m_recorder, &m_instance), noErr);
    }
    void TearDown() override
    {
        // The instance goes first: closing it destroys the Recorder, which closes its base
        // instance while both components are still registered.
        CloseComponent(m_instance);
        UnregisterComponent(m_recorder);
        UnregisterComponent(m_base);
    }

    ComponentResult call(SInt16 selector, long argument = 0)
    {
        Call c(selector, argument);
        return CallComponent(m_instance, &c.header);
    }
    const std::vector<std::pair<SInt16, long>>& reached() const
    {
        // The storage holds the Recorder that Open created. The reference is valid only while the
        // instance is open.
        return reinterpret_cast<Recorder*>(GetComponentInstanceStorage(m_instance))->reached;
    }

    Component m_base = nullptr;
    Component m_recorder = nullptr;
    ComponentInstance m_instance = nullptr;
};

TEST_F(ComponentTableTest, EverySelectorReachesItsOwnRoutine)
{
    const SInt16 selectors[] = {0x01, 0x02, 0x500, 0x501, 0x502, 0x503, 0x504, 0x505};
    std::vector<std::pair<SInt16, long>> expected;
    for (SInt16 selector : selectors) {
        // Each selector gets an argument of its own, for example 0x500, which is 1280, with 2280.
        // A mixed-up row or a lost argument cannot match by chance.
        EXPECT_EQ(call(selector, selector + 1000), selector);
        expected.push_back({selector, selector + 1000});
    }
    EXPECT_EQ(call(kComponentTargetSelect, 42), noErr);
    expected.push_back({kComponentTargetSelect, 42});
    EXPECT_EQ(reached(), expected);
    // The version routine notes nothing, so it is checked by its result alone.
    EXPECT_EQ(GetComponentVersion(m_instance), 0x10203);
    EXPECT_TRUE(g_baseCalls.empty());
}

TEST_F(ComponentTableTest, OtherSlotsRefuseAnswerOrDelegate)
{
    // A delegated call and its CanDo can differ: baseEntry takes every selector it is given but
    // says yes to 0x04 alone, so 0x06 is answered by the base and still reported as not supported.
    struct {
        SInt16 selector;
        ComponentResult result;
        ComponentResult canDo;
        bool delegated;
    } const cases[] = {
        {0x03, badComponentSelector, 0, false},  // refused, the base not asked
        {0x04, kBaseAnswer, 1, true},            // delegated: the base's answer and CanDo
        {0x05, noErr, 1, false},
        {kComponentRegisterSelect, noErr, 1, false},
        {0x06, kBaseAnswer, 0, true},  // no row: as the table says outside its rows
        {0x4FF, kBaseAnswer, 0, true},
        {0x600, kBaseAnswer, 0, true},
        {-20, kBaseAnswer, 0, true},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the list compared below holds this one call or nothing.
        g_baseCalls.clear();
        EXPECT_EQ(call(c.selector), c.result) << c.selector;
        EXPECT_EQ(CallComponentCanDo(m_instance, c.selector), c.canDo) << c.selector;
        EXPECT_EQ(g_baseCalls, c.delegated ? std::vector<SInt16>{c.selector} : std::vector<SInt16>{}) << c.selector;
    }
    EXPECT_EQ(CallComponentCanDo(m_instance, 0x502), 1);
    // None of these calls ended in one of the recorder's own routines, not even the CanDo question
    // for 0x502.
    EXPECT_TRUE(reached().empty());
}

// Without storage, only the calls the Component Manager makes around Open and Close reach a routine.
TEST(ComponentTableWithoutStorage, RefusesTheInstancesRoutines)
{
    Call routine(0x501), delegated(0x04), versionCall(kComponentVersionSelect);
    versionCall.header.paramSize = 0;
    EXPECT_EQ(kRecorderTable.dispatch(&routine.header, nullptr), badComponentInstance);
    // Without a Recorder there is no base to pass the call to, so a delegated selector is answered
    // like an unknown one, while a routine's selector reports the missing instance.
    EXPECT_EQ(kRecorderTable.dispatch(&delegated.header, nullptr), badComponentSelector);
    EXPECT_EQ(kRecorderTable.dispatch(&versionCall.header, nullptr), 0x10203);
    EXPECT_EQ(kRecorderTable.dispatch(nullptr, nullptr), badComponentSelector);
}

// Instances whose construction fails in each way a construction can.
struct ThrowsError {
    // The thrown number is itself the result of Open. It must be a long, because a handler matches
    // the exact type and an int would not be converted to it.
    explicit ThrowsError(ComponentInstance) { throw long(-50); }
};
struct FindsNoBox {
    explicit FindsNoBox(ComponentInstance) { throw VlnException("no box"); }
};
struct FailsOtherwise {
    explicit FailsOtherwise(ComponentInstance) { throw std::runtime_error("anything else"); }
};
struct NotReady {
    explicit NotReady(ComponentInstance) {}
    // The construction succeeds and the instance is turned down afterwards, with the same result
    // as an unknown exception. Recorder has no isReady() and opens all the same, so the question
    // is put only to types that have it.
    bool isReady() const { return false; }
};
struct Ready {
    explicit Ready(ComponentInstance) {}
    bool isReady() const { return true; }
};

template <class Instance>
constexpr auto kOpeningRows = vlnComponentRows({
    {kComponentVersionSelect, kVlnNoErr},
    {kComponentCanDoSelect, kVlnNoErr},
    {kComponentCloseSelect, kVlnRoutine<VlnCloseInstance<Instance>>},
    {kComponentOpenSelect, kVlnRoutine<VlnOpenRoutine<Instance>>},
});

template <class Instance>
ComponentResult openingEntry(ComponentParameters* params, Handle storage)
{
    // Each Instance type gets its own table, built at compile time. An entry point is a plain
    // function pointer, so the type can reach it only as a template argument. No delegate is
    // given, and selectors without a row are refused.
    static constexpr VlnComponentTable table{kOpeningRows<Instance>, kVlnRefuse};
    return table.dispatch(params, storage);
}

TEST(ComponentOpen, MapsEveryFailureTheSameWay)
{
    struct {
        ComponentRoutineUPP entry;
        OSErr result;
    } const cases[] = {
        {openingEntry<ThrowsError>, -50},
        {openingEntry<FindsNoBox>, noHardwareErr},
        {openingEntry<FailsOtherwise>, memFullErr},
        {openingEntry<NotReady>, memFullErr},
        {openingEntry<Ready>, noErr},
    };
    for (const auto& c : cases) {
        ComponentDescription description{'otst', 'open', 'VLNV', 0, 0};
        Component component = RegisterComponent(&description, c.entry, 0, nullptr, nullptr, nullptr);
        ComponentInstance instance = nullptr;
        EXPECT_EQ(OpenAComponent(component, &instance), c.result);
        // A failed Open must leave the caller's pointer null and, by the count below, no half-made
        // instance with the component.
        EXPECT_EQ(instance != nullptr, c.result == noErr);
        EXPECT_EQ(CountComponentInstances(component), c.result == noErr ? 1 : 0);
        if (instance) {
            // Even an instance without any members has storage, since a null storage would make
            // the table treat its calls as calls without an instance.
            EXPECT_NE(GetComponentInstanceStorage(instance), nullptr);
            CloseComponent(instance);
        }
        UnregisterComponent(component);
    }
}

}  // namespace
