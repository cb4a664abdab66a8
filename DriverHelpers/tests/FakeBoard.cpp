// The kernel side of the service tests: a fake board driver, its nubs, fake chips and fake controllers.
#include "FakeBoard.h"

#include "FakeBoardHost.h"

#include <DriverHelpers/FirmwareUpdateDevice.h>
#include <DriverHelpers/HardwareComponent.h>
#include <DriverHelpers/RGBLookupDevice.h>
#include <DriverHelpers/RegisterAccessDevice.h>
#include <DriverHelpers/RegisterAccessInterface.h>
#include <DriverHelpers/WYSIWYGDevice.h>

#include <IOKit/IOKernel.h>
#include <IOKit/IOUserClient.h>
#include <Kernel/Task.h>
#include <IOKit/IOWorkLoop.h>
#include <Machine/Clock.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

using namespace com_velnor_kdt_DriverHelpers;

namespace FakeBoard {

// The firmware-update controller: keeps the state as the real one does; erase can be held running.
class FirmwareController : public FirmwareUpdateInterface {
public:
    void getSerialNumber(char* serialNumber) override;
    uint32_t getNumberOfFirmware() override { return 1; }
    void getFirmwareInfo(uint32_t index, FirmwareUpdateFirmwareInformationStruct* info, uint64_t* flashSize) override;
    void configureUpdate(ConfigureUpdateOptionsEnum option, FirmwareIDEnum id, IOMemoryDescriptor* buffer,
                         int length) override;
    void prepareErase(FirmwareIDEnum id) override;
    void erase() override;
    void prepareWrite(FirmwareIDEnum id, IOMemoryDescriptor* source, int length, uint64_t year, uint64_t month,
                      uint64_t day) override;
    void write() override;
    void prepareRead(FirmwareIDEnum id, IOMemoryDescriptor* destination, int length) override;
    void read() override;
    void completeUpdate(FirmwareIDEnum id) override;
    void getState(FirmwareIDEnum* id, FirmwareUpdateProgressStateEnum* state, uint64_t* percent) override;
    // Cancelling only sets a flag; the wait loop in erase polls it. The flag stays set until a
    // call with false clears it.
    void cancelProcessing(bool cancel) override { cancelled = cancel; }

    // The calls that reached the controller, by name, with their image numbers ("prepareWrite 1").
    std::vector<std::string> calls();
    std::vector<uint8_t> flash();  // what the last write programmed
    uint64_t date[3] = {};         // year, month, day of the last write
    // Set by configureUpdate and the prepare calls; write and read size their transfer by it, so a
    // prepare has to come first.
    int lastLength = 0;
    uint32_t lastOption = 0;
    bool lastHadBuffer = false;

    std::atomic<bool> holdErase{false};  // a running erase waits until this clears or the step is cancelled
    // True while erase is in progress, so a test can wait for the step to be under way before it
    // cancels or releases it.
    std::atomic<bool> eraseRunning{false};
    std::atomic<bool> cancelled{false};

    // Takes over the descriptor handed with a prepare call (null: lets the last one go).
    void keep(IOMemoryDescriptor* descriptor, int length);

private:
    void setState(FirmwareIDEnum id, FirmwareUpdateProgressStateEnum state, uint64_t percent);
    void record(const std::string& call, uint32_t id);

