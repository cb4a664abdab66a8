// Command layer over the board's serial flash: one method per instruction, each one chip-select cycle.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <DriverHelpers/SPIInterface.h>

namespace com_velnor_kdt_Quarnheim {

// The flash's status register, in the chip's own bit layout.
struct M25p16Register_STATUS {
    static constexpr uint8_t kWriteInProgress = 0x01;
    static constexpr uint8_t kWriteEnableLatch = 0x02;
    static constexpr uint8_t kBlockProtect = 0x1C;
    static constexpr uint8_t kStatusRegisterWriteDisable = 0x80;

    uint8_t value;
};

static_assert(sizeof(M25p16Register_STATUS) == 1);

// What the identification instruction returns: manufacturer, memory type, capacity, then the factory data.
struct m25p16IdStruct {
    uint8_t manufacturer;
    uint8_t memoryType;
    uint8_t capacity;
    uint8_t extendedLength;
    uint8_t factoryData[16];
};

static_assert(sizeof(m25p16IdStruct) == 20);

// No waiting, splitting or state: the caller sequences erase and program and polls the status register.
class M25p16 {
public:
    static constexpr uint32_t kFlashSize = 0x200000;
    static constexpr uint32_t kSectorSize = 0x10000;
    static constexpr uint32_t kPageSize = 256;

    M25p16();
    M25p16(const M25p16&) = delete;
    M25p16& operator=(const M25p16&) = delete;

    void init(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect);

    bool writeEnable();
    bool writeDisable();
    bool readIdentification(m25p16IdStruct& identification);
    bool readStatusRegister(M25p16Register_STATUS& status);
    bool writeStatusRegister(M25p16Register_STATUS& status);
    bool readDataBytes(uint32_t address, uint32_t count, uint8_t* buffer);
    bool readDataBytesFast(uint32_t address, uint32_t count, uint8_t* buffer);
    // count bytes (1 to 256) within one page, starting on a page boundary.
    bool pageProgram(uint32_t address, uint32_t count, uint8_t* buffer);
    bool sectorErase(uint32_t address);
    bool bulkErase();
    bool deepPowerDown();
    bool releaseFromDPD();

private:
    enum class Phase { None, Read, Write };
    // One chip-select cycle: the instruction bytes in one write, then the data phase when that succeeded.
    bool command(uint8_t* instruction, uint32_t instructionLength, Phase phase = Phase::None, uint8_t* data = nullptr,
                 uint32_t count = 0);
    bool instruction(uint8_t opcode);
    bool addressed(uint8_t opcode, uint32_t address, Phase phase, uint8_t* data, uint32_t count,
                   bool dummyByte = false);

    uint8_t m_chipSelect;
    com_velnor_kdt_DriverHelpers::SPIInterface* m_spi;
};

}  // namespace com_velnor_kdt_Quarnheim
