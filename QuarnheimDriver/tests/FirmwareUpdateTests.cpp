// Firmware update end to end through the firmware-update user client, as the updater does it, and the
// controller's refusals: one operation at a time, images that would reach the header page, bounded flash waits.
#include <gmock/gmock.h>

#include <string.h>

#include <thread>

#include <DriverHelpers/FirmwareUpdateTypes.h>
#include <DriverHelpers/firmwareFlashHeaderClass.h>

#include "DriverFixture.h"

using namespace com_velnor_kdt_DriverHelpers;

namespace QuarnheimTest {
namespace {

// Drives flash updates at two levels. FirmwareUpdateTest sends selectors to a user client, which
// queues an erase, write or read, and then polls the state until the step is idle.
// FirmwareControllerTest calls the controller directly, where a prepare call claims the flash and
// the matching erase, write or read does the work on the test's thread. A full cycle runs
// unprotect, erase, write, read back, protect, complete. Progress reaches 100 for refused and
// abandoned steps too, so the tests judge the outcome by the log and the flash contents.
enum Selector : uint32_t {
    kGetSerialNumber = 0,
    kGetNumberOfFirmware = 1,
    kGetFirmwareInfo = 2,
    kConfigureUpdate = 3,
    kQueueErase = 4,
    kQueueWrite = 5,
    kQueueRead = 6,
    kCompleteUpdate = 7,
    kGetState = 8,
};
constexpr uint64_t kImage = 1;

struct Progress {
    uint64_t state = 0;
    uint64_t percent = 0;
};

class FirmwareUpdateTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        fasterFlash();
    }

    // Shorter than the flash's real times, so a whole erase takes a fraction of a second of machine time.
    void fasterFlash()
    {
        box().setFlashTimings({.pageProgram = 200 * Machine::kNanosPerMicro,
                               .sectorErase = 2 * Machine::kNanosPerMilli,
                               .bulkErase = 100 * Machine::kNanosPerMilli,
                               .writeStatus = 1 * Machine::kNanosPerMilli});
    }

    IOUserClient* openUpdater()
    {
        IOService* service = nub("com_velnor_kdt_HL40FirmwareUpdateDevice");
        EXPECT_NE(service, nullptr);
        return service ? open(service) : nullptr;
    }

    IOReturn withBuffer(IOUserClient* client, uint32_t selector, std::vector<uint64_t> scalars, const void* address,
                        uint64_t length)
    {
        // The client receives only an address and a length, so the caller's buffer must stay alive
        // until the queued step is idle. The write and readBack helpers ensure this by waiting
        // before they return.
        const FirmwareUpdateBufferStruct range = {reinterpret_cast<uint64_t>(address), length};
        return call(client, selector, scalars, &range, sizeof(range)).result;
    }

    Progress state(IOUserClient* client)
    {
        Hl40Testing::CallResult result = call(client, kGetState, {}, nullptr, 0, 3);
        EXPECT_EQ(result.result, kIOReturnSuccess);
        // The first scalar is skipped; the second is the state and the third the percentage. A
        // short answer gives a zeroed Progress instead of an access past the end.
        return result.scalars.size() == 3 ? Progress{result.scalars[1], result.scalars[2]} : Progress{};
    }

    // Polls as the updater does until the step is done; the percentages seen on the way.
    std::vector<uint64_t> waitUntilIdle(IOUserClient* client)
    {
        std::vector<uint64_t> seen;
        for (Progress progress; (progress = state(client)).state != kFirmwareUpdateStateIdle;) {
            // Only changes are kept, so a long step polled many times leaves a short list. Values
            // that pass between two polls are missed.
            if (seen.empty() || seen.back() != progress.percent) {
                seen.push_back(progress.percent);
            }
            std::this_thread::yield();
        }
        // Read once more after the step has ended, because the loop drops the reading that
        // reported idle. This also means the list is never empty, even when the step was over
        // before the first poll.
        seen.push_back(state(client).percent);
        return seen;
    }

