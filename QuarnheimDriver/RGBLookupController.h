// The HDMI output's calibration: three colour lookup tables in the FPGA, the output proc amp and the colour
// matrices, behind the RGB-lookup service and two user settings.
#pragma once

#include <ChipLibrary/DravoRegisters.h>
#include <DriverHelpers/RGBLookupInterface.h>

#include "HdmiCalibrationTargets.h"

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// One colour's lookup port; only the red port carries bits of its own (the bypass) above the strobe.
struct RGBLookupPort {
    com_velnor_kdt_ChipLibrary::DravoRegisterEnum reg;
    bool keepsUpperBits;
};

struct RGBLookupProcamp {
    int hue;
    int chroma;
    int contrast;
    int brightness;
};

extern const RGBLookupPort g_redLookupPort;
extern const RGBLookupPort g_greenLookupPort;
extern const RGBLookupPort g_blueLookupPort;
// What the output shows with the lookup off, and the proc amp before a calibration set one.
extern const RGBLookupProcamp g_neutralProcamp;

// Keeps a copy of everything it programs, so the tables read back as loaded and come back after a power-up.
// Callers reach it through gated services on the work loop; it has no lock of its own.
class RGBLookupController : public com_velnor_kdt_DriverHelpers::RGBLookupInterface {
public:
    RGBLookupController();
    ~RGBLookupController() override = default;
    RGBLookupController(const RGBLookupController&) = delete;
    RGBLookupController& operator=(const RGBLookupController&) = delete;

    // Loads identity tables and enables the lookup with the neutral proc amp. The output controller and the
    // HDMI path may be null: their settings are then kept here only.
    void init(HdmiOutputCalibrationTarget* videoOutputController, Dravo* dravo, HdmiColourMatrixTarget* hdmiOutput);

    void validateUserSettings(uint64_t* forceHdmiOutputRgb, uint64_t* rgbLookupEnabled) const override;
    void setIsCalibrating(uint64_t calibrating) override;
    void setProcamp(int hue, int chroma, int contrast, int brightness) override;
    void getRedLookupTable(RGBLookupUserClientTable* table) const override;
    void setRedLookupTable(const RGBLookupUserClientTable& table) override;
    void getGreenLookupTable(RGBLookupUserClientTable* table) const override;
    void setGreenLookupTable(const RGBLookupUserClientTable& table) override;
    void getBlueLookupTable(RGBLookupUserClientTable* table) const override;
    void setBlueLookupTable(const RGBLookupUserClientTable& table) override;
    void setYCbCrToRGBCoefficients(const uint16_t (*standardDefinition)[4],
                                   const uint16_t (*highDefinition)[4]) override;
    virtual bool isRGBLookupEnabled() const { return m_lookupEnabled; }
    virtual bool isOutputModeRGB() const;

    void enableRGBLookup(bool enable);
    bool getIsCalibrating() const { return m_isCalibrating; }
    // The FPGA comes up with empty tables: the stored ones and the bypass are loaded again.
    void setPowerStateOn();

private:
    void loadTable(const RGBLookupPort& port, RGBLookupUserClientTable* stored, const RGBLookupUserClientTable& table);
    void writePort(const RGBLookupPort& port, const RGBLookupUserClientTable& table);
    void programProcamp(const RGBLookupProcamp& procamp);
    // Bit 29 of the red port from the lookup-enabled flag, in a word that loads no entry.
    void writeBypass();

    HdmiOutputCalibrationTarget* m_videoOutputController;
    Dravo* m_dravo;
    HdmiColourMatrixTarget* m_hdmiOutput;
    bool m_lookupEnabled;
    bool m_isCalibrating;
    RGBLookupUserClientTable m_red;
    RGBLookupUserClientTable m_green;
    RGBLookupUserClientTable m_blue;
    RGBLookupProcamp m_procamp;
};

}  // namespace com_velnor_kdt_Quarnheim
