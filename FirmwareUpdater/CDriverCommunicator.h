// One typed operation per selector of the firmware-update user client. The flash's write protection is removed
// when the communicator is made and restored when it goes, whatever happened in between.
#pragma once

#include "CKvfDriver.h"

#include <DriverHelpers/FirmwareUpdateTypes.h>

#include <cstdint>
#include <string>

// An image to write, or a buffer to read into.
struct CKvkFirmwareUpdateFirmwareBitstream {
    com_velnor_kdt_DriverHelpers::FirmwareIDEnum firmwareID = com_velnor_kdt_DriverHelpers::kFirmwareID0;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
};

class CDriverCommunicator {
public:
    using FirmwareID = com_velnor_kdt_DriverHelpers::FirmwareIDEnum;

    // `result`: that of removing the write protection; negative means the board cannot be used.
    CDriverCommunicator(const VlnDeviceInfo& device, int& result);
    virtual ~CDriverCommunicator();
    CDriverCommunicator(const CDriverCommunicator&) = delete;
    CDriverCommunicator& operator=(const CDriverCommunicator&) = delete;

    int GetProductSerialNumber(com_velnor_kdt_DriverHelpers::FirmwareUpdateSerialNumberStruct& serialNumber);
    int GetNumberOfFirmware(uint32_t& count);
    int GetFirmwareInformation(uint32_t index, uint64_t& flashSize,
                               com_velnor_kdt_DriverHelpers::FirmwareUpdateFirmwareInformationStruct& information);
    int ConfigureFirmwareUpdate(com_velnor_kdt_DriverHelpers::ConfigureUpdateOptionsEnum option, FirmwareID id);
    int Erase(FirmwareID id);
    int Write(const CKvkFirmwareUpdateFirmwareBitstream& image, uint32_t year, uint32_t month, uint32_t day);
    int Read(CKvkFirmwareUpdateFirmwareBitstream& destination);
    int CompleteUpdate(FirmwareID id);
    int GetState(uint32_t& id, uint32_t& state, uint32_t& percent);
    const std::string& GetProductName() const { return m_device.productName; }

private:
    CKvfDriver m_driver;
    VlnDeviceInfo m_device;
};
