// The kernel host daemon serving several programs, each a process of its own: one registry and one box for all,
// tasks with the credentials of their process, the death of a program, hostile messages, and the daemon's end.
#include "DaemonFixture.h"

#include <CoreFoundation/CFRunLoop.h>
#include <IOKit/IOKitLib.h>
#include <IOKitLib/MachineControl.h>
#include <KernelHost/BoxControl.h>
#include <IOKitWire/Wire.h>
#include <IOKitWire/WireEncoder.h>

#include <DriverHelpers/FirmwareUpdateTypes.h>
#include <DriverHelpers/RGBLookupTypes.h>
#include <DriverHelpers/VideoStandards.h>
#include <DriverHelpers/WYSIWYGInfo.h>
#include <VideoInputDriver/VideoInputUserClientTypes.h>
#include <VideoOutputDriver/VideoOutputUserClientTypes.h>

#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace KernelHostTest {
namespace {

using com_velnor_kdt_DriverHelpers::FirmwareUpdateBufferStruct;
using com_velnor_kdt_DriverHelpers::FirmwareUpdateSerialNumberStruct;
namespace Wire = IOKitLib::Wire;

constexpr const char* kFirmwareUpdate = "com_velnor_kdt_HL40FirmwareUpdateDevice";
constexpr const char* kHardwareInformation = "com_velnor_kdt_HL40HardwareInformationDevice";
constexpr const char* kRegisterAccess = "com_velnor_kdt_HL40RegisterAccessDevice";
constexpr const char* kRGBLookup = "com_velnor_kdt_RGBLookupDevice";
constexpr const char* kUserSettings = "com_velnor_kdt_HL40UserSettingsDevice";
constexpr const char* kVideoOutput = "com_velnor_kdt_VideoOutputDriver";
constexpr const char* kWysiwyg = "com_velnor_kdt_HL40WYSIWYGDevice";
constexpr const char* kVideoInput = "com_velnor_kdt_VideoInputDriver";
constexpr uint32_t kSetVideoInputSource = 19;
constexpr uint32_t kSetVideoInputResolution = 23;
// The user-settings service's WYSIWYG calls (format, scale to fit, alpha only) and the WYSIWYG service's read.
constexpr uint32_t kSetWysiwygVideoFormat = 43;
constexpr uint32_t kEnableWysiwygScaleToFit = 44;
constexpr uint32_t kEnableWysiwygAlphaOnly = 45;
constexpr uint32_t kGetWysiwygInfo = 0;
constexpr uint32_t kGetSerialNumber = 0;
constexpr uint32_t kConfigureUpdate = 3;
constexpr uint32_t kQueueErase = 4;
constexpr uint32_t kGetState = 8;

// The box's serial number through the firmware-update service: 0 when it reads "H4000001".
int readSerialNumber(io_connect_t connect)
{
    FirmwareUpdateSerialNumberStruct serial{};
    size_t size = sizeof(serial);
    kern_return_t result = IOConnectCallStructMethod(connect, kGetSerialNumber, nullptr, 0, &serial, &size);
    return result == kIOReturnSuccess && size == sizeof(serial) && std::string(serial.serialNumber) == "H4000001" ? 0
                                                                                                              : 1;
}

// The genlock state through the hardware-information service: 0 when the call works.
int callHardwareInformation()
{
    io_connect_t connect = IO_OBJECT_NULL;
    if (openFirst(kHardwareInformation, &connect) != kIOReturnSuccess)
        return 1;
    uint64_t genlock = 0;
    uint32_t outputs = 1;
    kern_return_t result = IOConnectCallScalarMethod(connect, 1, nullptr, 0, &genlock, &outputs);
    IOServiceClose(connect);
    IOObjectRelease(connect);
    return result == kIOReturnSuccess && outputs == 1 ? 0 : 1;
}

// A program's read of a whole structure from the first service of the class: true when all of it came back.
template <typename Structure>
bool readStructure(const char* className, uint32_t selector, Structure* structure)
{
    io_connect_t connect = IO_OBJECT_NULL;
    size_t size = sizeof(*structure);
    return openFirst(className, &connect) == kIOReturnSuccess &&
           IOConnectCallStructMethod(connect, selector, nullptr, 0, structure, &size) == kIOReturnSuccess &&
           size == sizeof(*structure);
}

// Tries until the last holder of what `attempt` takes is gone: the death of a program reaches the kernel as soon
// as its socket closes, and the next program may come a moment before.
kern_return_t onceFree(const std::function<kern_return_t()>& attempt)
{
    kern_return_t result = kIOReturnExclusiveAccess;
    for (int tries = 0; tries < 5000 && result == kIOReturnExclusiveAccess; ++tries) {
        result = attempt();
        if (result == kIOReturnExclusiveAccess)
            usleep(1000);
    }
    return result;
}

// The firmware updater, opened and read from (its serial number): kIOReturnExclusiveAccess while another program
// holds it. The connection stays open until the program ends.
kern_return_t takeFirmwareUpdater()
{
    io_connect_t connect = IO_OBJECT_NULL;
    kern_return_t result = openFirst(kFirmwareUpdate, &connect);
    if (result != kIOReturnSuccess)
        return result;
    return readSerialNumber(connect) == 0 ? kIOReturnSuccess : kIOReturnError;
}

// The video output driver's audio path: kIOReturnExclusiveAccess while another program holds it.
kern_return_t takeOutputAudio()
{
    io_connect_t connect = IO_OBJECT_NULL;
    kern_return_t result = openFirst(kVideoOutput, &connect);
    if (result != kIOReturnSuccess)
        return result;
    uint64_t taken = 0;
    uint32_t count = 1;
    result = IOConnectCallScalarMethod(connect, kVideoOutputTakeAudioExclusiveAccess, nullptr, 0, &taken, &count);
    return result != kIOReturnSuccess ? result : taken == 1 ? kIOReturnSuccess : kIOReturnExclusiveAccess;
}

// The video output's playback mode (the first buffer mode, for the SDK's play engine): kIOReturnExclusiveAccess
// while another program plays.
kern_return_t takeOutputPlayback()
{
    io_connect_t connect = IO_OBJECT_NULL;
    kern_return_t result = openFirst(kVideoOutput, &connect);
    if (result != kIOReturnSuccess)
        return result;
    // Setting the mode clears the board's memory, which on a slow (sanitizer) build can outlast the play engine's
    // wait; the engine then gives the path back, and the program asks again.
    uint64_t mode[2] = {0, 1};
    for (int tries = 0; tries < 10; ++tries) {
        result = IOConnectCallScalarMethod(connect, kVideoOutputSetBufferVideoMode, mode, 2, nullptr, nullptr);
        if (result != kIOReturnTimeout)
            break;
    }
    return result;
}

// A program that takes the firmware updater once its last holder is gone: 0 when it works.
int updateOnceFree()
{
    return onceFree(takeFirmwareUpdater) == kIOReturnSuccess ? 0 : 1;
}

// A capture: the frame ring mapped, the first input mode set (which takes the video input path), capture on.
kern_return_t startCapture(io_connect_t connect, uint64_t mode = 0)
{
    mach_vm_address_t ring = 0;
    mach_vm_size_t size = 0;
    uint64_t on = 1;
    kern_return_t result =
        IOConnectMapMemory(connect, kVideoInputRingMemoryType, mach_task_self(), &ring, &size, kIOMapAnywhere);
    if (result == kIOReturnSuccess)
        result = IOConnectCallScalarMethod(connect, kVideoInputSetVideoMode, &mode, 1, nullptr, nullptr);
    if (result == kIOReturnSuccess)
        result = IOConnectCallScalarMethod(connect, kVideoInputSetCompressionOnOff, &on, 1, nullptr, nullptr);
    return result;
}

// One poll of a capture, giving back the frame it lends; `taken` gets its record (no frame when none came).
kern_return_t takeFrame(io_connect_t connect, CompressDoneFrameInfo* taken = nullptr)
{
    CompressDoneFrameInfo info{};
    size_t size = sizeof(info);
    kern_return_t result = IOConnectCallStructMethod(connect, kVideoInputCompressDone, nullptr, 0, &info, &size);
    if (result == kIOReturnSuccess && info.frameAddress && info.repeatCount != kDroppedFrameMarker)
        result = IOConnectCallScalarMethod(connect, kVideoInputReleaseCompressBuffer, &info.frameAddress, 1, nullptr,
                                           nullptr);
    if (taken)
        *taken = result == kIOReturnSuccess ? info : CompressDoneFrameInfo{};
    return result;
}
// A red lookup table that differs from the one the box starts with.
RGBLookupUserClientTable descendingTable()
{
    RGBLookupUserClientTable table{};
    for (uint16_t i = 0; i < 1024; ++i)
        table.entries[i] = uint16_t(1023 - i);
    return table;
}

std::string runCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof(buffer), pipe))
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

