// The RGB-lookup calls of the calibration; their results are not checked, as a table the box refuses shows on
// the monitor the person is looking at.
#include "HL40Hardware.h"

#include "VlnDeviceFinder.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSString.h>
#include <mach/mach.h>

// Carries the wizard's requests over two channels: tables, coefficients, proc amp and the
// calibrating flag go to the kernel driver through one user-client connection, while modes and
// patterns go to the Output member. create() opens the connection on the first device found and
// hands it to the object, which keeps it until destruction. If there is no device or the open
// fails, no object is made.
std::unique_ptr<HL40Hardware> HL40Hardware::create()
{
    VlnDeviceFinder finder(g_rgbLookupDeviceName);
    if (finder.getNumberOfDevices() == 0)
        return nullptr;
    io_connect_t connection = IO_OBJECT_NULL;
    if (IOServiceOpen(finder.getDeviceInfo(0)->service, mach_task_self(), 0, &connection) != KERN_SUCCESS)
        return nullptr;
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<HL40Hardware>(new HL40Hardware(connection));
}

HL40Hardware::HL40Hardware(io_connect_t connection) : m_rgbLookupConnection(connection) {}

HL40Hardware::~HL40Hardware()
{
    // The Output destructor calls closeOutput again later; by then nothing is open and the second
    // call does nothing.
    m_output.closeOutput();
    IOServiceClose(m_rgbLookupConnection);
}

bool HL40Hardware::displayPattern(const std::string& path)
{
    return m_output.outputFrame(path);
}

// Sends all three tables, not just red, as three separate calls in the order red, green, blue.
void HL40Hardware::sendRedLUT(const RGBLookupUserClientTable& red, const RGBLookupUserClientTable& green,
                              const RGBLookupUserClientTable& blue)
{
    IOConnectCallStructMethod(m_rgbLookupConnection, kRGBLookupSetRedLookupTable, &red, sizeof red, nullptr, nullptr);
    IOConnectCallStructMethod(m_rgbLookupConnection, kRGBLookupSetGreenLookupTable, &green, sizeof green, nullptr,
                              nullptr);
    IOConnectCallStructMethod(m_rgbLookupConnection, kRGBLookupSetBlueLookupTable, &blue, sizeof blue, nullptr,
                              nullptr);
}

void HL40Hardware::sendSDCoefficients(const RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B& coefficients)
{
    IOConnectCallStructMethod(m_rgbLookupConnection, kRGBLookupSetYCbCrToRGBCoefficients, &coefficients,
                              sizeof coefficients, nullptr, nullptr);
}

void HL40Hardware::setHue(uint32_t hue, uint32_t chroma, uint32_t contrast, uint32_t brightness)
{
    const uint64_t values[4] = {hue, chroma, contrast, brightness};
    IOConnectCallScalarMethod(m_rgbLookupConnection, kRGBLookupSetProcamp, values, 4, nullptr, nullptr);
}

void HL40Hardware::setIsCalibrating(bool calibrating)
{
    const uint64_t value = calibrating ? 1 : 0;
    IOConnectCallScalarMethod(m_rgbLookupConnection, kRGBLookupSetIsCalibrating, &value, 1, nullptr, nullptr);
}

bool HL40Hardware::validateUserSettingsGetErrorString(std::string& error)
{
    uint64_t outputs[2] = {};
    // Goes in as the room in outputs and comes back as the number of values the driver returned.
    uint32_t count = 2;
    if (IOConnectCallScalarMethod(m_rgbLookupConnection, kRGBLookupValidateUserSettings, nullptr, 0, outputs, &count)
        != KERN_SUCCESS)
        return false;
    // Only the second value decides. A failed call has already returned false without adding text;
    // a zero here appends the localised message.
    if (outputs[1] != 0)
        return true;
    error += NSLocalizedString(NSSTR("USER_SETTINGS_ALERT_MESSAGE"), nullptr)->utf8();
    return false;
}

bool HL40Hardware::setResolution(int modeIndex)
{
    return m_output.setResolution(modeIndex);
}

void HL40Hardware::closeOutput()
{
    m_output.closeOutput();
}

bool HL40Hardware::refreshOutput()
{
    return m_output.refreshOutput();
}

const std::vector<DisplayMode>& HL40Hardware::getDisplayModes() const
{
    return m_output.displayModes();
}

bool HL40Hardware::setOutputToBlack()
{
    return m_output.setOutputToBlack();
}
