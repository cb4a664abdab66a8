// The temperature sensor: alarm thresholds programmed at start and after power-up; the temperature itself is
// read through the register-access service.
#include "Tcn75.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;

namespace {

const ChipRules kRules = {"Tcn75", "Tcn75", "I2C", com_velnor_kdt_DriverHelpers::kHardwareComponentBusI2C,
                          true,    true,    false, false, false, false};

constexpr uint16_t kSetPoint = 0x4600;    // 70.0 degrees
constexpr uint16_t kHysteresis = 0x4100;  // 65.0 degrees
// Interrupt mode, active-low output, a fault queue of six.
constexpr uint16_t kConfiguration = 0x1A;

int byteCount(uint32_t index)
{
    return index == kTcn75Configuration ? 1 : 2;
}

}  // namespace

Tcn75::Tcn75()
    : I2CRegisterChip(kRules, g_tcn75FileName, g_tcn75SpecDate, g_tcn75RegisterOffsetArray, kTcn75RegisterCount)
{
    setMasks(g_tcn75RegisterReadMaskArray, g_tcn75RegisterWriteMaskArray);
}

void Tcn75::init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address)
{
    attachBus(i2c, address);
    setupChip();
}

void Tcn75::setupChip()
{
    write(kTcn75SetPoint, kSetPoint);
    write(kTcn75Hysteresis, kHysteresis);
    write(kTcn75Configuration, kConfiguration);
    uint16_t temperature = 0;
    read(kTcn75Temperature, &temperature);
}

bool Tcn75::busRead(uint32_t index, uint16_t* value)
{
    return transferIn(index, value, byteCount(index));
}

bool Tcn75::busWrite(uint32_t index, uint16_t value)
{
    return transferOut(index, value, byteCount(index));
}

}  // namespace com_velnor_kdt_Quarnheim