// Drops the lines that differ between two machines by design (identifiers made of kernel addresses).
std::string withoutUniqueIdentifiers(const std::string& tree)
{
    std::string kept;
    size_t at = 0;
    while (at < tree.size()) {
        size_t end = tree.find('\n', at);
        end = end == std::string::npos ? tree.size() : end + 1;
        std::string line = tree.substr(at, end - at);
        if (line.find("\"VelnorUniqueID\"") == std::string::npos)
            kept += line;
        at = end;
    }
    return kept;
}

TEST_F(DaemonTest, IoregThroughTheDaemonShowsTheRegistryOfAnEmbeddedMachine)
{
    startDaemon("standard");
    const std::string remote = runCommand("'" + std::string(IOREG_PATH) + "' -l");
    const std::string embedded = runCommand(std::string("env -u HL40_KERNEL_HOST_SOCKET HL40_BOXES=standard '") +
                                            IOREG_PATH + "' -l");
    EXPECT_NE(remote.find("com_velnor_kdt_HL40FirmwareUpdateDevice"), std::string::npos) << remote;
    EXPECT_EQ(withoutUniqueIdentifiers(remote), withoutUniqueIdentifiers(embedded));
}

TEST_F(DaemonTest, OneProgramHoldsTheExclusivePathsAndItsDeathFreesThem)
{
    startDaemon();
    Program holder = startProgram([] {
        if (takeFirmwareUpdater() != kIOReturnSuccess || takeOutputPlayback() != kIOReturnSuccess ||
            takeOutputAudio() != kIOReturnSuccess)
            return 1;
        ready();
        pause();
        return 0;
    });
    ASSERT_TRUE(waitReady(holder));
    EXPECT_EQ(run([] {
                  return takeFirmwareUpdater() == kIOReturnExclusiveAccess &&
                                 takeOutputPlayback() == kIOReturnExclusiveAccess &&
                                 takeOutputAudio() == kIOReturnExclusiveAccess
                             ? 0
                             : 1;
              }),
              0);

    kill(holder.pid, SIGKILL);
    waitExit(holder);
    EXPECT_EQ(run([] {
                  return updateOnceFree() == 0 && onceFree(takeOutputPlayback) == kIOReturnSuccess &&
                                 onceFree(takeOutputAudio) == kIOReturnSuccess
                             ? 0
                             : 1;
              }),
              0);
}

