// The board's firmware-update controller: flash protection, erase, write with the header page, read-back, progress.
#include "FirmwareUpdateController.h"

#include <string.h>

#include <IOKit/IOLib.h>
#include <kern/task.h>

#include "Dravo.h"
#include "M25p16.h"
#include "OnBoardEepromClass.h"
#include "RegistryKeys.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_ChipLibrary;

namespace com_velnor_kdt_Quarnheim {

namespace {

// Runs flash work in two steps: a prepare call claims the controller and stores the parameters,
// then erase(), write() or read() starts the claimed work, and finish() frees the controller. The
// lock covers only short state changes, so getState and cancelProcessing get through while the
// flash is busy. Flash changes go through enableWrite and waitForStatus, which notice a cancel, a
// removed board or a flash that stays busy. A cancel is not a failure: it ends the loops early but
// lets the closing steps run.
constexpr uint64_t kFlashSize = M25p16::kFlashSize;
constexpr uint64_t kSectorCount = 32;
constexpr uint32_t kPageSize = M25p16::kPageSize;
constexpr unsigned kStatusPollMicroseconds = 100;
// Longer than the slowest instruction a flash of this kind may take (a sector erase, 3 s at most): a flash that is
// still busy by then will not finish, and a removed board never answers.
constexpr uint64_t kStatusWaitLimit = 5ULL * 1000 * 1000 * 1000;
// Sets bits 4 to 2, the block-protect bits of the status register; with all three set, no sector
// can be erased or programmed.
constexpr uint8_t kProtectAll = 0x1C;
constexpr uint8_t kUnprotect = 0x00;
constexpr uint8_t kSyncPattern[4] = {0xFF, 0xFF, 0xAA, 0x99};
// An image starts with its version text (6 characters) and its track text (3).
constexpr size_t kVersionTextLength = 6;
constexpr size_t kTrackTextLength = 3;
constexpr size_t kHeaderFormatOffset = 4;
constexpr uint32_t kBoardImage = 1;
constexpr const char* kImageName = "DRAVO";

// Byte 4 tells the header's format: 0 has its own length, other values take the full header size.
uint32_t headerLength(const firmwareFlashHeaderClass& header)
{
    return header.getBytes()[kHeaderFormatOffset] == 0 ? firmwareFlashHeaderClass::kFormat0HeaderSize
                                                         : firmwareFlashHeaderClass::kHeaderSize;
}

void copyText(char* field, size_t size, const char* text)
{
    strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

}  // namespace

FirmwareUpdateController::FirmwareUpdateController()
    : m_flash(nullptr), m_dravo(nullptr), m_serialNumber{}, m_flashSize(0), m_sectorCount(0), m_firmwareInformation{},
      m_descriptor(nullptr), m_length(0), m_year(0), m_month(0), m_day(0), m_cancel(false), m_percent(100),
      m_id(kFirmwareID0), m_state(kFirmwareUpdateStateIdle), m_operation(Operation::None), m_running(false),
      m_lock(IORWLockAlloc())
{
}

FirmwareUpdateController::~FirmwareUpdateController()
{
    // Still set if a transfer was prepared but never started; a started one has moved it out.
    OSSafeReleaseNULL(m_descriptor);
    if (m_lock) {
        IORWLockFree(m_lock);
    }
}

bool FirmwareUpdateController::init(Dravo* dravo, M25p16* flash, OnBoardEepromClass* eeprom, bool boardFlag)
{
    m_dravo = dravo;
    m_flash = flash;
    m_flashSize = kFlashSize;
    m_sectorCount = kSectorCount;
    // The header is read before the information is filled in, because version, date and
    // programming count come from it.
    m_flash->readDataBytesFast(kHeaderAddress, firmwareFlashHeaderClass::kHeaderSize, m_flashHeader.getBytes());
    m_flashHeader.validate();
    // Clears the bytes behind the text, because getSerialNumber copies the whole array.
    memset(m_serialNumber, 0, sizeof(m_serialNumber));
    memcpy(m_serialNumber, eeprom->getImage() + OnBoardEepromClass::kSerialTextOffset,
           OnBoardEepromClass::kSerialTextLength);
    fillFirmwareInformation(boardFlag);
    return true;
}

void FirmwareUpdateController::fillFirmwareInformation(bool boardFlag)
{
    FirmwareUpdateFirmwareInformationStruct& info = m_firmwareInformation;
    memset(&info, 0, sizeof(info));
    info.firmwareID = kBoardImage;
    copyText(info.firmwareName, sizeof(info.firmwareName), kImageName);
    info.version = m_flashHeader.getVersion();
    info.build = m_flashHeader.getBuild();
    info.track = m_flashHeader.getTrack();
    info.day = static_cast<uint8_t>(m_flashHeader.getProgrammationDay());
    info.month = static_cast<uint8_t>(m_flashHeader.getProgrammationMonth());
    info.year = static_cast<uint16_t>(m_flashHeader.getProgrammationYear());
    info.numberOfProgrammation = m_flashHeader.getNumberOfProgrammation();
    const char* programmedBy = m_flashHeader.isProgrammedBySoftware() ? "Kelmo Ware" : "QXF";
    copyText(info.programmedBy, sizeof(info.programmedBy), programmedBy);
    UInt32 configuration = 0;
    // A word of 0x12340000 gives version 0x12, build 3 and track 4. On a removed board the word is
    // all ones, which gives 0xFF, 0xF and 0xF.
    m_dravo->read(kDravoBoardConfiguration, &configuration);
    info.fpgaVersion = configuration >> 24;
    info.fpgaBuild = (configuration >> 20) & 0xF;
    info.fpgaTrack = (configuration >> 16) & 0xF;
    info.boardFlag = boardFlag ? 1 : 0;
}

void FirmwareUpdateController::getSerialNumber(char* serialNumber)
{
    memcpy(serialNumber, m_serialNumber, sizeof(m_serialNumber));
}

uint32_t FirmwareUpdateController::getNumberOfFirmware()
{
    return 1;
}

void FirmwareUpdateController::getFirmwareInfo(uint32_t index, FirmwareUpdateFirmwareInformationStruct* info,
                                               uint64_t* flashSize)
{
    memcpy(info, &m_firmwareInformation, sizeof(*info));
    *flashSize = m_flashSize;
}

// Test and change happen under one write lock, so two callers cannot both win. A refused call
// changes nothing, and getState goes on showing the work in progress. A claim with the idle state
// shows 100 percent, the others start at 0.
bool FirmwareUpdateController::claim(Operation operation, const char* caller, FirmwareUpdateProgressStateEnum state,
                                     FirmwareIDEnum id)
{
    IORWLockWrite(m_lock);
    const bool free = m_operation == Operation::None;
    if (free) {
        m_operation = operation;
        m_running = false;
        m_percent = state == kFirmwareUpdateStateIdle ? 100 : 0;
        m_id = id;
        m_state = state;
    }
    IORWLockUnlock(m_lock);
    if (!free) {
        IOLog("FirmwareUpdateController::%s: Refused while another flash operation is in progress.\n", caller);
    }
    return free;
}

// Passes only if the matching prepare call holds the claim and the work has not started, so a
// second write() after one prepareWrite() does nothing.
bool FirmwareUpdateController::startPrepared(Operation operation)
{
    IORWLockWrite(m_lock);
    const bool prepared = m_operation == operation && !m_running;
    if (prepared) {
        m_running = true;
    }
    IORWLockUnlock(m_lock);
    return prepared;
}

// A run that got past claim has to end here, or later claims would be refused. m_id stays, so
// getState still gives the last id.
void FirmwareUpdateController::finish()
{
    IORWLockWrite(m_lock);
    m_operation = Operation::None;
    m_running = false;
    m_state = kFirmwareUpdateStateIdle;
    m_percent = 100;
    IORWLockUnlock(m_lock);
}

// The cancel flag is read under the same lock as the progress is written, after each step.
bool FirmwareUpdateController::percentAndCancel(uint64_t percent)
{
    IORWLockWrite(m_lock);
    m_percent = percent;
    const bool cancelled = m_cancel.load();
    IORWLockUnlock(m_lock);
    return cancelled;
}

void FirmwareUpdateController::configureUpdate(ConfigureUpdateOptionsEnum option, FirmwareIDEnum id,
                                               IOMemoryDescriptor* buffer, int length)
{
    // The buffer is not used, but its reference was handed over, so it is released even when the
    // claim fails.
    OSSafeReleaseNULL(buffer);
    if (!claim(Operation::Configure, "configureUpdate", kFirmwareUpdateStateIdle, id)) {
        return;
    }
    if (option == kConfigureUpdateProtect || option == kConfigureUpdateUnprotect) {
        setProtection(option == kConfigureUpdateProtect);
    }
    finish();
}

void FirmwareUpdateController::prepareErase(FirmwareIDEnum id)
{
    claim(Operation::Erase, "prepareErase", kFirmwareUpdateStateErase, id);
}

void FirmwareUpdateController::takeTransfer(IOMemoryDescriptor* descriptor, int length)
{
    // The length is compared unsigned, so a negative one is capped too; it never exceeds the memory handed over.
    uint64_t capped = static_cast<uint32_t>(length);
    if (capped > m_flashSize) {
        capped = m_flashSize;
    }
    if (capped > descriptor->getLength()) {
        capped = descriptor->getLength();
    }
    m_descriptor = descriptor;
    m_length = static_cast<uint32_t>(capped);
}

// Owns source from here on: a refusal releases it, otherwise m_descriptor keeps it until write()
// is done. The null test comes first, so a missing buffer does not leave the controller claimed.
void FirmwareUpdateController::prepareWrite(FirmwareIDEnum id, IOMemoryDescriptor* source, int length, uint64_t year,
                                            uint64_t month, uint64_t day)
{
    if (!source || !claim(Operation::Write, "prepareWrite", kFirmwareUpdateStateWrite, id)) {
        OSSafeReleaseNULL(source);
        return;
    }
    takeTransfer(source, length);
    m_year = year;
    m_month = month;
    m_day = day;
}

void FirmwareUpdateController::prepareRead(FirmwareIDEnum id, IOMemoryDescriptor* destination, int length)
{
    if (!destination || !claim(Operation::Read, "prepareRead", kFirmwareUpdateStateRead, id)) {
        OSSafeReleaseNULL(destination);
        return;
    }
    takeTransfer(destination, length);
}

// Claims and frees at once; what remains is the new id.
void FirmwareUpdateController::completeUpdate(FirmwareIDEnum id)
{
    if (claim(Operation::Configure, "completeUpdate", kFirmwareUpdateStateIdle, id)) {
        finish();
    }
}

void FirmwareUpdateController::getState(FirmwareIDEnum* id, FirmwareUpdateProgressStateEnum* state, uint64_t* percent)
{
    // Keeps the three values consistent with each other, since claim and finish change them
    // together.
    IORWLockRead(m_lock);
    *id = m_id;
    *state = m_state;
    *percent = m_percent;
    IORWLockUnlock(m_lock);
}

// The lock keeps the store out of the span in which percentAndCancel works. finish() does not
// touch the flag, so it holds until a call passes false.
void FirmwareUpdateController::cancelProcessing(bool cancel)
{
    IORWLockRead(m_lock);
    m_cancel.store(cancel);
    IORWLockUnlock(m_lock);
}

// A reached status is tested before cancel, removal and time, so finished work counts as reached
// even with a cancel pending.
FirmwareUpdateController::WaitResult FirmwareUpdateController::waitForStatus(uint8_t mask, uint8_t expected,
                                                                              Cancel cancel)
{
    uint64_t start = 0;
    clock_get_uptime(&start);
    for (;;) {
        M25p16Register_STATUS status = {0};
        const bool answered = m_flash->readStatusRegister(status);
        // status starts at 0, so without the test of the answer a failed read could pass for an
        // idle flash.
        if (answered && (status.value & mask) == expected) {
            return WaitResult::Reached;
        }
        if (cancel == Cancel::Ends && isCancelled()) {
            return WaitResult::Cancelled;
        }
        if (m_dravo->isDeviceRemoved()) {
            IOLog("FirmwareUpdateController: The board is gone, flash operation abandoned.\n");
            return WaitResult::Failed;
        }
        uint64_t now = 0;
        clock_get_uptime(&now);
        if (now - start >= kStatusWaitLimit) {
            IOLog("FirmwareUpdateController: Flash status 0x%x did not change in time, flash operation abandoned.\n",
                  status.value);
            return WaitResult::Failed;
        }
        IODelay(kStatusPollMicroseconds);
    }
}

bool FirmwareUpdateController::waitUntilIdle()
{
    return waitForStatus(M25p16Register_STATUS::kWriteInProgress, 0, Cancel::Waits) != WaitResult::Failed;
}

// The flash ignores a write enable while it is busy, so it has to be idle first. It drops the
// latch after each program, erase or status write, so this runs before each of them. A cancel in
// either wait still returns true.
bool FirmwareUpdateController::enableWrite(Cancel cancel)
{
    if (waitForStatus(M25p16Register_STATUS::kWriteInProgress, 0, cancel) == WaitResult::Failed) {
        return false;
    }
    m_flash->writeEnable();
    return waitForStatus(M25p16Register_STATUS::kWriteEnableLatch, M25p16Register_STATUS::kWriteEnableLatch,
                         cancel) != WaitResult::Failed;
}

bool FirmwareUpdateController::programPage(uint32_t address, uint8_t* bytes, uint32_t count, Cancel cancel)
{
    if (!enableWrite(cancel)) {
        return false;
    }
    // The flash wraps around inside a page, so a full page has to start on a page boundary.
    m_flash->pageProgram(address, count, bytes);
    return waitForStatus(M25p16Register_STATUS::kWriteInProgress, 0, cancel) != WaitResult::Failed;
}

void FirmwareUpdateController::setProtection(bool protect)
{
    if (!enableWrite(Cancel::Waits)) {
        return;
    }
    M25p16Register_STATUS status = {protect ? kProtectAll : kUnprotect};
    m_flash->writeStatusRegister(status);
    waitUntilIdle();
}

void FirmwareUpdateController::erase()
{
    if (!startPrepared(Operation::Erase)) {
        return;
    }
    bool failed = false;
    for (uint64_t sector = 0; sector < m_sectorCount && !failed; ++sector) {
        failed = !enableWrite(Cancel::Ends);
        if (!failed) {
            m_flash->sectorErase(static_cast<uint32_t>(sector * (m_flashSize / m_sectorCount)));
            failed = waitForStatus(M25p16Register_STATUS::kWriteInProgress, 0, Cancel::Ends) == WaitResult::Failed;
        }
        // For the last of 32 sectors this is 99 * 31 / 32 = 95; finish() then sets 100.
        if (percentAndCancel((99 * sector) / m_sectorCount)) {
            break;
        }
    }
    // After a cancel the last sector erase may still be running, and the flash would ignore a
    // write disable until it ends.
    if (!failed && waitUntilIdle()) {
        m_flash->writeDisable();
        waitForStatus(M25p16Register_STATUS::kWriteEnableLatch, 0, Cancel::Waits);
    }
    finish();
}

// Moves the descriptor out of the member first, so the destructor cannot release it again. The
// memory is prepared before it is mapped and completed after the map is gone. The descriptor is
// released on failure too, and the caller still reaches finish().
template <class Work>
void FirmwareUpdateController::withMappedTransfer(IOOptionBits mapOptions, const char* failureLine, Work work)
{
    IOMemoryDescriptor* descriptor = m_descriptor;
    m_descriptor = nullptr;
    const bool prepared = descriptor->prepare() == kIOReturnSuccess;
    IOMemoryMap* map =
        prepared ? descriptor->createMappingInTask(kernel_task, 0, kIOMapAnywhere | mapOptions) : nullptr;
    if (map) {
        work(reinterpret_cast<uint8_t*>(map->getVirtualAddress()), m_length);
        map->release();
    } else {
        IOLog("%s", failureLine);
    }
    // Only a successful prepare is undone.
    if (prepared) {
        descriptor->complete();
    }
    descriptor->release();
}

void FirmwareUpdateController::write()
{
    if (!startPrepared(Operation::Write)) {
        return;
    }
    withMappedTransfer(kIOMapReadOnly, "FirmwareUpdateController::write: Cannot map bitstream into kernel memory!\n",
                       [this](uint8_t* image, uint32_t length) { programImage(image, length); });
    finish();
}

void FirmwareUpdateController::programImage(const uint8_t* image, uint32_t length)
{
    // At least 6 + 3 + 4 = 13 bytes. This also keeps the subtraction below from wrapping and the
    // text copies inside the image.
    if (length < kVersionTextLength + kTrackTextLength + sizeof(kSyncPattern)) {
        IOLog("FirmwareUpdateController::write: Image of %u bytes is too short, nothing programmed.\n", length);
        return;
    }
    uint32_t sync = 0;
    while (sync < length - sizeof(kSyncPattern) && memcmp(image + sync, kSyncPattern, sizeof(kSyncPattern)) != 0) {
        ++sync;
    }
    // No pattern was found, or nothing follows it: the loop ends at length - 4 without testing
    // that place. For 100 bytes it tests 0 to 95.
    if (sync == length - sizeof(kSyncPattern)) {
        return;
    }
    const uint32_t bitstreamLength = length - sync;
    const uint32_t pages = (bitstreamLength + kPageSize - 1) / kPageSize;
    // The last page is programmed whole, so whole pages are compared, in 64 bits to avoid a wrap.
    // Ending exactly at the header address is allowed.
    if (static_cast<uint64_t>(pages) * kPageSize > kHeaderAddress) {
        IOLog("FirmwareUpdateController::write: Bitstream of %u bytes would overwrite the flash header, nothing "
              "programmed.\n",
              bitstreamLength);
        return;
    }
    char versionText[kVersionTextLength + 1] = {};
    char trackText[kTrackTextLength + 1] = {};
    memcpy(versionText, image, kVersionTextLength);
    memcpy(trackText, image + kVersionTextLength, kTrackTextLength);
    // Changes only the header in memory. Its page follows the bitstream, so a flash failure on the
    // way leaves no new header in the flash.
    m_flashHeader.update(m_day, m_month, m_year, versionText, trackText, kVelnorSoftwareVersion);
    if (programBitstream(image + sync, bitstreamLength)) {
        programPage(kHeaderAddress, m_flashHeader.getBytes(), headerLength(m_flashHeader), Cancel::Waits);
    }
}

// False when the flash stopped answering; a cancel still counts as done, so that the header page follows.
bool FirmwareUpdateController::programBitstream(const uint8_t* bitstream, uint32_t length)
{
    const uint32_t pages = (length + kPageSize - 1) / kPageSize;
    uint8_t page[kPageSize];
    // Leaves out the last page, which may be short. With 3 pages, k is 0 and 1, reported as 0 and
    // 33 percent.
    for (uint32_t k = 0; k + 1 < pages; ++k) {
        memcpy(page, bitstream + k * kPageSize, kPageSize);
        if (!programPage(k * kPageSize, page, kPageSize, Cancel::Ends)) {
            return false;
        }
        if (percentAndCancel((99ULL * k) / pages)) {
            return true;
        }
    }
    const uint32_t last = (pages - 1) * kPageSize;
    // Erased flash reads 0xFF and programming only clears bits, so this padding leaves the rest of
    // the page erased.
    memset(page, 0xFF, sizeof(page));
    memcpy(page, bitstream + last, length - last);
    return programPage(last, page, kPageSize, Cancel::Ends);
}

void FirmwareUpdateController::read()
{
    if (!startPrepared(Operation::Read)) {
        return;
    }
    withMappedTransfer(0, "FirmwareUpdateController::read: Cannot map bitstream into kernel memory!\n",
                       [this](uint8_t* buffer, uint32_t length) {
                           const uint32_t chunk = static_cast<uint32_t>(m_flashSize / m_sectorCount);
                           // 100 / 32 gives 3, so a full read gets to 96 percent before finish()
                           // sets 100.
                           const uint64_t step = 100 / m_sectorCount;
                           uint64_t percent = 0;
                           for (uint32_t offset = 0; offset < length; offset += chunk) {
                               const uint32_t count = length - offset < chunk ? length - offset : chunk;
                               m_flash->readDataBytesFast(offset, count, buffer + offset);
                               percent += step;
                               if (percentAndCancel(percent)) {
                                   break;
                               }
                           }
                       });
    finish();
}

}  // namespace com_velnor_kdt_Quarnheim
