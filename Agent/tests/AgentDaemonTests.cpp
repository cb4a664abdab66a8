// The agent program as its unit runs it, against the kernel host daemon: the calibration in the first box, each
// box's settings replayed when it is present at start and whenever it is attached, and SIGTERM ending it with 0.
// What the boxes hold is read by another program through the RGB-lookup user client.
#include "DaemonFixture.h"

#include "HDMICalibrationDomain.h"

#include <CoreFoundation/CoreFoundation.h>
#include <DriverHelpers/RGBLookupTypes.h>
#include <IOKit/IOKitLib.h>
#include <IOKitLib/MachineControl.h>
#include <KernelHost/BoxControl.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kBound{20};

// A table per colour, each its own curve, so that one read through another colour's selector shows.
struct CalibratedTable {
    const CFStringRef* key;  // the library's constant, set when it loads
    uint32_t getSelector;
    uint16_t (*code)(int index);
};
const CalibratedTable kCalibratedTables[] = {
    {&kHDMICalibrationRedLUTKey, kRGBLookupGetRedLookupTable, [](int i) { return uint16_t(1023 - i); }},
    {&kHDMICalibrationGreenLUTKey, kRGBLookupGetGreenLookupTable, [](int i) { return uint16_t(i / 2); }},
    {&kHDMICalibrationBlueLUTKey, kRGBLookupGetBlueLookupTable, [](int i) { return uint16_t(512 + i / 2); }},
};

// Polls until `condition` holds, within the bound.
bool eventually(const std::function<bool()>& condition)
{
    auto deadline = Clock::now() + kBound;
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The RGB-lookup connection of every box present.
std::vector<io_connect_t> openEveryRGBLookup()
{
    std::vector<io_connect_t> connections;
    io_iterator_t services = IO_OBJECT_NULL;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("com_velnor_kdt_RGBLookupDevice"),
                                     &services) != kIOReturnSuccess)
        return connections;
    while (io_service_t service = IOIteratorNext(services)) {
        io_connect_t connect = IO_OBJECT_NULL;
        if (IOServiceOpen(service, mach_task_self(), 0, &connect) == kIOReturnSuccess)
            connections.push_back(connect);
        IOObjectRelease(service);
    }
    IOObjectRelease(services);
    return connections;
}

// True when `count` boxes are present and every one has the stored HDMI output mode 2 replayed: RGB output forced
// and the lookup tables applied.
bool everyBoxReplayed(size_t count)
{
    std::vector<io_connect_t> connections = openEveryRGBLookup();
    bool replayed = connections.size() == count;
    for (io_connect_t connect : connections) {
        uint64_t state[2] = {};
        uint32_t stateCount = 2;
        replayed = replayed &&
                   IOConnectCallScalarMethod(connect, kRGBLookupValidateUserSettings, nullptr, 0, state, &stateCount) ==
                       kIOReturnSuccess &&
                   state[0] == 1 && state[1] == 1;
        IOServiceClose(connect);
    }
    return replayed;
}

bool firstBoxCalibrated()
{
    std::vector<io_connect_t> connections = openEveryRGBLookup();
    if (connections.empty())
        return false;
    bool calibrated = true;
    for (const CalibratedTable& expected : kCalibratedTables) {
        RGBLookupUserClientTable table = {};
        size_t size = sizeof(table);
        calibrated = calibrated && IOConnectCallStructMethod(connections[0], expected.getSelector, nullptr, 0, &table,
                                                             &size) == kIOReturnSuccess;
        for (int i = 0; calibrated && i < 1024; ++i)
            calibrated = table.entries[i] == expected.code(i);
    }
    for (io_connect_t connect : connections)
        IOServiceClose(connect);
    return calibrated;
}

