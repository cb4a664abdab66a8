// Contract of the board's firmware-update controller: flash protection, erase, write, read and progress.
#pragma once

#include <stdint.h>

#include <IOKit/IOMemoryDescriptor.h>

#include <DriverHelpers/FirmwareUpdateTypes.h>

namespace com_velnor_kdt_DriverHelpers {

// erase, write and read are long and block their thread; everything else returns at once. The controller
// takes over one reference of every descriptor handed to it and releases it when done with it.
class FirmwareUpdateInterface {
public:
    virtual ~FirmwareUpdateInterface() = default;

    virtual void getSerialNumber(char* serialNumber) = 0;  // 64 bytes
    virtual uint32_t getNumberOfFirmware() = 0;
    virtual void getFirmwareInfo(uint32_t index, FirmwareUpdateFirmwareInformationStruct* info,
                                 uint64_t* flashSize) = 0;
    virtual void configureUpdate(ConfigureUpdateOptionsEnum option, FirmwareIDEnum id, IOMemoryDescriptor* buffer,
                                 int length) = 0;
    virtual void prepareErase(FirmwareIDEnum id) = 0;
    virtual void erase() = 0;
    virtual void prepareWrite(FirmwareIDEnum id, IOMemoryDescriptor* source, int length, uint64_t year,
                              uint64_t month, uint64_t day) = 0;
    virtual void write() = 0;
    virtual void prepareRead(FirmwareIDEnum id, IOMemoryDescriptor* destination, int length) = 0;
    virtual void read() = 0;
    virtual void completeUpdate(FirmwareIDEnum id) = 0;
    // Safe from any thread while a step runs.
    virtual void getState(FirmwareIDEnum* id, FirmwareUpdateProgressStateEnum* state, uint64_t* percent) = 0;
    // A running erase, write or read stops at its next check.
    virtual void cancelProcessing(bool cancel) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