    // Guards the id, state, percentage, call list and flash contents. The date and the last...
    // fields are outside it.
    std::mutex m_lock;
    FirmwareIDEnum m_id = kFirmwareID0;
    FirmwareUpdateProgressStateEnum m_state = kFirmwareUpdateStateIdle;
    uint64_t m_percent = 100;
    std::vector<std::string> m_calls;
    std::vector<uint8_t> m_flash;
    // Holds a reference handed over by a prepare call. It is released when write or read finishes,
    // or when keep replaces it.
    IOMemoryDescriptor* m_pending = nullptr;
};

// The RGB lookup controller: keeps what it was given.
class RGBLookupController : public RGBLookupInterface {
public:
    void validateUserSettings(uint64_t* forceHdmiOutputRgb, uint64_t* rgbLookupEnabled) const override;
    void setIsCalibrating(uint64_t value) override { calibrating = value; }
    void setProcamp(int hue, int chroma, int contrast, int brightness) override;
    void getRedLookupTable(RGBLookupUserClientTable* table) const override { *table = tables[0]; }
    void setRedLookupTable(const RGBLookupUserClientTable& table) override { tables[0] = table; }
    void getGreenLookupTable(RGBLookupUserClientTable* table) const override { *table = tables[1]; }
    void setGreenLookupTable(const RGBLookupUserClientTable& table) override { tables[1] = table; }
    void getBlueLookupTable(RGBLookupUserClientTable* table) const override { *table = tables[2]; }
    void setBlueLookupTable(const RGBLookupUserClientTable& table) override { tables[2] = table; }
    void setYCbCrToRGBCoefficients(const uint16_t (*standardDefinition)[4],
                                   const uint16_t (*highDefinition)[4]) override;

    std::atomic<uint64_t> calibrating{0};
    int procamp[4] = {};
    // Index 0 is red, 1 green and 2 blue, the order in which rgb() copies them out.
    RGBLookupUserClientTable tables[3] = {};
    RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B coefficients = {};
};

}  // namespace FakeBoard

// Connects the register-access service to the fake chips by passing each call to the
// RegisterAccessInterface in g_board, so index checks and record loops of the real class are
// exercised.
class TestRegisterAccessDevice : public com_velnor_kdt_RegisterAccessDevice {
    OSDeclareDefaultStructors(TestRegisterAccessDevice)

public:
    uint32_t getNumberOfComponent(uint32_t* count) override;
    IOReturn getComponentInfo(uint32_t index, HardwareComponentInfo* info) override;
    IOReturn read(uint32_t index, RegisterAccessParameters* records, uint32_t count) override;
    IOReturn write(uint32_t index, RegisterAccessParameters* records, uint32_t count) override;
};

// Supplies the board's FirmwareController, through which the inherited service code does its work.
class TestFirmwareUpdateDevice : public com_velnor_kdt_FirmwareUpdateDevice {
    OSDeclareDefaultStructors(TestFirmwareUpdateDevice)

public:
    FirmwareUpdateInterface* getController() override;
};

class TestWYSIWYGDevice : public com_velnor_kdt_WYSIWYGDevice {
    OSDeclareDefaultStructors(TestWYSIWYGDevice)

public:
    IOReturn getWYSIWYGInfo(WYSIWYGInfo* info) override;
};

// The superclass named here must match the class declaration, because callWithStaleOutput finds
// services by metaCast along this chain.
OSDefineMetaClassAndStructors(TestRegisterAccessDevice, com_velnor_kdt_RegisterAccessDevice)
OSDefineMetaClassAndStructors(TestFirmwareUpdateDevice, com_velnor_kdt_FirmwareUpdateDevice)
OSDefineMetaClassAndStructors(TestWYSIWYGDevice, com_velnor_kdt_WYSIWYGDevice)

namespace {

// A chip of 16 registers at addresses 0 to 15.
class FakeChip : public HardwareComponent {
public:
    // The index makes each chip distinguishable: chip 0 is FAKE0.xml at address 0x40 on the FPGA
    // bus, chip 1 is FAKE1.xml at 0x41 on I2C.
    explicit FakeChip(uint32_t index)
    {
        snprintf(m_componentInfo.fileName, sizeof(m_componentInfo.fileName), "FAKE%u.xml", index);
        strcpy(m_componentInfo.specDate, "2011-08-17");
        m_componentInfo.address = 0x40 + index;
        m_componentInfo.busType = index == 0 ? kHardwareComponentBusFPGA : kHardwareComponentBusI2C;
    }

    bool read(RegisterAccessParameters* record) override
    {
        // An address past the last register is refused with the record's value unchanged.
        if (record->address >= FakeBoard::kChipRegisters) {
            return false;
        }
        record->value = registers[record->address];
        return true;
    }