    void configure(IOUserClient* client, uint64_t option)
    {
        // A failed ASSERT here returns from this helper only; the calling test carries on.
        ASSERT_EQ(withBuffer(client, kConfigureUpdate, {option, kImage}, nullptr, 0), kIOReturnSuccess);
    }

    std::vector<uint64_t> erase(IOUserClient* client)
    {
        EXPECT_EQ(call(client, kQueueErase, {kImage}).result, kIOReturnSuccess);
        return waitUntilIdle(client);
    }

    std::vector<uint64_t> write(IOUserClient* client, const std::vector<uint8_t>& image)
    {
        // The scalars after the image are year, month and day. They end up in the flash header as
        // text, here 2026-12-14.
        EXPECT_EQ(withBuffer(client, kQueueWrite, {kImage, 2026, 12, 14}, image.data(), image.size()),
                  kIOReturnSuccess);
        return waitUntilIdle(client);
    }

    std::vector<uint8_t> readBack(IOUserClient* client, size_t length)
    {
        std::vector<uint8_t> buffer(length, 0);
        EXPECT_EQ(withBuffer(client, kQueueRead, {kImage}, buffer.data(), buffer.size()), kIOReturnSuccess);
        waitUntilIdle(client);
        return buffer;
    }

    static bool risesTo100(const std::vector<uint64_t>& percents)
    {
        // Equal neighbours count as rising. Calling back() needs a non-empty list, which
        // waitUntilIdle provides.
        return std::is_sorted(percents.begin(), percents.end()) && percents.back() == 100;
    }

    com_velnor_kdt_Quarnheim::HardwareInformationStruct hardwareInformation()
    {
        // The machine has to settle first, since this is also called straight after a restart,
        // when the device may still be coming up.
        settle();
        com_velnor_kdt_Quarnheim::HardwareInformationStruct information = {};
        IOUserClient* client = open(nub("com_velnor_kdt_HL40HardwareInformationDevice"));
        Hl40Testing::CallResult result = call(client, 0, {}, nullptr, 0, 0, sizeof(information));
        EXPECT_EQ(result.result, kIOReturnSuccess);
        memcpy(&information, result.structure.data(), sizeof(information));
        close(client);
        return information;
    }

    static constexpr Emulator::FirmwareVersion kNewFirmware{0x24, 0x0B, 0x01};
};

TEST_F(FirmwareUpdateTest, UpdateCycleWritesTheImageAndTheHeaderAndTheBoxRunsItAfterARestart)
{
    IOUserClient* client = openUpdater();
    ASSERT_NE(client, nullptr);
    configure(client, kConfigureUpdateUnprotect);
    // The mask 0x1C keeps bits 2 to 4 of the status register, the block protect bits. They are
    // clear after the unprotect step and all set again after the protect step.
    EXPECT_EQ(box().flashStatus() & 0x1C, 0);
    EXPECT_TRUE(risesTo100(erase(client)));
    EXPECT_EQ(box().flashContents(), std::vector<uint8_t>(Emulator::kFlashSize, 0xFF));

    const std::vector<uint8_t> image = Emulator::makeFirmwareImage(kNewFirmware, 0x3000, 7);
    const std::vector<uint64_t> writeProgress = write(client, image);
    EXPECT_TRUE(risesTo100(writeProgress));
    // More than two different percentages show that progress was reported during the write, not
    // just at its start and end.
    EXPECT_GT(writeProgress.size(), 2u);

    // Read back as the updater verifies: the bitstream from its sync word lies at address 0.
    const size_t bitstream = image.size() - Emulator::kFirmwareSyncOffset;
    std::vector<uint8_t> back = readBack(client, bitstream);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin() + Emulator::kFirmwareSyncOffset));

    firmwareFlashHeaderClass header;
    std::vector<uint8_t> flash = box().flashContents();
    // The header occupies the last 256-byte page of the 2 MB flash: 0x200000 - 0x100 = 0x1FFF00.
    memcpy(header.getBytes(), &flash[0x1FFF00], 255);
    ASSERT_TRUE(header.validate());
    EXPECT_EQ(header.getVersion(), 0x24u);
    EXPECT_EQ(header.getBuild(), 0x0Bu);
    EXPECT_EQ(header.getTrack(), 0x01u);
    EXPECT_TRUE(header.isProgrammedBySoftware());
    // Built without a length, so the comparison also requires a zero byte right after the ten
    // characters of the date. The text at 55 is cut to ten characters instead, and whatever
    // follows it is not checked.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.getBytes()) + 10), "2026-12-14");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.getBytes()) + 55, 10), "2.6.2.0002");
    // The hardware information shows the flash's new version at once, the running design only after a restart.
    com_velnor_kdt_Quarnheim::HardwareInformationStruct information = hardwareInformation();
    EXPECT_EQ(information.flashBuild, 0x0B);
    EXPECT_EQ(information.fpgaVersion[1], 0x0A);

    configure(client, kConfigureUpdateProtect);
    EXPECT_EQ(box().flashStatus() & 0x1C, 0x1C);
    EXPECT_EQ(call(client, kCompleteUpdate, {kImage}).result, kIOReturnSuccess);
    close(client);

    machine().restart();
    ASSERT_EQ(box().runningFirmware(), kNewFirmware);
    information = hardwareInformation();
    EXPECT_EQ(information.fpgaVersion[0], 0x24);
    EXPECT_EQ(information.fpgaVersion[1], 0x0B);
    EXPECT_EQ(information.fpgaVersion[2], 0x01);
}

