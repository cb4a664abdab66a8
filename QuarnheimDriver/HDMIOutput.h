// The HDMI output path: controllers record what the output should carry; the
// path's thread serves the transmitter's interrupts (hot plug, monitor sense,
// EDID ready) and programs it, so no caller waits for I2C.
#pragma once

#include <stdint.h>

#include "Ad9889b_hdmi.h"
#include "Eeprom.h"
#include "HdmiCalibrationTargets.h"
#include "PathThread.h"

namespace com_velnor_kdt_Quarnheim {

class HDMIOutput : public PathThread, public HdmiColourMatrixTarget {
public:
    static constexpr uint32_t kEdidSize = 256;
    // Interrupt rounds served per pass before the path gives up on a status that
    // never clears.
    static constexpr int kMaximumInterruptRounds = 8;

    HDMIOutput();
    ~HDMIOutput() override;

    bool init(Ad9889b_hdmi* transmitter, Eeprom* edidMemory);
    void setVideoStandard(uint32_t standard, bool forceRgb);
    void setAudioSamplingRate(uint32_t rate);
    void setAudioChannels(int channels);
    void enable3dDisplay(bool enable, uint32_t format);
    void setPowerStateOn();
    void interruptOccurred();
    void useDefaultYCbCrToRGBCoefficients(bool useDefault) override;
    void setYCbCrToRGBCoefficients(const uint16_t sd[3][4], const uint16_t hd[3][4]) override;
    // A consistent copy: the thread swaps a complete EDID in under the same lock.
    void getEDID(uint8_t* edid, bool* valid);

protected:
    void processingThread() override;

private:
    // What one pass applies, taken under the lock.
    struct Pass {
        bool forceRgb;
        uint32_t standard;
        uint32_t rate;
        int channels;
        bool enable3d;
        uint32_t format3d;
        bool video;
        bool audioRate;
        bool channelsChanged;
        bool changed3d;
        bool interrupt;
        bool powerOn;
    };

    // Under the lock: `change` stores a request and says whether the thread has something new to do.
    template <class Change>
    void requestChange(Change change)
    {
        if (!m_lock) {
            return;
        }
        IOLockLock(m_lock);
        if (change()) {
            requestPass();
        }
        IOLockUnlock(m_lock);
    }
    Pass takeRequests();
    void serveInterrupts(Pass* pass, bool* powered);
    // Reads the pending interrupt bits; false when the bus failed.
    bool readPending(uint16_t* pending);
    void readEdid();
    void setEdidValid(bool valid);
    void apply(const Pass& pass, bool powered);

    Ad9889b_hdmi* m_transmitter;
    Eeprom* m_edidMemory;
    uint8_t m_edid[kEdidSize];
    bool m_edidValid;
    Pass m_requested;
    bool m_matricesChanged;
    bool m_useDefaultMatrices;
    uint16_t m_sdMatrix[3][4];
    uint16_t m_hdMatrix[3][4];
};

extern const uint32_t g_HDMIVideoOutputModeLookup[40][2];
extern const uint32_t g_HDMIAudioOutputModeLookup[40][3];

}  // namespace com_velnor_kdt_Quarnheim