TEST_F(DaemonTest, ProgramKilledDuringAnEraseAndInItsCallsLeavesTheBoxToTheNext)
{
    startDaemon();
    Program updater = startProgram([] {
        io_connect_t connect = IO_OBJECT_NULL;
        if (openFirst(kFirmwareUpdate, &connect) != kIOReturnSuccess)
            return 1;
        FirmwareUpdateBufferStruct none{0, 0};
        uint64_t configure[2] = {com_velnor_kdt_DriverHelpers::kConfigureUpdateUnprotect, 1};
        uint64_t image = 1;
        if (IOConnectCallMethod(connect, kConfigureUpdate, configure, 2, &none, sizeof(none), nullptr, nullptr,
                                nullptr, nullptr) != kIOReturnSuccess ||
            IOConnectCallScalarMethod(connect, kQueueErase, &image, 1, nullptr, nullptr) != kIOReturnSuccess)
            return 1;
        ready();
        // Polls the erase as an updater does until it is killed, so that the kill lands inside a call.
        for (;;) {
            uint64_t state[3];
            uint32_t count = 3;
            IOConnectCallScalarMethod(connect, kGetState, nullptr, 0, state, &count);
            readSerialNumber(connect);
        }
    });
    ASSERT_TRUE(waitReady(updater));
    usleep(20000);
    kill(updater.pid, SIGKILL);
    waitExit(updater);

    EXPECT_EQ(run(updateOnceFree), 0);
    EXPECT_EQ(run(callHardwareInformation), 0);
}

TEST_F(DaemonTest, ProgramKilledDuringACaptureLeavesTheInputToTheNext)
{
    startDaemon();
    Program capturer = startProgram([] {
        io_connect_t connect = IO_OBJECT_NULL;
        if (openFirst(kVideoInput, &connect) != kIOReturnSuccess || startCapture(connect) != kIOReturnSuccess)
            return 1;
        ready();
        // Polls as a capturing program does until it is killed, so that the kill lands inside a call.
        for (;;)
            takeFrame(connect);
    });
    ASSERT_TRUE(waitReady(capturer));
    EXPECT_EQ(run([] {
                  io_connect_t connect = IO_OBJECT_NULL;
                  return openFirst(kVideoInput, &connect) == kIOReturnSuccess &&
                                 startCapture(connect) == kIOReturnExclusiveAccess
                             ? 0
                             : 1;
              }),
              0);
    usleep(20000);
    kill(capturer.pid, SIGKILL);
    waitExit(capturer);

    EXPECT_EQ(run([] {
                  io_connect_t connect = IO_OBJECT_NULL;
                  return openFirst(kVideoInput, &connect) == kIOReturnSuccess &&
                                 onceFree([&] { return startCapture(connect); }) == kIOReturnSuccess &&
                                 takeFrame(connect) == kIOReturnSuccess
                             ? 0
                             : 1;
              }),
              0);
}

