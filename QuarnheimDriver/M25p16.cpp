// Command layer over the board's serial flash: one method per instruction, each one chip-select cycle.
#include "M25p16.h"

namespace com_velnor_kdt_Quarnheim {

namespace {

// Turns each flash operation into an opcode, sent with or without an address and data, inside one
// open and close of the SPI interface. The operations reach command directly or by way of
// instruction and addressed, so framing and failure handling sit in one place. Nothing is
// remembered between calls: an erase or program needs writeEnable before it and polling through
// readStatusRegister after it, both left to the caller.
enum : uint8_t {
    kWriteEnable = 0x06,
    kWriteDisable = 0x04,
    kReadIdentification = 0x9F,
    kReadStatusRegister = 0x05,
    kWriteStatusRegister = 0x01,
    kReadDataBytes = 0x03,
    kReadDataBytesFast = 0x0B,
    kPageProgram = 0x02,
    kSectorErase = 0xD8,
    kBulkErase = 0xC7,
    kDeepPowerDown = 0xB9,
    kReleaseFromDeepPowerDown = 0xAB,
};

}  // namespace

M25p16::M25p16() : m_chipSelect(0), m_spi(nullptr) {}

void M25p16::init(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect)
{
    m_spi = spi;
    m_chipSelect = chipSelect;
}

bool M25p16::command(uint8_t* instruction, uint32_t instructionLength, Phase phase, uint8_t* data, uint32_t count)
{
    // A failed open returns at once, with no matching close.
    if (!m_spi->open(m_chipSelect)) {
        return false;
    }
    bool done = m_spi->write(instruction, instructionLength);
    if (done && phase == Phase::Read) {
        done = m_spi->read(data, count);
    } else if (done && phase == Phase::Write) {
        done = m_spi->write(data, count);
    }
    // Runs after a failed transfer too. The chip starts an erase or program only when its select
    // line is released.
    m_spi->close(m_chipSelect);
    return done;
}

bool M25p16::instruction(uint8_t opcode)
{
    return command(&opcode, 1);
}

// The address goes out as three bytes, most significant first.
bool M25p16::addressed(uint8_t opcode, uint32_t address, Phase phase, uint8_t* data, uint32_t count, bool dummyByte)
{
    // Address 0x123456 goes out as 0x12, 0x34, 0x56; bits 24 to 31 are dropped. The trailing zero
    // is sent only when dummyByte picks length 5.
    uint8_t bytes[5] = {opcode, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address), 0x00};
    return command(bytes, dummyByte ? 5 : 4, phase, data, count);
}

bool M25p16::writeEnable()
{
    return instruction(kWriteEnable);
}

bool M25p16::writeDisable()
{
    return instruction(kWriteDisable);
}

bool M25p16::readIdentification(m25p16IdStruct& identification)
{
    uint8_t opcode = kReadIdentification;
    // The struct is filled straight from the wire: its fields are single bytes, so no padding
    // shifts them.
    return command(&opcode, 1, Phase::Read, reinterpret_cast<uint8_t*>(&identification), sizeof(identification));
}

bool M25p16::readStatusRegister(M25p16Register_STATUS& status)
{
    uint8_t opcode = kReadStatusRegister;
    return command(&opcode, 1, Phase::Read, &status.value, 1);
}

bool M25p16::writeStatusRegister(M25p16Register_STATUS& status)
{
    uint8_t bytes[2] = {kWriteStatusRegister, status.value};
    return command(bytes, 2);
}

bool M25p16::readDataBytes(uint32_t address, uint32_t count, uint8_t* buffer)
{
    return addressed(kReadDataBytes, address, Phase::Read, buffer, count);
}

bool M25p16::readDataBytesFast(uint32_t address, uint32_t count, uint8_t* buffer)
{
    return addressed(kReadDataBytesFast, address, Phase::Read, buffer, count, true);
}

bool M25p16::pageProgram(uint32_t address, uint32_t count, uint8_t* buffer)
{
    return addressed(kPageProgram, address, Phase::Write, buffer, count);
}

// True means the instruction was sent, not that the erase has finished; kWriteInProgress shows
// that.
bool M25p16::sectorErase(uint32_t address)
{
    return addressed(kSectorErase, address, Phase::None, nullptr, 0);
}

bool M25p16::bulkErase()
{
    return instruction(kBulkErase);
}

bool M25p16::deepPowerDown()
{
    return instruction(kDeepPowerDown);
}

bool M25p16::releaseFromDPD()
{
    return instruction(kReleaseFromDeepPowerDown);
}

}  // namespace com_velnor_kdt_Quarnheim