TEST_F(FirmwareUpdateTest, SafeModeBoxComesUpInFullModeAfterItsUpdate)
{
    bootMachine("safe");
    // SetUp applied the short timings before this second boot, so they are set again for the box
    // that is now running.
    fasterFlash();
    // With no full driver present, the update below has to work through the firmware update nub
    // alone.
    ASSERT_EQ(fullDriver(), nullptr);
    IOUserClient* client = openUpdater();
    ASSERT_NE(client, nullptr);
    configure(client, kConfigureUpdateUnprotect);
    erase(client);
    write(client, Emulator::makeFirmwareImage(Emulator::kSupportedFirmware));
    configure(client, kConfigureUpdateProtect);
    close(client);

    machine().restart();
    EXPECT_NE(fullDriver(), nullptr);
    EXPECT_EQ(hardwareInformation().safeMode, 0);
}

TEST_F(FirmwareUpdateTest, BitstreamThatWouldReachTheHeaderPageIsRefused)
{
    IOUserClient* client = openUpdater();
    configure(client, kConfigureUpdateUnprotect);
    erase(client);
    const std::vector<uint8_t> image = Emulator::makeFirmwareImage(kNewFirmware, Emulator::kFlashSize, 1);
    // A refused write still runs to 100 percent and its queue call still succeeds. Only the log
    // line and the blank flash show the refusal; the blank flash also proves that no header was
    // written for an image that is not there.
    EXPECT_TRUE(risesTo100(write(client, image)));
    EXPECT_TRUE(log.contains("would overwrite the flash header, nothing programmed"));
    EXPECT_EQ(box().flashContents(), std::vector<uint8_t>(Emulator::kFlashSize, 0xFF));
}

TEST_F(FirmwareUpdateTest, ClosingTheClientWhileAnEraseRunsLeavesTheControllerIdle)
{
    IOUserClient* client = openUpdater();
    // A flash that never leaves the busy state keeps the erase from finishing by itself, so the
    // close is certain to meet a running operation.
    box().setFaults({.flashStuckBusy = true});
    ASSERT_EQ(call(client, kQueueErase, {kImage}).result, kIOReturnSuccess);
    close(client);
    // Lifted only after the close, so closing has to cope with a flash that is still busy. The
    // second client must then find an idle controller at 100 percent, not the remains of the first
    // one's erase.
    box().setFaults({});

    client = openUpdater();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(state(client).state, kFirmwareUpdateStateIdle);
    EXPECT_EQ(state(client).percent, 100u);
}