// Counts the video input driver's frame messages and ends the run loop's wait.
void countFrameMessage(void* count, io_service_t, uint32_t type, void*)
{
    if (type == kVideoInputFrameReadyMessage)
        ++*static_cast<int*>(count);
}

// Chooses the SDI input, captured in its own standard, through the user-settings service as a program does.
bool chooseSdiInput()
{
    io_connect_t settings = IO_OBJECT_NULL;
    const uint64_t sdi = 3, asCaptured = 0;
    return openFirst(kUserSettings, &settings) == kIOReturnSuccess &&
           IOConnectCallScalarMethod(settings, kSetVideoInputSource, &sdi, 1, nullptr, nullptr) == kIOReturnSuccess &&
           IOConnectCallScalarMethod(settings, kSetVideoInputResolution, &asCaptured, 1, nullptr, nullptr) ==
               kIOReturnSuccess;
}

// A capture that waits for the driver's frame message and takes what it announces: 0 once `wanted` frames came.
int captureAsAnnounced(int wanted)
{
    io_connect_t connect = IO_OBJECT_NULL;
    if (!chooseSdiInput() || openFirst(kVideoInput, &connect) != kIOReturnSuccess ||
        startCapture(connect) != kIOReturnSuccess)
        return 1;
    io_iterator_t services = IO_OBJECT_NULL;
    IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(kVideoInput), &services);
    const io_service_t service = IOIteratorNext(services);
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    int messages = 0;
    io_object_t interest = IO_OBJECT_NULL;
    if (IOServiceAddInterestNotification(port, service, kIOGeneralInterest, countFrameMessage, &messages, &interest) !=
        kIOReturnSuccess)
        return 2;
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
    int frames = 0;
    for (int waits = 0; waits < 600 && frames < wanted; ++waits) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true);
        CompressDoneFrameInfo info{};
        while (takeFrame(connect, &info) == kIOReturnSuccess && info.frameAddress)
            ++frames;
    }
    return frames >= wanted && messages > 0 ? 0 : 3;
}

// The video input driver's index of the capture mode of `standard` in 8-bit 4:2:2; the count of modes when none.
uint64_t captureModeOf(io_connect_t connect, com_velnor_kdt_DriverHelpers::VideoStandardEnum standard)
{
    uint64_t count = 0;
    uint32_t outputs = 1;
    IOConnectCallScalarMethod(connect, kVideoInputGetNumberOfModes, nullptr, 0, &count, &outputs);
    for (uint64_t index = 0; index < count; ++index) {
        com_velnor_kdt_DriverHelpers::VideoMode mode{};
        size_t size = sizeof(mode);
        if (IOConnectCallMethod(connect, kVideoInputGetModeDescriptor, &index, 1, nullptr, 0, nullptr, nullptr, &mode,
                                &size) == kIOReturnSuccess &&
            mode.standard == standard && mode.format == com_velnor_kdt_DriverHelpers::kVideoFormatYUV8BitB)
            return index;
    }
    return count;
}

// A capture of the SDI input at 720p 59.94 that calls `came` once `wanted` frames came, then goes on taking frames
// until it is killed; 3 when the frames did not come within ten seconds.
int capture720pUntilKilled(int wanted, const std::function<void()>& came)
{
    io_connect_t connect = IO_OBJECT_NULL;
    if (!chooseSdiInput() || openFirst(kVideoInput, &connect) != kIOReturnSuccess)
        return 1;
    const uint64_t mode = captureModeOf(connect, com_velnor_kdt_DriverHelpers::kVideoStandard720p5994);
    if (onceFree([&] { return startCapture(connect, mode); }) != kIOReturnSuccess)
        return 2;
    int frames = 0;
    for (int polls = 0; polls < 5000; ++polls) {
        CompressDoneFrameInfo info{};
        if (takeFrame(connect, &info) == kIOReturnSuccess && info.frameAddress &&
            info.repeatCount != kDroppedFrameMarker && ++frames == wanted)
            came();
        usleep(2000);
    }
    return frames >= wanted ? 0 : 3;
}

