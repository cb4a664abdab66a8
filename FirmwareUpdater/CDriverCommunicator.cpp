/*
 * Packs each firmware operation into the scalars and structures its selector takes and sends it
 * through CKvfDriver. The constructor opens the connection and lifts the write protection; the
 * destructor restores it. Erase, Write and Read are followed up by their caller through GetState.
 * Results are passed back unchanged, with no message or retry here.
 */
#include "CDriverCommunicator.h"

using namespace com_velnor_kdt_DriverHelpers;

namespace {

// These numbers are what goes to the driver, so they must agree with its side and cannot be
// renumbered here alone.
enum FirmwareUpdateSelector : uint32_t {
    kGetProductSerialNumber = 0,
    kGetNumberOfFirmware = 1,
    kGetFirmwareInformation = 2,
    kConfigureFirmwareUpdate = 3,
    kErase = 4,
    kWrite = 5,
    kRead = 6,
    kCompleteUpdate = 7,
    kGetState = 8,
};

FirmwareUpdateBufferStruct bufferOf(const CKvkFirmwareUpdateFirmwareBitstream& bitstream)
{
    // Only the address and size travel in the call, not the bytes, so the memory they describe
    // must be valid when the driver uses it.
    return {reinterpret_cast<uint64_t>(bitstream.bytes), bitstream.size};
}

}  // namespace

CDriverCommunicator::CDriverCommunicator(const VlnDeviceInfo& device, int& result)
    : m_driver(device)
    , m_device(device)
{
    // If opening the connection failed, this first command fails too, so the one result covers
    // both.
    result = ConfigureFirmwareUpdate(kConfigureUpdateUnprotect, kFirmwareID0);
}

CDriverCommunicator::~CDriverCommunicator()
{
    // The destructor body runs before the members are destroyed, so the connection is still open
    // for this call. It is also sent when lifting the protection had failed.
    ConfigureFirmwareUpdate(kConfigureUpdateProtect, kFirmwareID0);
}

int CDriverCommunicator::GetProductSerialNumber(FirmwareUpdateSerialNumberStruct& serialNumber)
{
    return m_driver.SendCommand(kGetProductSerialNumber, nullptr, 0, nullptr, 0, nullptr, 0, &serialNumber,
                                sizeof(serialNumber));
}

int CDriverCommunicator::GetNumberOfFirmware(uint32_t& count)
{
    // The driver returns a 64-bit scalar; starting from zero gives the count a defined value even
    // if the call fails.
    uint64_t number = 0;
    int result = m_driver.SendCommand(kGetNumberOfFirmware, nullptr, 0, nullptr, 0, &number, 1, nullptr, 0);
    count = uint32_t(number);
    return result;
}

int CDriverCommunicator::GetFirmwareInformation(uint32_t index, uint64_t& flashSize,
                                                FirmwareUpdateFirmwareInformationStruct& information)
{
    const uint64_t input = index;
    return m_driver.SendCommand(kGetFirmwareInformation, &input, 1, nullptr, 0, &flashSize, 1, &information,
                                sizeof(information));
}

int CDriverCommunicator::ConfigureFirmwareUpdate(ConfigureUpdateOptionsEnum option, FirmwareID id)
{
    const uint64_t input[] = {option, id};
    // An empty buffer description is still passed, so this command carries a structure input even
    // though it has no data.
    const FirmwareUpdateBufferStruct none = {0, 0};
    return m_driver.SendCommand(kConfigureFirmwareUpdate, input, 2, &none, sizeof(none), nullptr, 0, nullptr, 0);
}

int CDriverCommunicator::Erase(FirmwareID id)
{
    const uint64_t input = id;
    return m_driver.SendCommand(kErase, &input, 1, nullptr, 0, nullptr, 0, nullptr, 0);
}

int CDriverCommunicator::Write(const CKvkFirmwareUpdateFirmwareBitstream& image, uint32_t year, uint32_t month,
                               uint32_t day)
{
    const uint64_t input[] = {image.firmwareID, year, month, day};
    const FirmwareUpdateBufferStruct buffer = bufferOf(image);
    return m_driver.SendCommand(kWrite, input, 4, &buffer, sizeof(buffer), nullptr, 0, nullptr, 0);
}

int CDriverCommunicator::Read(CKvkFirmwareUpdateFirmwareBitstream& destination)
{
    const uint64_t input = destination.firmwareID;
    // The destination is described as an input structure: the contents arrive in the memory it
    // points to, not through the call's structure output.
    const FirmwareUpdateBufferStruct buffer = bufferOf(destination);
    return m_driver.SendCommand(kRead, &input, 1, &buffer, sizeof(buffer), nullptr, 0, nullptr, 0);
}

int CDriverCommunicator::CompleteUpdate(FirmwareID id)
{
    const uint64_t input = id;
    return m_driver.SendCommand(kCompleteUpdate, &input, 1, nullptr, 0, nullptr, 0, nullptr, 0);
}

int CDriverCommunicator::GetState(uint32_t& id, uint32_t& state, uint32_t& percent)
{
    // The order of the three scalars is fixed: identifier, state, percentage. The zeros keep them
    // defined if the call fails.
    uint64_t output[3] = {};
    int result = m_driver.SendCommand(kGetState, nullptr, 0, nullptr, 0, output, 3, nullptr, 0);
    id = uint32_t(output[0]);
    state = uint32_t(output[1]);
    percent = uint32_t(output[2]);
    return result;
}