    bool write(RegisterAccessParameters* record) override
    {
        if (record->address >= FakeBoard::kChipRegisters) {
            return false;
        }
        uint32_t& target = registers[record->address];
        // Only bits set in the mask change. A register of 0xF0 written with value 0xA5 and mask
        // 0x0F becomes 0xF5.
        target = (target & ~record->mask) | (record->value & record->mask);
        return true;
    }

    uint32_t registers[FakeBoard::kChipRegisters] = {};
};

// Everything one test run shares between the nubs, the fake controllers and the test's access
// functions. It is created by start and destroyed by stop.
struct Board {
    Board()
    {
        for (uint32_t i = 0; i < FakeBoard::kComponentCount; ++i) {
            // Chips are allocated one by one because components keeps raw pointers; growing the
            // vector moves the owners, not the chips.
            chips.push_back(std::make_unique<FakeChip>(i));
            components.addComponent(chips.back().get());
        }
    }

    std::vector<std::unique_ptr<FakeChip>> chips;
    RegisterAccessInterface components;
    FakeBoard::FirmwareController firmware;
    FakeBoard::RGBLookupController rgb;
    FakeBoard::RGBLookupController secondRgb;
    // Guards hasWYSIWYGRecord and wysiwyg, which the test sets while a service call may be reading
    // them.
    std::mutex wysiwygLock;
    bool hasWYSIWYGRecord = true;
    WYSIWYGInfo wysiwyg = {};
    std::vector<IOService*> services;  // retained
    // An extra pointer without a reference of its own; the one that keeps the device alive is in
    // services.
    com_velnor_kdt_RGBLookupDevice* rgbDevice = nullptr;
    unsigned int objectsAtStart = 0;
};

// Must be set before a nub is published, since publish and the nubs' methods use it without a null
// check.
std::unique_ptr<Board> g_board;

// Initialises, attaches and starts a nub on the board; the reference stays with the board.
void publish(IOService* board, IOService* nub, bool registerIt)
{
    // The order matters: a service is initialised before it is attached, and attached to its
    // provider before it is started.
    nub->init();
    nub->attach(board);
    nub->start(board);
    if (registerIt) {
        nub->registerService(kIOServiceSynchronous);
    }
    // The list takes over the reference from the allocation, so publish does not retain the nub
    // and stop releases it once.
    g_board->services.push_back(nub);
}

}  // namespace

FirmwareUpdateInterface* TestFirmwareUpdateDevice::getController()
{
    return &g_board->firmware;
}

uint32_t TestRegisterAccessDevice::getNumberOfComponent(uint32_t* count)
{
    *count = g_board->components.getNumberOfComponent();
    // The count is given both through the pointer and as the result, because the user client uses
    // one for its index check and the other for its reply.
    return *count;
}

IOReturn TestRegisterAccessDevice::getComponentInfo(uint32_t index, HardwareComponentInfo* info)
{
    g_board->components.getComponentInfo(index, info);
    return kIOReturnSuccess;
}

IOReturn TestRegisterAccessDevice::read(uint32_t index, RegisterAccessParameters* records, uint32_t count)
{
    g_board->components.read(index, records, count);
    return kIOReturnSuccess;
}

IOReturn TestRegisterAccessDevice::write(uint32_t index, RegisterAccessParameters* records, uint32_t count)
{
    g_board->components.write(index, records, count);
    return kIOReturnSuccess;
}

// As a board without a stored record answers: only the format, set to 0.
IOReturn TestWYSIWYGDevice::getWYSIWYGInfo(WYSIWYGInfo* info)
{
    std::lock_guard<std::mutex> guard(g_board->wysiwygLock);
    if (g_board->hasWYSIWYGRecord) {
        *info = g_board->wysiwyg;
    } else {
        // The other fields keep what the caller had in them, so stale bytes show up unless the
        // user client has zeroed the record.
        info->videoFormat = 0;
    }
    return kIOReturnSuccess;
}