// Calls the controller without a user client, so each operation has finished when its call returns
// and no polling is needed. It also allows states a client would hardly hit on purpose, such as an
// operation that is prepared but not yet run.
class FirmwareControllerTest : public FirmwareUpdateTest {
protected:
    void SetUp() override
    {
        FirmwareUpdateTest::SetUp();
        ASSERT_NE(fullDriver(), nullptr);
        // The controller runs on the test's thread, which the machine does not wait for: with the board clock
        // stopped no tick moves time while the flash works.
        box().setFaults({.clockStopped = true});
        m_controller = fullDriver()->getFirmwareUpdateController();
        // Taken before any operation, so a test can show that a refused one left every byte as it
        // was.
        m_factoryFlash = box().flashContents();
    }

    void unprotectAndErase()
    {
        m_controller->configureUpdate(static_cast<ConfigureUpdateOptionsEnum>(kConfigureUpdateUnprotect),
                                      kFirmwareIDMain, nullptr, 0);
        // The prepare call must come first: it reserves the controller for this step, and an
        // erase() without it would do nothing.
        m_controller->prepareErase(kFirmwareIDMain);
        m_controller->erase();
    }

    uint64_t percent()
    {
        FirmwareIDEnum id;
        FirmwareUpdateProgressStateEnum current;
        uint64_t percent = 0;
        m_controller->getState(&id, &current, &percent);
        // Besides fetching the percentage, this checks that the controller is idle again, so a
        // step that failed to release it shows up in every test that asks.
        EXPECT_EQ(current, kFirmwareUpdateStateIdle);
        return percent;
    }

    com_velnor_kdt_Quarnheim::FirmwareUpdateController* m_controller = nullptr;
    std::vector<uint8_t> m_factoryFlash;
};

TEST_F(FirmwareControllerTest, PreparedOperationHoldsOffEveryOther)
{
    m_controller->prepareErase(kFirmwareIDMain);
    std::vector<uint8_t> image = Emulator::makeFirmwareImage(kNewFirmware);
    m_controller->prepareWrite(kFirmwareIDMain, IOMemoryDescriptor::withAddress(image.data(), image.size(),
                                                                                 kIODirectionOut),
                               int(image.size()), 2026, 1, 1);
    m_controller->configureUpdate(static_cast<ConfigureUpdateOptionsEnum>(kConfigureUpdateUnprotect),
                                  kFirmwareIDMain, nullptr, 0);
    m_controller->completeUpdate(kFirmwareIDMain);
    m_controller->write();  // not the prepared step: does nothing
    // The three refusals come from prepareWrite, configureUpdate and completeUpdate. The
    // unprepared write() adds no line of its own.
    EXPECT_EQ(log.count("Refused while another flash operation is in progress"), 3u);

    FirmwareIDEnum id;
    FirmwareUpdateProgressStateEnum current;
    // Starts at 100 so that the 0 expected below can only come from getState.
    uint64_t progress = 100;
    m_controller->getState(&id, &current, &progress);
    EXPECT_EQ(current, kFirmwareUpdateStateErase);
    EXPECT_EQ(progress, 0u);
    EXPECT_EQ(box().flashContents(), m_factoryFlash);
    EXPECT_EQ(box().flashStatus() & 0x1C, 0x1C);

    m_controller->erase();  // the prepared step; the flash is still protected, so nothing changes
    EXPECT_EQ(percent(), 100u);
    EXPECT_EQ(box().flashContents(), m_factoryFlash);
}

