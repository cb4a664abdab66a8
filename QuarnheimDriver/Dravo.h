// Shadowed FPGA register file and the only path to BAR0.
#pragma once

#include <atomic>

#include <IOKit/IOTypes.h>

#include <ChipLibrary/DravoRegisters.h>
#include <DriverHelpers/HardwareComponent.h>

namespace com_velnor_kdt_Quarnheim {

using com_velnor_kdt_ChipLibrary::DravoRegisterEnum;

// Register numbers index the tables of the chip library; the shadow keeps write-only registers readable and
// lets bit fields change by read-modify-write. A read of all ones means the device has gone: from then on every
// access fails quietly until the next init.
class Dravo : public com_velnor_kdt_DriverHelpers::HardwareComponent {
public:
    Dravo();
    ~Dravo() override = default;
    Dravo(const Dravo&) = delete;
    Dravo& operator=(const Dravo&) = delete;

    // Access by BAR0 byte offset, for the register-access service; the record's mask replaces the tables'.
    bool read(com_velnor_kdt_DriverHelpers::RegisterAccessParameters* record) override;
    bool write(com_velnor_kdt_DriverHelpers::RegisterAccessParameters* record) override;

    // Attaches the file to a BAR0 mapping of windowSize bytes; a null base detaches it.
    void init(volatile UInt32* base, IOByteCount windowSize);

    bool read(DravoRegisterEnum reg, UInt32* value);
    // Unmasked and unshadowed: for the interrupt status only.
    bool rawRead(DravoRegisterEnum reg, UInt32* value);
    bool write(DravoRegisterEnum reg, UInt32 value);

    void setDeviceRemoved() { m_deviceRemoved.store(true); }
    bool isDeviceRemoved() const { return m_deviceRemoved.load(); }

    // Rewrites the registers from the shadow after the board was powered up.
    void setPowerStateOn();

private:
    // The word at a BAR0 offset; all ones marks the device removed.
    bool readWord(UInt32 offset, UInt32* word);
    bool isInWindow(UInt32 offset) const;
    static int registerAtOffset(UInt32 offset);

    volatile UInt32* m_base;
    IOByteCount m_windowSize;
    UInt32 m_shadow[com_velnor_kdt_ChipLibrary::kDravoRegisterCount];
    std::atomic<bool> m_deviceRemoved;
};

// One {register, value} pair of the shadow's reset contents, or {register, mask} of the power-on replay.
struct DravoRegisterWord {
    int reg;
    UInt32 word;
};

extern const DravoRegisterWord g_dravoRegisterResetValues[27];
extern const DravoRegisterWord g_dravoPowerStateMask[24];

}  // namespace com_velnor_kdt_Quarnheim