namespace FakeBoard {

void FirmwareController::getSerialNumber(char* serialNumber)
{
    // The caller's buffer needs room for nine bytes, the terminator included.
    strcpy(serialNumber, "HL40TEST");
}

void FirmwareController::getFirmwareInfo(uint32_t index, FirmwareUpdateFirmwareInformationStruct* info,
                                         uint64_t* flashSize)
{
    info->firmwareID = kFirmwareIDMain;
    strcpy(info->firmwareName, "DRAVO");
    info->version = 0x24;
    info->build = 0x0A;
    info->day = 7;
    info->month = 3;
    info->year = 2011;
    info->numberOfProgrammation = 1;
    strcpy(info->programmedBy, "Kelmo Ware");
    info->boardFlag = 1;
    *flashSize = kFlashSize;
}

void FirmwareController::setState(FirmwareIDEnum id, FirmwareUpdateProgressStateEnum state, uint64_t percent)
{
    // One lock covers all three fields, so getState never sees a new state with an old id or
    // percentage.
    std::lock_guard<std::mutex> guard(m_lock);
    m_id = id;
    m_state = state;
    m_percent = percent;
}

void FirmwareController::getState(FirmwareIDEnum* id, FirmwareUpdateProgressStateEnum* state, uint64_t* percent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    *id = m_id;
    *state = m_state;
    *percent = m_percent;
}

void FirmwareController::record(const std::string& call, uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The image number is appended to the name, so call "erase" with id 1 is kept as "erase 1".
    m_calls.push_back(call + " " + std::to_string(id));
}

std::vector<std::string> FirmwareController::calls()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

std::vector<uint8_t> FirmwareController::flash()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_flash;
}

void FirmwareController::keep(IOMemoryDescriptor* descriptor, int length)
{
    // The new descriptor is adopted without a retain, so the caller must hand over a reference. A
    // descriptor left from an unfinished step is let go first.
    OSSafeReleaseNULL(m_pending);
    m_pending = descriptor;
    lastLength = length;
}

void FirmwareController::configureUpdate(ConfigureUpdateOptionsEnum option, FirmwareIDEnum id,
                                         IOMemoryDescriptor* buffer, int length)
{
    record("configureUpdate", id);
    lastOption = option;
    lastHadBuffer = buffer != nullptr;
    lastLength = length;
    // Only the presence and length of the buffer are noted; the reference that came with it ends
    // here.
    OSSafeRelease(buffer);
    setState(id, kFirmwareUpdateStateIdle, 100);
}

void FirmwareController::prepareErase(FirmwareIDEnum id)
{
    record("prepareErase", id);
    // The step is shown as an erase at 0 percent from the prepare call onwards, before erase
    // itself has started.
    setState(id, kFirmwareUpdateStateErase, 0);
}

void FirmwareController::erase()
{
    record("erase", m_id);
    eraseRunning = true;
    // Sleeping 1 ms at a time leaves the test free to act. The loop ends when the hold is lifted
    // or the cancel flag is set, and both paths finish as idle at 100 percent.
    while (holdErase && !cancelled) {
        IOSleep(1);
    }
    eraseRunning = false;
    setState(m_id, kFirmwareUpdateStateIdle, 100);
}

void FirmwareController::prepareWrite(FirmwareIDEnum id, IOMemoryDescriptor* source, int length, uint64_t year,
                                      uint64_t month, uint64_t day)
{
    record("prepareWrite", id);
    keep(source, length);
    date[0] = year;
    date[1] = month;
    date[2] = day;
    setState(id, kFirmwareUpdateStateWrite, 0);
}

void FirmwareController::write()
{
    record("write", m_id);
    std::vector<uint8_t> bytes(static_cast<size_t>(lastLength));
    // The descriptor's memory is prepared before it is read and completed afterwards. If prepare
    // fails, the buffer keeps its zeros and those are stored as the flash contents.
    if (m_pending->prepare() == kIOReturnSuccess) {
        m_pending->readBytes(0, bytes.data(), bytes.size());
        m_pending->complete();
    }
    OSSafeReleaseNULL(m_pending);
    {
        // The inner scope ends the lock before setState takes the same mutex, which is not
        // recursive; holding it across that call would deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        m_flash = bytes;
    }
    setState(m_id, kFirmwareUpdateStateIdle, 100);
}

