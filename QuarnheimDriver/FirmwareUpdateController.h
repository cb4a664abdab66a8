// The board's firmware-update controller: flash protection, erase, write with the header page, read-back, progress.
#pragma once

#include <atomic>

#include <IOKit/IOLocks.h>
#include <IOKit/IOMemoryDescriptor.h>

#include <DriverHelpers/FirmwareUpdateInterface.h>
#include <DriverHelpers/firmwareFlashHeaderClass.h>

namespace com_velnor_kdt_Quarnheim {

class Dravo;
class M25p16;
class OnBoardEepromClass;

// Erase, write and read block their thread until done and always end idle at 100 percent; what they achieved is
// seen by reading the flash back. One flash operation at a time: a prepare (or a protection change) while another
// operation is pending or running is refused and logged, and a step that was not prepared does nothing.
class FirmwareUpdateController : public com_velnor_kdt_DriverHelpers::FirmwareUpdateInterface {
public:
    using FirmwareIDEnum = com_velnor_kdt_DriverHelpers::FirmwareIDEnum;
    using FirmwareUpdateProgressStateEnum = com_velnor_kdt_DriverHelpers::FirmwareUpdateProgressStateEnum;

    static constexpr uint32_t kHeaderAddress = 0x1FFF00;

    FirmwareUpdateController();
    ~FirmwareUpdateController() override;
    FirmwareUpdateController(const FirmwareUpdateController&) = delete;
    FirmwareUpdateController& operator=(const FirmwareUpdateController&) = delete;

    // boardFlag: the board is not of the first edition (device 0x82D0).
    bool init(Dravo* dravo, M25p16* flash, OnBoardEepromClass* eeprom, bool boardFlag);

    void getSerialNumber(char* serialNumber) override;
    uint32_t getNumberOfFirmware() override;
    void getFirmwareInfo(uint32_t index, com_velnor_kdt_DriverHelpers::FirmwareUpdateFirmwareInformationStruct* info,
                         uint64_t* flashSize) override;
    void configureUpdate(com_velnor_kdt_DriverHelpers::ConfigureUpdateOptionsEnum option, FirmwareIDEnum id,
                         IOMemoryDescriptor* buffer, int length) override;
    void prepareErase(FirmwareIDEnum id) override;
    void erase() override;
    void prepareWrite(FirmwareIDEnum id, IOMemoryDescriptor* source, int length, uint64_t year, uint64_t month,
                      uint64_t day) override;
    void write() override;
    void prepareRead(FirmwareIDEnum id, IOMemoryDescriptor* destination, int length) override;
    void read() override;
    void completeUpdate(FirmwareIDEnum id) override;
    void getState(FirmwareIDEnum* id, FirmwareUpdateProgressStateEnum* state, uint64_t* percent) override;
    void cancelProcessing(bool cancel) override;

private:
    enum class Operation { None, Configure, Erase, Write, Read };
    enum class WaitResult { Reached, Cancelled, Failed };

    // Claims the controller for `operation` and sets the progress; false (logged by `caller`) when it is busy.
    bool claim(Operation operation, const char* caller, FirmwareUpdateProgressStateEnum state, FirmwareIDEnum id);
    // The prepared `operation` starts running; false when it was not the one prepared.
    bool startPrepared(Operation operation);
    // Frees the controller and ends idle at 100 percent.
    void finish();
    bool percentAndCancel(uint64_t percent);
    bool isCancelled() const { return m_cancel.load(); }

    // A cancel ends the waits of the cancellable steps (the erase's sectors, the write's pages) at once; the steps
    // that must complete even then (the header page, the end of an operation, protection) wait for the flash.
    enum class Cancel { Ends, Waits };
    WaitResult waitForStatus(uint8_t mask, uint8_t expected, Cancel cancel);
    // The flash idle (it ignores write enable while busy), write enable, and the wait for its latch.
    bool enableWrite(Cancel cancel);
    bool programPage(uint32_t address, uint8_t* bytes, uint32_t count, Cancel cancel);
    // An operation ends with the flash idle, so the next one finds it ready.
    bool waitUntilIdle();
    void setProtection(bool protect);
    void programImage(const uint8_t* image, uint32_t length);
    bool programBitstream(const uint8_t* bitstream, uint32_t length);
    // The prepared descriptor, wired and mapped into the kernel, handed to `work`; then released.
    template <class Work>
    void withMappedTransfer(IOOptionBits mapOptions, const char* failureLine, Work work);
    void takeTransfer(IOMemoryDescriptor* descriptor, int length);
    void fillFirmwareInformation(bool boardFlag);

    M25p16* m_flash;
    Dravo* m_dravo;
    char m_serialNumber[64];
    uint64_t m_flashSize;
    uint64_t m_sectorCount;
    com_velnor_kdt_DriverHelpers::FirmwareUpdateFirmwareInformationStruct m_firmwareInformation;
    com_velnor_kdt_DriverHelpers::firmwareFlashHeaderClass m_flashHeader;
    IOMemoryDescriptor* m_descriptor;
    uint32_t m_length;
    uint64_t m_year;
    uint64_t m_month;
    uint64_t m_day;
    std::atomic<bool> m_cancel;
    // Guarded by m_lock.
    uint64_t m_percent;
    FirmwareIDEnum m_id;
    FirmwareUpdateProgressStateEnum m_state;
    Operation m_operation;
    bool m_running;
    IORWLock* m_lock;
};

}  // namespace com_velnor_kdt_Quarnheim