class AgentDaemonTest : public KernelHostTest::DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        m_preferences = m_directory + "/preferences";
        setenv("HL40_PREFERENCES_ROOT", m_preferences.c_str(), 1);
        storeSettingsAndCalibration();
    }

    void TearDown() override
    {
        if (m_agent > 0) {
            kill(m_agent, SIGKILL);
            waitAgent();
        }
        unsetenv("HL40_PREFERENCES_ROOT");
        DaemonTest::TearDown();
    }

    // HDMI output mode 2 for the standard box's user, and the calibration's three tables.
    static void storeSettingsAndCalibration()
    {
        SInt32 mode = 2;
        CFNumberRef modeNumber = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &mode);
        const void* keys[] = {CFSTR("force_hdmi_output_rgb")};
        const void* values[] = {modeNumber};
        CFDictionaryRef section = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1,
                                                     &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFPreferencesSetAppValue(CFSTR("video_output"), section, CFSTR("com.velnor.kdt.Velnor HL40"));
        CFPreferencesAppSynchronize(CFSTR("com.velnor.kdt.Velnor HL40"));
        CFRelease(section);
        CFRelease(modeNumber);

        for (const CalibratedTable& stored : kCalibratedTables) {
            std::vector<CFNumberRef> codes;
            for (int i = 0; i < 1024; ++i) {
                SInt32 code = stored.code(i);
                codes.push_back(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &code));
            }
            CFArrayRef table = CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(codes.data()), 1024,
                                             &kCFTypeArrayCallBacks);
            CFPreferencesSetValue(*stored.key, table, kHDMICalibrationDomain, kCFPreferencesAnyUser,
                                  kCFPreferencesCurrentHost);
            CFRelease(table);
            for (CFNumberRef code : codes)
                CFRelease(code);
        }
        CFPreferencesSynchronize(kHDMICalibrationDomain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
    }

    // As the unit starts it: no arguments, its errors on standard error (kept in a file).
    void startAgent()
    {
        m_agent = fork();
        if (m_agent == 0) {
            int errors = open((m_directory + "/agent.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errors, STDERR_FILENO);
            execl(HL40_AGENT_PATH, "hl40-agent", nullptr);
            _exit(127);
        }
    }

    int waitAgent()
    {
        int status = 0;
        bool ended = eventually([&] { return waitpid(m_agent, &status, WNOHANG) == m_agent; });
        if (!ended) {
            kill(m_agent, SIGKILL);
            waitpid(m_agent, &status, 0);
        }
        m_agent = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What the agent wrote on standard error, but the line every program says at start about its threads' priority.
    std::string agentErrors() const
    {
        std::ifstream file(m_directory + "/agent.err");
        std::string errors, line;
        while (std::getline(file, line))
            if (line.find(": real-time priority: ") == std::string::npos)
                errors += line + "\n";
        return errors;
    }

    std::string m_preferences;
    pid_t m_agent = -1;
};

TEST_F(AgentDaemonTest, EveryBoxGetsItsUsersSettingsAtStartAndAtEachAttachAndSigtermEndsTheAgentWithZero)
{
    startDaemon("standard");
    startAgent();
    EXPECT_EQ(run([] { return eventually([] { return everyBoxReplayed(1) && firstBoxCalibrated(); }) ? 0 : 1; }), 0)
        << "the box present at start";
    EXPECT_EQ(run([] {
                  int box = HL40MachineAttachBox("standard");
                  return box == 1 && eventually([] { return everyBoxReplayed(2); }) ? 0 : 1;
              }),
              0)
        << agentErrors();
    EXPECT_EQ(agentErrors(), "");
    // The same box pulled out and plugged in again comes back fresh and is replayed again. It may be pulled out
    // while the agent still replays into it: the sends it then loses are reported, not fatal.
    EXPECT_EQ(run([] {
                  if (!HL40MachineRemoveBox(1) || HL40MachineAttachBox("standard") != 1)
                      return 1;
                  return eventually([] { return everyBoxReplayed(2); }) ? 0 : 2;
              }),
              0)
        << agentErrors();
    kill(m_agent, SIGTERM);
    EXPECT_EQ(waitAgent(), 0);
}

// Ctrl+C and a closed terminal end the agent as the log-out's SIGTERM does.
TEST_F(AgentDaemonTest, SigintAndSighupEndTheAgentWithZero)
{
    for (int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        startDaemon("standard");  // a fresh box, which only this agent replays
        startAgent();
        // Replayed: the agent waits in its run loop.
        ASSERT_EQ(run([] { return eventually([] { return everyBoxReplayed(1); }) ? 0 : 1; }), 0) << agentErrors();
        kill(m_agent, signal);
        EXPECT_EQ(waitAgent(), 0);
        killDaemon(SIGTERM);
    }
}

}  // namespace