void FirmwareController::prepareRead(FirmwareIDEnum id, IOMemoryDescriptor* destination, int length)
{
    record("prepareRead", id);
    keep(destination, length);
    setState(id, kFirmwareUpdateStateRead, 0);
}

void FirmwareController::read()
{
    record("read", m_id);
    std::vector<uint8_t> bytes = flash();
    // The reply has exactly the requested length: after a write of 4 bytes, a read of 6 returns
    // those 4 followed by two 0xFF, and a read of 2 returns the first two.
    bytes.resize(size_t(lastLength), 0xFF);
    if (m_pending->prepare() == kIOReturnSuccess) {
        m_pending->writeBytes(0, bytes.data(), bytes.size());
        m_pending->complete();
    }
    // The descriptor is released before the state turns idle, so a test that waits for idle finds
    // no pending reference.
    OSSafeReleaseNULL(m_pending);
    setState(m_id, kFirmwareUpdateStateIdle, 100);
}

void FirmwareController::completeUpdate(FirmwareIDEnum id)
{
    record("completeUpdate", id);
    setState(id, kFirmwareUpdateStateIdle, 100);
}

void RGBLookupController::validateUserSettings(uint64_t* forceHdmiOutputRgb, uint64_t* rgbLookupEnabled) const
{
    *forceHdmiOutputRgb = 1;
    *rgbLookupEnabled = 1;
}

void RGBLookupController::setProcamp(int hue, int chroma, int contrast, int brightness)
{
    procamp[0] = hue;
    procamp[1] = chroma;
    procamp[2] = contrast;
    procamp[3] = brightness;
}

void RGBLookupController::setYCbCrToRGBCoefficients(const uint16_t (*standardDefinition)[4],
                                                    const uint16_t (*highDefinition)[4])
{
    // Each pointer must lead to as many rows of four coefficients as the destination array holds,
    // since the length is taken from the destination.
    memcpy(coefficients.standardDefinition, standardDefinition, sizeof(coefficients.standardDefinition));
    memcpy(coefficients.highDefinition, highDefinition, sizeof(coefficients.highDefinition));
}

// Brings up the whole fixture: the Board comes first, then the kernel, the board service and its
// nubs. Each start needs a matching stop.
void start(bool withRGBController)
{
    g_board = std::make_unique<Board>();
    // The object count from boot is the baseline that stop subtracts.
    g_board->objectsAtStart = FakeBoardHost::boot(true);
    FakeBoardService* board = FakeBoardHost::startBoard();
    g_board->services.push_back(board);

    publish(board, new TestRegisterAccessDevice, true);
    publish(board, new TestFirmwareUpdateDevice, true);
    publish(board, new TestWYSIWYGDevice, true);
    g_board->rgbDevice = OSTypeAlloc(com_velnor_kdt_RGBLookupDevice);
    // Without a controller the RGB device is published with none, and giveRGBController can supply
    // it later.
    if (withRGBController) {
        g_board->rgbDevice->setRGBLookupInterface(&g_board->rgb);
    }
    publish(board, g_board->rgbDevice, false);  // it registers itself
    // Waits for the services to settle, so tests do not race with their start-up.
    IOKernel::waitQuiet();
}

// Returns how many objects more than at the start are still alive; 0 means the references balance.
// The services go down before their references are released, and g_board lasts until the end
// because the count and the releases use it.
int stop()
{
    IOKernel::shutdown();
    for (IOService* service : g_board->services) {
        service->release();
    }
    // A descriptor prepared but never written or read would otherwise be counted as a leak.
    g_board->firmware.keep(nullptr, 0);
    // The counts are made signed before subtraction, so a surplus of releases shows as a negative
    // number instead of a huge one.
    const int leaked = int(OSObject::metaClass->getInstanceCount()) - int(g_board->objectsAtStart);
    g_board.reset();
    return leaked;
}

