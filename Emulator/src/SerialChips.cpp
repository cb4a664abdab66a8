// Which chip answers at which I2C address and SPI chip select.
#include "SerialChips.h"

#include "InterruptBlock.h"

#include <algorithm>

namespace Emulator {

namespace {

// Builds the board's serial chips, puts each on its I2C bus address or SPI chip select, and lets
// other code look up the register-file ones. The constructor does all the wiring: it fills the
// maps first, then attaches what they hold to the buses. The I2C map only points at chips, which
// are owned as members, by the register-file map or by the transmitter's pointer; the SPI map owns
// its chips. The buses and the interrupt block are handed plain pointers to them.
struct I2cChip {
    uint8_t address;
    const char* name;
};

// 8-bit write addresses of the chips that are plain register files.
constexpr I2cChip kRegisterFiles[] = {
    {0x54, "video encoder"},
    {0x70, "HDMI transmitter (second address)"},
    {0x5C, "input video filter amplifier"},
    {0x58, "output video filter amplifier 1"},
    {0x5A, "output video filter amplifier 2"},
    {0x7E, "HDMI transmitter EDID memory"},
};

constexpr uint8_t kTemperatureSensorAddress = 0x90;
constexpr uint8_t kVideoDecoderAddress = 0x42;
constexpr uint8_t kHdmiReceiverAddress = 0x98;
constexpr uint8_t kHdmiEdidAddress = 0xA0;
constexpr uint8_t kHdmiTransmitterAddress = 0x72;
// Must match an address in kRegisterFiles, since the constructor takes the transmitter's EDID
// memory from the register file made there.
constexpr uint8_t kTransmitterEdidAddress = 0x7E;
constexpr size_t kChipRegisters = 256;

// Audio converters: the input ADCs are write-only; the output DAC reads back through its register 0x0B, but
// the rack-unit edition's cannot be read.
constexpr uint8_t kInputConverters[] = {2, 4};
constexpr uint8_t kOutputConverter = 8;

}  // namespace

SerialChips::SerialChips(std::span<uint8_t> eeprom, std::span<uint8_t> flash, uint8_t& flashStatus,
                         const Buses& buses, bool rackUnitEdition, HdmiEdidState edid, const Log& log)
    : m_eeprom("EEPROM at 0xa2", eeprom, true, log), m_flash(flash, flashStatus, log),
      m_videoDecoder(buses.signals, log), m_hdmiReceiver(buses.signals, log)
{
    // The EEPROM, the flash and the temperature sensor are attached directly and stay out of the
    // maps, so the lookups below return null for them.
    buses.i2c.attach(kEepromAddress, &m_eeprom);
    buses.spi.attach(kFlashChipSelect, &m_flash);
    buses.i2c.attach(kTemperatureSensorAddress, &m_temperatureSensor);
    buses.interrupts.addSource(&m_temperatureSensor);
    // These two chips are members, so the map holds bare pointers; the loop over m_i2cChips
    // attaches them later.
    m_i2cChips[kVideoDecoderAddress] = &m_videoDecoder;
    m_i2cChips[kHdmiReceiverAddress] = &m_hdmiReceiver;
    auto edidEeprom = std::make_unique<I2cRegisterChip>("HDMI input EDID EEPROM", kChipRegisters, log);
    const std::vector<uint8_t> contents = makeHdmiInputEdid(edid);
    std::copy(contents.begin(), contents.end(), edidEeprom->registers().begin());
    // Kept apart from kRegisterFiles because this one starts with contents, built from the
    // requested EDID state.
    m_registerFiles[kHdmiEdidAddress] = std::move(edidEeprom);
    for (const I2cChip& chip : kRegisterFiles)
        m_registerFiles[chip.address] = std::make_unique<I2cRegisterChip>(chip.name, kChipRegisters, log);
    // The pointers stay good while the map grows, as each chip has its own heap allocation.
    for (auto& [address, chip] : m_registerFiles)
        m_i2cChips[address] = chip.get();
    // Has to follow the register-file loop: before it, indexing the map at this address would
    // insert a null pointer and dereference it.
    m_hdmiTransmitter =
        std::make_unique<HdmiTransmitterChip>(m_registerFiles[kTransmitterEdidAddress]->registers(), log);
    m_i2cChips[kHdmiTransmitterAddress] = m_hdmiTransmitter.get();
    buses.interrupts.addSource(m_hdmiTransmitter.get());
    // Runs once the map is complete; a chip added to it after this loop would be found by
    // i2cChip() but never attached to the bus.
    for (auto& [address, chip] : m_i2cChips)
        buses.i2c.attach(address, chip);
    for (uint8_t select : kInputConverters)
        m_spiChips[select] = std::make_unique<SpiRegisterChip>(SpiRegisterChip::ReadBack::None);
    m_spiChips[kOutputConverter] = std::make_unique<SpiRegisterChip>(
        rackUnitEdition ? SpiRegisterChip::ReadBack::None : SpiRegisterChip::ReadBack::ThroughRegister0B);
    // The chips stay owned by the map; the bus gets only their addresses.
    for (auto& [select, chip] : m_spiChips)
        buses.spi.attach(select, chip.get());
}

I2cRegisterChip* SerialChips::i2cChip(uint8_t address)
{
    // Uses find() because indexing would insert a null entry for an unknown address. Besides the
    // plain register files, this finds the video decoder, the HDMI receiver and the HDMI
    // transmitter.
    auto it = m_i2cChips.find(address);
    return it == m_i2cChips.end() ? nullptr : it->second;
}

SpiRegisterChip* SerialChips::spiChip(uint8_t chipSelect)
{
    // Finds only the audio converters, at selects 2, 4 and 8; select 16, the flash, gives null.
    auto it = m_spiChips.find(chipSelect);
    return it == m_spiChips.end() ? nullptr : it->second.get();
}

}  // namespace Emulator