TEST_F(FirmwareControllerTest, CancelStopsAnEraseAfterItsSectorAndAWriteBeforeItsHeader)
{
    m_controller->configureUpdate(static_cast<ConfigureUpdateOptionsEnum>(kConfigureUpdateUnprotect),
                                  kFirmwareIDMain, nullptr, 0);
    // Set before the erase is even prepared, so the request has to survive prepareErase. The erase
    // looks at it only after a sector is done, which gives exactly one erased sector of 0x10000
    // bytes. The flag stays set for the write below until it is withdrawn.
    m_controller->cancelProcessing(true);
    m_controller->prepareErase(kFirmwareIDMain);
    m_controller->erase();
    EXPECT_EQ(percent(), 100u);
    std::vector<uint8_t> flash = box().flashContents();
    EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.begin() + 0x10000), std::vector<uint8_t>(0x10000, 0xFF));
    EXPECT_EQ(flash[0x1FFF00], 0x1D);  // only the first sector went

    // Sector 0 is blank now: a cancelled write programs its first page and still the header page.
    std::vector<uint8_t> image = Emulator::makeFirmwareImage(kNewFirmware, 0x3000, 5);
    m_controller->prepareWrite(kFirmwareIDMain,
                               IOMemoryDescriptor::withAddress(image.data(), image.size(), kIODirectionOut),
                               int(image.size()), 2026, 1, 1);
    m_controller->write();
    m_controller->cancelProcessing(false);
    EXPECT_EQ(percent(), 100u);
    flash = box().flashContents();
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 256, image.begin() + Emulator::kFirmwareSyncOffset));
    // Byte 512 opens the third page of 256 bytes; it must still be blank after the cancelled
    // write.
    EXPECT_EQ(flash[512], 0xFF);
}

TEST_F(FirmwareControllerTest, ImageShorterThanItsVersionTextIsRefused)
{
    unprotectAndErase();
    uint8_t image[8] = {0xFF, 0xFF, 0xAA, 0x99, 1, 2, 3, 4};
    m_controller->prepareWrite(kFirmwareIDMain, IOMemoryDescriptor::withAddress(image, sizeof(image), kIODirectionOut),
                               sizeof(image), 2026, 1, 1);
    m_controller->write();
    EXPECT_EQ(percent(), 100u);
    EXPECT_TRUE(log.contains("FirmwareUpdateController::write: Image of 8 bytes is too short, nothing programmed."));
    // The whole flash is compared, so this also rules out a header page written for the refused
    // image.
    EXPECT_EQ(box().flashContents(), std::vector<uint8_t>(Emulator::kFlashSize, 0xFF));
}

TEST_F(FirmwareControllerTest, LengthIsCutToTheMemoryHandedOver)
{
    unprotectAndErase();
    std::vector<uint8_t> image = Emulator::makeFirmwareImage(kNewFirmware, 0x1000, 3);
    m_controller->prepareWrite(kFirmwareIDMain,
                               IOMemoryDescriptor::withAddress(image.data(), image.size(), kIODirectionOut), -1, 2026,
                               1, 1);
    m_controller->write();
    std::vector<uint8_t> flash = box().flashContents();
    const size_t bitstream = image.size() - Emulator::kFirmwareSyncOffset;
    EXPECT_TRUE(std::equal(image.begin() + Emulator::kFirmwareSyncOffset, image.end(), flash.begin()));
    EXPECT_EQ(flash[bitstream], 0xFF);
    // The erase above blanked this page, so the 0x1D can only come from this write.
    EXPECT_EQ(flash[0x1FFF00], 0x1D);  // the header page
}

// A descriptor whose memory cannot be wired; it counts the calls that would undo a wiring.
class UnwirableDescriptor : public IOMemoryDescriptor {
    OSDeclareDefaultStructors(UnwirableDescriptor)

public:
    static UnwirableDescriptor* make(IOByteCount length)
    {
        UnwirableDescriptor* descriptor = OSTypeAlloc(UnwirableDescriptor);
        // The object exists before it is initialised, so a failed init has to release it; the
        // macro also clears the pointer, and the caller gets null.
        if (descriptor && !descriptor->initDescriptor(length, kIODirectionOut)) {
            OSSafeReleaseNULL(descriptor);
        }
        return descriptor;
    }
    IOReturn prepare(IODirection) override { return kIOReturnVMError; }
    IOReturn complete(IODirection) override
    {
        ++completes;
        return kIOReturnSuccess;
    }
    Range resolve() const override { return {kernel_task, 0, getLength()}; }
    bool isWired() const override { return false; }