std::vector<uint8_t> callWithStaleOutput(const char* serviceClass, uint32_t selector,
                                         const std::vector<uint64_t>& scalars, size_t outputSize)
{
    // Bytes still 0xA5 afterwards were not written by the service, which reveals output that a
    // handler left untouched.
    std::vector<uint8_t> output(outputSize, 0xA5);
    task_t administrator = task::createEmbedded(0);
    {
        // The calls run with the administrator as the current task, and the scope ends before that
        // task is released.
        Kernel::TaskScope scope(administrator);
        for (IOService* service : g_board->services) {
            IOUserClient* client = nullptr;
            // Services of other classes and those that refuse a client are skipped. If several
            // match, they all write to the same output and the last one determines what remains.
            if (!service->metaCast(serviceClass) ||
                service->newUserClient(administrator, administrator, 0, nullptr, &client) != kIOReturnSuccess) {
                continue;
            }
            // Zeroed arguments leave the memory descriptors null, so the output travels inline
            // through structureOutput.
            IOExternalMethodArguments arguments = {};
            arguments.selector = selector;
            arguments.scalarInput = scalars.data();
            arguments.scalarInputCount = uint32_t(scalars.size());
            arguments.structureOutput = output.data();
            arguments.structureOutputSize = uint32_t(output.size());
            // The result code is not kept; the returned bytes are what the test examines, for
            // refused calls as well.
            client->externalMethod(selector, &arguments);
            client->clientClose();
            // Closing starts termination, but the reference obtained from newUserClient still has
            // to be given back separately.
            client->release();
        }
    }
    administrator->release();
    // Termination may still be running after the close; waiting here keeps the client from
    // overlapping with the next call or the count in stop.
    IOKernel::waitQuiet();
    return output;
}

FirmwareRecord firmware()
{
    FirmwareController& controller = g_board->firmware;
    // The result is a copy, so later controller activity does not alter it. The call list and
    // flash are each copied under the lock, but in separate steps.
    FirmwareRecord record = {controller.calls(), controller.flash(), {}, controller.lastOption,
                             controller.lastHadBuffer, controller.cancelled};
    std::copy(controller.date, controller.date + 3, record.date);
    return record;
}

void holdErase(bool hold)
{
    g_board->firmware.holdErase = hold;
}

bool eraseRunning()
{
    return g_board->firmware.eraseRunning;
}

RGBRecord rgb()
{
    // Reports on the first controller only; what reaches secondRgb does not appear in this record.
    const RGBLookupController& controller = g_board->rgb;
    RGBRecord record = {controller.calibrating, {}, {}, controller.coefficients};
    std::copy(controller.procamp, controller.procamp + 4, record.procamp);
    std::copy(controller.tables, controller.tables + 3, record.tables);
    return record;
}

bool giveRGBController()
{
    return g_board->rgbDevice->setRGBLookupInterface(&g_board->rgb);
}

// Offers a different controller object from giveRGBController, so a test can see from the result
// how the device answers a second one.
bool giveSecondRGBController()
{
    return g_board->rgbDevice->setRGBLookupInterface(&g_board->secondRgb);
}

uint32_t& chipRegister(uint32_t component, uint32_t address)
{
    // The component index is checked by at(), which throws when it is out of range. The address is
    // not checked and must be below kChipRegisters.
    return g_board->chips.at(component)->registers[address];
}

void setWYSIWYGRecord(const WYSIWYGInfo* record)
{
    std::lock_guard<std::mutex> guard(g_board->wysiwygLock);
    // A null record makes the device answer with the format alone. The old contents stay in
    // wysiwyg but are not used until a new record is set.
    g_board->hasWYSIWYGRecord = record != nullptr;
    if (record) {
        g_board->wysiwyg = *record;
    }
}

}  // namespace FakeBoard