// The input comes back for every capture after one that went away mid-capture (killed while it took frames),
// through the daemon on the real clock, with a movie at 720p 59.94 on the input. Under load a clock tick that fell
// due while the driver acknowledged an interrupt once held the box's interrupt line up for good: from then on no
// capture got a frame for the rest of the daemon's life.
TEST_F(DaemonTest, AMovieOnTheInputComesBackForEachCaptureAfterOneThatWentAway)
{
    const std::string movie = m_directory + "/input.mov";
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=s=1280x720:r=60000/1001:d=2 -f lavfi "
                           "-i sine=frequency=1000:sample_rate=48000:d=2 -ac 16 -c:v mpeg2video -c:a pcm_s24le " +
                           movie).c_str()),
              0);
    setenv("HL40_INPUT_MOVIE", movie.c_str(), 1);
    startDaemon();
    unsetenv("HL40_INPUT_MOVIE");
    EXPECT_EQ(run([] { return HL40MachineSetInputSignal(0, 1, 4) ? 0 : 1; }), 0);
    for (int round = 0; round < 8; ++round) {
        Program capturer = startProgram([] { return capture720pUntilKilled(30, ready); });
        EXPECT_TRUE(waitReady(capturer)) << "round " << round;
        ASSERT_GT(capturer.pid, 0);
        kill(capturer.pid, SIGKILL);
        waitExit(capturer);
    }
    killDaemon(SIGTERM);
}

// A movie on the SDI input (1080 lines, uncompressed, fitted to NTSC): connecting it through the daemon returns
// at once, the box never waits for its decode, a capture that waits for the driver's frame message gets the
// frames, and the daemon ends on SIGTERM with the movie still on the input.
TEST_F(DaemonTest, AMovieOnTheInputNeverHoldsTheBoxAndItsFramesAreAnnounced)
{
    const std::string movie = m_directory + "/input.mov";
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=s=1920x1080:r=30000/1001:d=4 -c:v rawvideo "
                           "-pix_fmt uyvy422 " + movie).c_str()),
              0);
    setenv("HL40_INPUT_MOVIE", movie.c_str(), 1);
    startDaemon();
    unsetenv("HL40_INPUT_MOVIE");
    EXPECT_EQ(run([] { return HL40MachineSetInputSignal(0, 1, 0) ? 0 : 1; }), 0);
    EXPECT_EQ(run([] { return captureAsAnnounced(30); }), 0);
    EXPECT_EQ(run([] { return HL40MachineSetInputSignal(0, 1, 6) ? 0 : 1; }), 0);  // another, while it plays
    killDaemon(SIGTERM);
}

// A service stop, Ctrl+C and a closed terminal each end the daemon cleanly, and it takes its socket with it.
TEST_F(DaemonTest, EndsOnEachStoppingSignalAndRemovesItsSocket)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        startDaemon("none");
        ASSERT_TRUE(std::filesystem::exists(socketPath()));
        killDaemon(signal);
        EXPECT_FALSE(std::filesystem::exists(socketPath()));
    }
}