    // Belongs to the class, so the count can be read without touching a descriptor that was handed
    // to the controller. The test sets it back to zero for each pass.
    static inline int completes = 0;
};

// Defines the metaclass that OSDeclareDefaultStructors declared; the IOKit object system needs it
// to allocate the class and to cast to it.
OSDefineMetaClassAndStructors(UnwirableDescriptor, IOMemoryDescriptor)

TEST_F(FirmwareControllerTest, FailedPrepareIsNotCompleted)
{
    for (bool isWrite : {true, false}) {
        UnwirableDescriptor::completes = 0;
        UnwirableDescriptor* descriptor = UnwirableDescriptor::make(0x2000);
        ASSERT_NE(descriptor, nullptr);
        if (isWrite) {
            m_controller->prepareWrite(kFirmwareIDMain, descriptor, 0x2000, 2026, 1, 1);
            m_controller->write();
        } else {
            m_controller->prepareRead(kFirmwareIDMain, descriptor, 0x2000);
            m_controller->read();
        }
        // In IOKit each complete() must pair with a prepare() that succeeded. One call too many
        // would undo a wiring that was never made, so both error paths have to skip it.
        EXPECT_EQ(UnwirableDescriptor::completes, 0);
        EXPECT_EQ(percent(), 100u);
    }
    EXPECT_TRUE(log.contains("FirmwareUpdateController::write: Cannot map bitstream into kernel memory!"));
    EXPECT_TRUE(log.contains("FirmwareUpdateController::read: Cannot map bitstream into kernel memory!"));
    EXPECT_EQ(box().flashContents(), m_factoryFlash);
}

TEST_F(FirmwareUpdateTest, FlashThatStaysBusyEndsTheOperationWithAnError)
{
    IOUserClient* client = openUpdater();
    box().setFaults({.flashStuckBusy = true});
    // The erase is accepted and ends at 100 percent although the flash never became ready. The
    // bounded wait is what lets the polling return at all, and the log holds the only sign of the
    // error.
    EXPECT_TRUE(risesTo100(erase(client)));
    EXPECT_TRUE(log.contains("did not change in time, flash operation abandoned"));
    box().setFaults({});
}

TEST_F(FirmwareUpdateTest, UnplugDuringAnEraseEndsItAndStopsTheDriver)
{
    IOUserClient* client = openUpdater();
    configure(client, kConfigureUpdateUnprotect);
    // One second for each sector leaves ample time to pull the box out while the erase is running.
    box().setFlashTimings({.sectorErase = 1 * Machine::kNanosPerSecond});
    ASSERT_EQ(call(client, kQueueErase, {kImage}).result, kIOReturnSuccess);
    // The flash has 32 sectors of 64 KB, so one of them is just over 3 percent. Waiting for 3 puts
    // the removal in the middle of the erase, with most sectors still to go.
    while (state(client).percent < 3) {
        std::this_thread::yield();
    }
    // The box answers all ones from now on: the erase notices it at its next status read.
    box().setFaults({.removed = true});
    waitUntilIdle(client);
    EXPECT_TRUE(log.contains("FirmwareUpdateController: The board is gone, flash operation abandoned."));
    EXPECT_TRUE(safetyDriver()->getDravo()->isDeviceRemoved());

    IOPCIDevice* device = machine().boxDevice(0);
    // Keeps the device object alive past the unplug, so it can still be asked for its client
    // afterwards.
    device->retain();
    machine().bus().unplug(device);
    // The driver's termination goes on after unplug, so the client is checked only when the
    // machine is quiet.
    machine().waitQuiet();
    EXPECT_EQ(device->getClient(), nullptr);
    device->release();
    box().setFaults({});
    std::vector<uint8_t> flash = box().flashContents();
    EXPECT_EQ(flash[0x1FFF00], 0x1D);  // the last sector was never erased
}

}  // namespace
}  // namespace QuarnheimTest
