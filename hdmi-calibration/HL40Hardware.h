// The calibration's one hardware object: the first box's RGB-lookup service and the pattern output.
#pragma once

#include "HardwareAbstraction.h"
#include "Output.h"

#include <IOKit/IOKitLib.h>

#include <memory>

class HL40Hardware : public HardwareAbstraction {
public:
    // Null when no box offers the RGB-lookup service or its user client cannot be opened.
    static std::unique_ptr<HL40Hardware> create();
    ~HL40Hardware() override;

    bool displayPattern(const std::string& path) override;
    void sendRedLUT(const RGBLookupUserClientTable& red, const RGBLookupUserClientTable& green,
                    const RGBLookupUserClientTable& blue) override;
    void sendSDCoefficients(const RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B& coefficients) override;
    void setHue(uint32_t hue, uint32_t chroma, uint32_t contrast, uint32_t brightness) override;
    void setIsCalibrating(bool calibrating) override;
    bool validateUserSettingsGetErrorString(std::string& error) override;

    bool setResolution(int modeIndex) override;
    void closeOutput() override;
    bool refreshOutput() override;
    const std::vector<DisplayMode>& getDisplayModes() const override;
    bool setOutputToBlack() override;

    io_connect_t rgbLookupConnection() const { return m_rgbLookupConnection; }

private:
    explicit HL40Hardware(io_connect_t connection);

    io_connect_t m_rgbLookupConnection;
    Output m_output;
};
