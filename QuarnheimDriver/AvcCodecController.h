// Control of the on-board AVC codec for a driver outside the package: reset lines, doorbell, status light, the
// raster it takes from the secondary read engine, its memory timing, the NAND flash emulator's window and its
// three interrupt sources.
#pragma once

#include <DriverHelpers/AvcCodecInterface.h>

#include "Dravo.h"

namespace com_velnor_kdt_Quarnheim {

class OnBoardEepromClass;

// Its own dispatcher serves the codec's general interrupt; the two members serve command load and end of command.
// Nothing locks: every caller runs on the board's work loop.
class AvcCodecController : public com_velnor_kdt_DriverHelpers::AvcCodecInterface {
public:
    static constexpr int kEncodingWidthCount = 8;

    AvcCodecController();
    ~AvcCodecController() override = default;
    AvcCodecController(const AvcCodecController&) = delete;
    AvcCodecController& operator=(const AvcCodecController&) = delete;

    void init(Dravo* dravo, OnBoardEepromClass* eeprom);

    bool getPriorityToEncoding() override { return m_priorityToEncoding; }
    bool setCodecDmaResolution(int width, int height, bool interlaced, bool) override;
    void resetCodecPath(bool reset) override;
    void resetCodec(bool reset) override;
    void signalHostToCodecDoorbell() override;
    void getDramTiming(com_velnor_kdt_DriverHelpers::DramTimingStruct* timing) override;
    int getAlignedWidth(int width) override;
    int getAlignedHeight(int height) override;
    void resetNandFlashEmulator(bool reset) override;
    void setNandFlashEmultatorAddress(uint32_t address, uint32_t size) override;
    void registerCmdldInterrupt(com_velnor_kdt_DriverHelpers::InterruptHandler* handler) override;
    void unregisterCmdldInterrupt(com_velnor_kdt_DriverHelpers::InterruptHandler* handler) override;
    void registerEocInterrupt(com_velnor_kdt_DriverHelpers::InterruptHandler* handler) override;
    void unregisterEocInterrupt(com_velnor_kdt_DriverHelpers::InterruptHandler* handler) override;
    void setLedState(bool on) override;

    void setPriorityToEncoding(bool priority) { m_priorityToEncoding = priority; }
    void cmdldDispatchSecondaryInterrupt() { m_cmdldDispatcher.dispatchSecondaryInterrupt(); }
    void eocDispatchSecondaryInterrupt() { m_eocDispatcher.dispatchSecondaryInterrupt(); }
    // The dispatchers of status bits 4 (command load) and 14 (end of command).
    com_velnor_kdt_DriverHelpers::InterruptDispatcher* getCmdldDispatcher() { return &m_cmdldDispatcher; }
    com_velnor_kdt_DriverHelpers::InterruptDispatcher* getEocDispatcher() { return &m_eocDispatcher; }

    static const int encodingWidth[kEncodingWidthCount];
    static const uint32_t g_dramTiming[7];

private:
    void setBit(DravoRegisterEnum reg, UInt32 bit, bool set);
    static int horizontalBlanking(int alignedWidth, int alignedLines);

    Dravo* m_dravo;
    bool m_priorityToEncoding;
    com_velnor_kdt_DriverHelpers::InterruptDispatcher m_cmdldDispatcher;
    com_velnor_kdt_DriverHelpers::InterruptDispatcher m_eocDispatcher;
    OnBoardEepromClass* m_eeprom;
};

}  // namespace com_velnor_kdt_Quarnheim