TEST_F(DaemonTest, AnRGBTableOneProgramSetsIsWhatAnotherReads)
{
    startDaemon();
    EXPECT_EQ(run([] {
                  io_connect_t connect = IO_OBJECT_NULL;
                  RGBLookupUserClientTable table = descendingTable();
                  return openFirst(kRGBLookup, &connect) == kIOReturnSuccess &&
                                 IOConnectCallStructMethod(connect, kRGBLookupSetRedLookupTable, &table,
                                                           sizeof(table), nullptr, nullptr) == kIOReturnSuccess
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(run([] {
                  RGBLookupUserClientTable table{};
                  RGBLookupUserClientTable expected = descendingTable();
                  return readStructure(kRGBLookup, kRGBLookupGetRedLookupTable, &table) &&
                                 std::memcmp(&table, &expected, sizeof(table)) == 0
                             ? 0
                             : 1;
              }),
              0);
}

// The preference pane sets the preview through the user-settings service; the preview program reads it back.
TEST_F(DaemonTest, AWysiwygSettingOneProgramMakesIsWhatAnotherReads)
{
    startDaemon();
    EXPECT_EQ(run([] {
                  io_connect_t connect = IO_OBJECT_NULL;
                  auto set = [&](uint32_t selector, uint64_t value) {
                      return IOConnectCallScalarMethod(connect, selector, &value, 1, nullptr, nullptr);
                  };
                  return openFirst(kUserSettings, &connect) == kIOReturnSuccess &&
                                 set(kSetWysiwygVideoFormat, 0x0007) == kIOReturnSuccess &&
                                 set(kEnableWysiwygScaleToFit, 1) == kIOReturnSuccess &&
                                 set(kEnableWysiwygAlphaOnly, 1) == kIOReturnSuccess
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(run([] {
                  WYSIWYGInfo info{};
                  return readStructure(kWysiwyg, kGetWysiwygInfo, &info) && info.videoFormat == 7 &&
                                 info.scaleToFit == 1 && info.alphaOnly == 1
                             ? 0
                             : 1;
              }),
              0);
}

TEST_F(DaemonTest, RegisterAccessFollowsTheCredentialsOfTheProcess)
{
    startDaemon();
    if (geteuid() == 0) {
        EXPECT_EQ(run([] {
                      io_connect_t connect = IO_OBJECT_NULL;
                      return openFirst(kRegisterAccess, &connect) == kIOReturnSuccess ? 0 : 1;
                  }),
                  0);
    }
    EXPECT_EQ(run([] {
                  // Nobody, unless the test already runs as a user without privileges.
                  if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
                      return 2;
                  io_connect_t connect = IO_OBJECT_NULL;
                  kern_return_t result = openFirst(kRegisterAccess, &connect);
                  return result != kIOReturnSuccess && result != kIOReturnNotFound ? 0 : 1;
              }),
              0);
}

// A user's own daemon serves that user alone (the administrator's programs do not connect to it either): another
// user's program opens no user client on its boxes, even where the socket's mode was opened to everyone.
TEST_F(DaemonTest, AUsersDaemonServesNoProgramOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "no other users to be";
    startDaemonAs(Hl40Testing::kNobody);
    auto opensAs = [](uid_t uid) {
        return [uid] {
            if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
                return 2;
            io_connect_t connect = IO_OBJECT_NULL;
            return openFirst(kUserSettings, &connect) == kIOReturnSuccess ? 0 : 1;
        };
    };
    const uid_t another = Hl40Testing::kNobody - 1;
    EXPECT_EQ(run(opensAs(Hl40Testing::kNobody)), 0) << "the daemon's own user";
    EXPECT_EQ(run(opensAs(another)), 1);
    ASSERT_EQ(chmod(socketPath().c_str(), 0666), 0);
    EXPECT_EQ(run(opensAs(another)), 1);
    // A program that does not use the package's IOKit connects; the daemon closes its connection.
    EXPECT_EQ(run([this, another] {
                  if (setresgid(another, another, another) != 0 || setresuid(another, another, another) != 0)
                      return 2;
                  int fd = connectRaw();
                  return fd >= 0 && closedByPeer(fd) ? 0 : 1;
              }),
              0)
        << "the socket's mode let another user in";
    EXPECT_EQ(run(opensAs(Hl40Testing::kNobody)), 0);
}

// The boxes the drivers took, by the firmware-update service each publishes.
int matchedBoxes()
{
    io_iterator_t services = IO_OBJECT_NULL;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(kFirmwareUpdate), &services) !=
        kIOReturnSuccess)
        return -1;
    int count = 0;
    while (io_service_t service = IOIteratorNext(services)) {
        IOObjectRelease(service);
        count++;
    }
    IOObjectRelease(services);
    return count;
}

TEST_F(DaemonTest, BoxesPluggedPulledAndPowerCycledOnTheRequestOfTheDaemonsOwnUser)
{
    startDaemon("standard");
    EXPECT_EQ(run([] {
                  if (HL40MachineAttachBox("light") != 1 || matchedBoxes() != 2)
                      return 1;
                  if (!HL40MachinePowerCycleBox(1) || !HL40MachinePowerCycleBoxes() || matchedBoxes() != 2)
                      return 2;
                  if (!HL40MachineSetGenlockReference(1, 6) || !HL40MachineSetInputSignal(1, 1, 6) ||
                      HL40MachineSetInputSignal(1, 7, 6))
                      return 3;
                  // A refusal says why: here, no such box.
                  return HL40MachineRemoveBox(0) && !HL40MachineRemoveBox(1) &&
                                 HL40MachineLastResult() == kIOReturnBadArgument && matchedBoxes() == 1
                             ? 0
                             : 4;
              }),
              0);
    // Another program sees the machine as it was left.
    EXPECT_EQ(run([] { return matchedBoxes() == 1 ? 0 : 1; }), 0);
    if (geteuid() != 0)
        return;  // no other user to be
    EXPECT_EQ(run([] {
                  if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                      return 1;
                  return !HL40MachinePowerCycleBoxes() && HL40MachineAttachBox("standard") == -1 &&
                                 !HL40MachineRemoveBox(0) && HL40MachineLastResult() == kIOReturnNotPrivileged &&
                                 matchedBoxes() == 1
                             ? 0
                             : 2;
              }),
              0);
}

// One hostile message on a raw connection.
struct Hostile {
    const char* what;
    Wire::Header header;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> bytesOf(const Wire::Encoder& encoder)
{
    return encoder.data();
}

std::vector<Hostile> hostileMessages()
{
    auto header = [](Wire::Type type, size_t size, uint16_t flags = 0) {
        return Wire::Header{uint32_t(size), uint16_t(type), flags, 7};
    };
    Wire::Encoder deep;
    for (int i = 0; i < 64; ++i)
        deep.u8(uint8_t(IOKitLib::PropertyValue::Kind::Array)).u64(1);
    deep.u8(uint8_t(IOKitLib::PropertyValue::Kind::Boolean)).u8(1);
    IOKitLib::MethodCall tooManyScalars;
    tooManyScalars.scalarInput.assign(17, 1);
    IOKitLib::MethodCall hugeOutput;
    hugeOutput.scalarOutputCapacity = 0xFFFFFFFF;
    IOKitLib::MethodCall inlineBytes;
    inlineBytes.structureInput.assign(16, 0);
    std::vector<Hostile> cases = {
        {"unknown type", header(Wire::Type(999), 0), {}},
        {"a type only the daemon sends", header(Wire::Type::Reply, 0), {}},
        {"oversized payload", header(Wire::Type::WaitQuiet, Wire::kMaxPayload + 1), {}},
        {"unknown flags", header(Wire::Type::WaitQuiet, 0, 0x80), {}},
        {"announced file missing", header(Wire::Type::WaitQuiet, 0, Wire::kCarriesFile), {}},
        {"trailing bytes", header(Wire::Type::WaitQuiet, 3), {1, 2, 3}},
        {"short argument", header(Wire::Type::ChildEntries, 4), {1, 2, 3, 4}},
        {"string longer than the payload", header(Wire::Type::EntryProperty, 16),
         bytesOf(Wire::Encoder().u64(1).u64(1u << 30))},
        {"nesting too deep", header(Wire::Type::MatchingServices, deep.data().size()), deep.data()},
        {"unknown value kind", header(Wire::Type::MatchingServices, 1), {0x7F}},
        {"seventeen scalars", header(Wire::Type::CallMethod, 0),
         bytesOf(Wire::Encoder().u64(1).call(tooManyScalars))},
        {"huge scalar output", header(Wire::Type::CallMethod, 0), bytesOf(Wire::Encoder().u64(1).call(hugeOutput))},
        {"inline structure", header(Wire::Type::CallMethod, 0), bytesOf(Wire::Encoder().u64(1).call(inlineBytes))},
    };
    for (Hostile& c : cases)
        if (c.header.size == 0 && !c.payload.empty())
            c.header.size = uint32_t(c.payload.size());
    return cases;
}

TEST_F(DaemonTest, MalformedMessagesCloseOnlyTheirConnection)
{
    startDaemon();
    Program wellBehaved = startProgram([] {
        ready();
        for (int i = 0; i < 300; ++i)
            if (callHardwareInformation() != 0)
                return 1;
        return 0;
    });
    ASSERT_TRUE(waitReady(wellBehaved));
    for (const Hostile& c : hostileMessages()) {
        SCOPED_TRACE(c.what);
        int fd = connectRaw();
        ASSERT_GE(fd, 0);
        send(fd, &c.header, sizeof(c.header), MSG_NOSIGNAL);
        send(fd, c.payload.data(), c.payload.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(closedByPeer(fd));
        close(fd);
    }
    // Truncated messages: the sender goes away in the middle of one.
    for (size_t cut : {size_t(3), sizeof(Wire::Header) + 2}) {
        int fd = connectRaw();
        Wire::Header header{100, uint16_t(Wire::Type::WaitQuiet), 0, 1};
        std::vector<uint8_t> bytes(sizeof(header) + 100);
        std::memcpy(bytes.data(), &header, sizeof(header));
        send(fd, bytes.data(), cut, MSG_NOSIGNAL);
        close(fd);
    }
    EXPECT_EQ(waitExit(wellBehaved), 0);
    EXPECT_EQ(run(callHardwareInformation), 0);
}

// Valid requests of every kind with random bytes changed, cut short or run on; and random bytes. Each goes on a
// connection of its own, which then closes. HL40_SOCKET_FUZZ_ITERATIONS sets how many (a longer run than CI's).
TEST_F(DaemonTest, RandomlyDamagedMessagesLeaveTheDaemonServing)
{
    startDaemon();
    const char* setting = std::getenv("HL40_SOCKET_FUZZ_ITERATIONS");
    const int iterations = setting ? std::atoi(setting) : 300;
    IOKitLib::PropertyValue matching = IOKitLib::PropertyValue::dictionary();
    matching.add("IOProviderClass", IOKitLib::PropertyValue::string("IOService"));
    IOKitLib::MethodCall call;
    call.selector = 1;
    call.scalarOutputCapacity = 1;
    const std::vector<std::pair<Wire::Type, Wire::Encoder>> seeds = {
        {Wire::Type::MatchingServices, Wire::Encoder().value(matching)},
        {Wire::Type::EntryProperty, Wire::Encoder().u64(1).string("IOClass")},
        {Wire::Type::OpenConnection, Wire::Encoder().u64(1).u64(1).u32(0)},
        {Wire::Type::CallMethod, Wire::Encoder().u64(1).call(call)},
        {Wire::Type::MapMemory, Wire::Encoder().u64(1).u32(0).u64(1).u32(0)},
        {Wire::Type::AddMatchingNotification, Wire::Encoder().string("IOServiceFirstMatch").value(matching).u64(1)},
        {Wire::Type::Release, Wire::Encoder().u64(1)},
    };
    std::mt19937 random(2112);
    for (int i = 0; i < iterations; ++i) {
        const auto& [type, payload] = seeds[random() % seeds.size()];
        std::vector<uint8_t> bytes(sizeof(Wire::Header));
        Wire::Header header{uint32_t(payload.data().size()), uint16_t(type), 0, uint64_t(i)};
        std::memcpy(bytes.data(), &header, sizeof(header));
        bytes.insert(bytes.end(), payload.data().begin(), payload.data().end());
        switch (random() % 4) {
        case 0:  // bytes changed, the header too
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
            break;
        case 1:  // cut short
            bytes.resize(random() % bytes.size());
            break;
        case 2:  // run on
            for (int more = 1 + int(random() % 64); more > 0; --more)
                bytes.push_back(uint8_t(random()));
            break;
        default:  // random bytes behind a sound header
            for (size_t at = sizeof(Wire::Header); at < bytes.size(); ++at)
                bytes[at] = uint8_t(random());
            break;
        }
        int fd = connectRaw();
        ASSERT_GE(fd, 0) << "the daemon stopped serving after message " << i;
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        close(fd);
    }
    EXPECT_EQ(run(callHardwareInformation), 0);
}

TEST_F(DaemonTest, ProgramsSeeTheirServicesEndWhenTheDaemonGoes)
{
    startDaemon();
    Program watcher = startProgram([] {
        io_iterator_t services = IO_OBJECT_NULL;
        IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(kHardwareInformation), &services);
        io_service_t service = IOIteratorNext(services);
        IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
        CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
        static bool terminatedMessage = false;
        static int terminatedServices = 0;
        io_object_t interest = IO_OBJECT_NULL;
        IOServiceAddInterestNotification(
            port, service, kIOGeneralInterest,
            [](void*, io_service_t, uint32_t type, void*) {
                terminatedMessage = terminatedMessage || type == kIOMessageServiceIsTerminated;
            },
            nullptr, &interest);
        auto drain = [](void*, io_iterator_t iterator) {
            while (io_object_t next = IOIteratorNext(iterator)) {
                ++terminatedServices;
                IOObjectRelease(next);
            }
        };
        io_iterator_t matched = IO_OBJECT_NULL;
        io_iterator_t terminated = IO_OBJECT_NULL;
        IOServiceAddMatchingNotification(port, kIOFirstMatchNotification, IOServiceMatching(kHardwareInformation),
                                         [](void*, io_iterator_t iterator) {
                                             while (io_object_t next = IOIteratorNext(iterator))
                                                 IOObjectRelease(next);
                                         },
                                         nullptr, &matched);
        while (io_object_t next = IOIteratorNext(matched))
            IOObjectRelease(next);
        IOServiceAddMatchingNotification(port, kIOTerminatedNotification, IOServiceMatching(kHardwareInformation),
                                         drain, nullptr, &terminated);
        drain(nullptr, terminated);
        ready();
        for (int i = 0; i < 400 && !(terminatedMessage && terminatedServices == 1); ++i)
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
        io_connect_t connect = IO_OBJECT_NULL;
        bool callsFail = IOServiceOpen(service, mach_task_self(), 0, &connect) == kIOReturnNotResponding;
        return terminatedMessage && terminatedServices == 1 && callsFail ? 0 : 1;
    });
    ASSERT_TRUE(waitReady(watcher));
    killDaemon(SIGKILL);
    EXPECT_EQ(waitExit(watcher), 0);
}

}  // namespace
}  // namespace KernelHostTest
