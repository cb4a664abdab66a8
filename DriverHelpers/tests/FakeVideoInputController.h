// The video input controller as the fake boards of the driver tests share it: the first audio time stamp, the
// capture status and the genlock a test sets, and the proc amp values (defaults 100 to 103); each board gives
// its own modes.
#pragma once

#include <DriverHelpers/VideoInputControllerInterface.h>

#include <atomic>

class FakeVideoInputController : public com_velnor_kdt_DriverHelpers::VideoInputControllerInterface {
public:
    void enableInputs() override {}
    void disableInputs() override {}
    bool dropThisFrame() const override { return false; }
    void setFirstAudioTimeStamp(uint32_t stamp) override { firstAudio = stamp; }
    uint32_t getFirstAudioTimeStamp() const override { return firstAudio; }
    void setVideoCaptureStatus(bool running) override { captureRunning = running; }
    bool getVideoCaptureStatus() const override { return captureRunning; }
    bool isInputGenlocked() const override { return genlocked; }
    com_velnor_kdt_DriverHelpers::AspectRatioConversionMethodEnum getAspectRatioConversionMethod() const override
    {
        return com_velnor_kdt_DriverHelpers::kAspectRatioConversionNone;
    }
    void setHue(uint16_t value) override { procAmp[1] = value; }
    uint16_t getHue() const override { return procAmp[1]; }
    uint16_t getDefaultHue() const override { return 101; }
    void setSaturation(uint16_t value) override { procAmp[2] = value; }
    uint16_t getSaturation() const override { return procAmp[2]; }
    uint16_t getDefaultSaturation() const override { return 102; }
    void setBrightness(uint16_t value) override { procAmp[0] = value; }
    uint16_t getBrightness() const override { return procAmp[0]; }
    uint16_t getDefaultBrightness() const override { return 100; }
    void setContrast(uint16_t value) override { procAmp[3] = value; }
    uint16_t getContrast() const override { return procAmp[3]; }
    uint16_t getDefaultContrast() const override { return 103; }

    std::atomic<uint32_t> firstAudio{0};
    std::atomic<bool> captureRunning{false};
    std::atomic<bool> genlocked{true};
    std::atomic<uint16_t> procAmp[4] = {};
};
