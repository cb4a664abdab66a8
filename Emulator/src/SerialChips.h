// The chips on the board's serial buses: the EEPROMs, the flash, the temperature sensor, the video decoder, the
// HDMI receiver and the audio converters with their behaviour, and register files for the other chips.
#pragma once

#include "HdmiReceiverChip.h"
#include "HdmiTransmitterChip.h"
#include "I2cBus.h"
#include "I2cRegisterChip.h"
#include "SerialFlash.h"
#include "SpiBus.h"
#include "SpiRegisterChip.h"
#include "TemperatureSensorChip.h"
#include "VideoDecoderChip.h"

#include "Emulator/HdmiEdid.h"

#include <map>
#include <memory>
#include <span>

namespace Emulator {

class InterruptBlock;
class Log;
class VideoSignals;

class SerialChips {
public:
    static constexpr uint8_t kEepromAddress = 0xA2;
    static constexpr uint8_t kFlashChipSelect = 16;

    struct Buses {
        I2cBus& i2c;
        SpiBus& spi;
        InterruptBlock& interrupts;
        const VideoSignals& signals;
    };

    SerialChips(std::span<uint8_t> eeprom, std::span<uint8_t> flash, uint8_t& flashStatus, const Buses& buses,
                bool rackUnitEdition, HdmiEdidState edid, const Log& log);

    SerialFlash& flash() { return m_flash; }
    TemperatureSensorChip& temperatureSensor() { return m_temperatureSensor; }
    HdmiReceiverChip& hdmiReceiver() { return m_hdmiReceiver; }
    HdmiTransmitterChip& hdmiTransmitter() { return *m_hdmiTransmitter; }
    // Null when no register file answers at that address or chip select (the on-board EEPROM, the temperature
    // sensor and the flash are no register files).
    I2cRegisterChip* i2cChip(uint8_t address);
    SpiRegisterChip* spiChip(uint8_t chipSelect);

private:
    I2cRegisterChip m_eeprom;
    SerialFlash m_flash;
    TemperatureSensorChip m_temperatureSensor;
    VideoDecoderChip m_videoDecoder;
    HdmiReceiverChip m_hdmiReceiver;
    // Over the register file of its EDID memory, which is made with the other register files.
    std::unique_ptr<HdmiTransmitterChip> m_hdmiTransmitter;
    std::map<uint8_t, I2cRegisterChip*> m_i2cChips;
    std::map<uint8_t, std::unique_ptr<I2cRegisterChip>> m_registerFiles;
    std::map<uint8_t, std::unique_ptr<SpiRegisterChip>> m_spiChips;
};

}  // namespace Emulator
