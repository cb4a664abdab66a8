// The HDMI output path: controllers record what the output should carry; the
// path's thread serves the transmitter's interrupts (hot plug, monitor sense,
// EDID ready) and programs it, so no caller waits for I2C.
#include "HDMIOutput.h"

#include <string.h>

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;

namespace {

// Setters store the wanted state and raise a flag under the lock, then wake one thread that does
// the slow chip access. Each pass copies and clears the flags, drops the lock, serves interrupts,
// refreshes the power state and finally programs the transmitter. Interrupts come before
// programming because a hot plug can add work to the same pass. The stored values outlive the
// pass, so a later power-on or hot plug can program the last requested mode again. The EDID bytes
// and their valid flag are shared with callers under the same lock.
constexpr uint32_t kStandardCount = 40;
constexpr uint32_t kRateCount = 3;
constexpr uint32_t kNoVideoMode = 22;
constexpr uint32_t kNoAudioMode = 2;
constexpr uint16_t kHotPlugInterrupt = 0x80;
constexpr uint16_t kMonitorSenseInterrupt = 0x40;
constexpr uint16_t kEdidReadyInterrupt = 0x04;
constexpr uint16_t kMonitorSenseBit = 0x20;

}  // namespace

HDMIOutput::HDMIOutput()
    : m_transmitter(nullptr),
      m_edidMemory(nullptr),
      m_edid{},
      m_edidValid(false),
      m_requested{},
      m_matricesChanged(false),
      m_useDefaultMatrices(false),
      m_sdMatrix{},
      m_hdMatrix{}
{
}

// The thread must be gone before the transmitter and the EDID window it uses.
HDMIOutput::~HDMIOutput()
{
    notifyThreadToQuit();
}

bool HDMIOutput::init(Ad9889b_hdmi* transmitter, Eeprom* edidMemory)
{
    m_transmitter = transmitter;
    m_edidMemory = edidMemory;
    // Positional, so it must follow the field order of Pass. It starts with standard 6, no RGB
    // forcing, rate 2 and 8 channels, with every change flag but powerOn raised. With power
    // present the first pass therefore looks up video mode 11 and audio mode 1.
    m_requested = Pass{false, 6, 2, 8, false, 8, true, true, true, true, true, false};
    // Set before the thread exists, so no lock is needed and the first pass has work waiting.
    m_request = true;
    return startThread("HDMIOutput::init - failed to allocate lock (processing thread was not started)\n",
                       "HDMIOutput::init - failed to create processing thread\n");
}

void HDMIOutput::setVideoStandard(uint32_t standard, bool forceRgb)
{
    // An unchanged request returns false and does not wake the thread, which avoids programming
    // the same mode twice. Calls made before the next pass merge: the last values win and the flag
    // stays raised until takeRequests clears it.
    requestChange([&] {
        if (m_requested.standard == standard && m_requested.forceRgb == forceRgb) {
            return false;
        }
        m_requested.standard = standard;
        m_requested.forceRgb = forceRgb;
        return m_requested.video = true;
    });
}

void HDMIOutput::setAudioSamplingRate(uint32_t rate)
{
    requestChange([&] {
        if (m_requested.rate == rate) {
            return false;
        }
        m_requested.rate = rate;
        return m_requested.audioRate = true;
    });
}

void HDMIOutput::setAudioChannels(int channels)
{
    requestChange([&] {
        if (m_requested.channels == channels) {
            return false;
        }
        m_requested.channels = channels;
        return m_requested.channelsChanged = true;
    });
}

void HDMIOutput::enable3dDisplay(bool enable, uint32_t format)
{
    requestChange([&] {
        if (m_requested.enable3d == enable && m_requested.format3d == format) {
            return false;
        }
        m_requested.enable3d = enable;
        m_requested.format3d = format;
        return m_requested.changed3d = true;
    });
}

void HDMIOutput::setPowerStateOn()
{
    // There is no comparison here: each call asks for a pass, since the power may have changed
    // while the stored settings did not.
    requestChange([&] { return m_requested.powerOn = true; });
}

void HDMIOutput::interruptOccurred()
{
    // Takes an IOLock, which may sleep, so this must not be called from primary interrupt context.
    requestChange([&] { return m_requested.interrupt = true; });
}

// The matrices are kept and flagged for RGB output; the timing images carry the transmitter's conversion.
void HDMIOutput::useDefaultYCbCrToRGBCoefficients(bool useDefault)
{
    requestChange([&] {
        if (m_useDefaultMatrices == useDefault) {
            return false;
        }
        m_useDefaultMatrices = useDefault;
        return m_matricesChanged = m_matricesChanged || m_requested.forceRgb;
    });
}

void HDMIOutput::setYCbCrToRGBCoefficients(const uint16_t sd[3][4], const uint16_t hd[3][4])
{
    requestChange([&] {
        memcpy(m_sdMatrix, sd, sizeof(m_sdMatrix));
        memcpy(m_hdMatrix, hd, sizeof(m_hdMatrix));
        return m_matricesChanged = m_matricesChanged || (m_requested.forceRgb && !m_useDefaultMatrices);
    });
}

void HDMIOutput::getEDID(uint8_t* edid, bool* valid)
{
    // Without a lock no thread was started, so nothing else writes the copy and it can be read
    // directly.
    if (m_lock) {
        IOLockLock(m_lock);
    }
    memcpy(edid, m_edid, kEdidSize);
    *valid = m_edidValid;
    if (m_lock) {
        IOLockUnlock(m_lock);
    }
}

void HDMIOutput::processingThread()
{
    bool powered = m_transmitter->isSystemPoweredOn();
    // The wait returns with the lock held. It is released right after the requests are taken, so
    // setters do not block during chip access.
    while (waitForRequest()) {
        Pass pass = takeRequests();
        IOLockUnlock(m_lock);
        // Must precede apply: a hot plug updates both the pass and the power state that apply
        // reads.
        if (pass.interrupt) {
            serveInterrupts(&pass, &powered);
        }
        if (pass.powerOn) {
            powered = m_transmitter->isSystemPoweredOn();
            // With power present this forces the mode to be written again even if no setting
            // changed. Without power nothing is lost, as the stored standard is used at the next
            // power-on.
            pass.video = powered;
        }
        apply(pass, powered);
    }
}

// With the lock held: the requests of this pass, leaving the stored values for
// the next.
HDMIOutput::Pass HDMIOutput::takeRequests()
{
    Pass pass = m_requested;
    m_requested.video = m_requested.audioRate = m_requested.channelsChanged = false;
    m_requested.changed3d = m_requested.interrupt = m_requested.powerOn = false;
    m_matricesChanged = false;
    m_request = false;
    return pass;
}

// A removed box fails every read and a stuck status never clears: either ends
// the service with a log line instead of spinning.
void HDMIOutput::serveInterrupts(Pass* pass, bool* powered)
{
    uint16_t pending = 0;
    // Rounds 0 to 7 are served. If bits are still pending at the ninth read, the loop logs and
    // returns.
    for (int round = 0; readPending(&pending) && pending != 0; ++round) {
        if (round == kMaximumInterruptRounds) {
            IOLog("HDMIOutput: interrupt status 0x%x does not clear; giving up.\n", pending);
            return;
        }
        if (pending & kHotPlugInterrupt) {
            *powered = m_transmitter->isSystemPoweredOn();
            // The modes are programmed again from the stored settings after a hot plug, and the 3D
            // setting with them.
            pass->video = *powered;
            pass->changed3d = true;
        }
        // Handled before the EDID bit so that a round with both, 0x44, marks the monitor present
        // first and then reads its EDID. In the other order the EDID of a newly sensed monitor
        // would be skipped.
        if (pending & kMonitorSenseInterrupt) {
            uint16_t status = 0;
            m_transmitter->read(kAd9889b_hdmiRegister42, &status);
            setEdidValid((status & kMonitorSenseBit) != 0);
        }
        // The flag can be read without the lock because only this thread changes it once running.
        if ((pending & kEdidReadyInterrupt) && m_edidValid) {
            readEdid();
        }
        // Writes back just the bits seen in this round, so one that arrives meanwhile is not in
        // the written value and is left for the next round.
        m_transmitter->write(kAd9889b_hdmiRegister96, pending);
    }
}

// Only enabled bits count: status 0xC4 with enable 0x84 gives 0x84, so the monitor sense bit is
// not served. A failed read of either register ends the loop.
bool HDMIOutput::readPending(uint16_t* pending)
{
    uint16_t status = 0;
    uint16_t enable = 0;
    if (!m_transmitter->read(kAd9889b_hdmiRegister96, &status) ||
        !m_transmitter->read(kAd9889b_hdmiRegister94, &enable)) {
        IOLog("HDMIOutput: cannot read the interrupt status; interrupt not served.\n");
        return false;
    }
    *pending = status & enable;
    return true;
}

// Read beside the published copy, then swapped in whole: a reader never sees
// half of two monitors' EDIDs.
void HDMIOutput::readEdid()
{
    uint8_t edid[kEdidSize];
    // A failed read keeps the previous bytes and leaves the valid flag alone. That flag follows
    // monitor sense, not the success of this read.
    if (!m_edidMemory->read(0, edid, kEdidSize)) {
        return;
    }
    IOLockLock(m_lock);
    memcpy(m_edid, edid, kEdidSize);
    IOLockUnlock(m_lock);
}

void HDMIOutput::setEdidValid(bool valid)
{
    IOLockLock(m_lock);
    m_edidValid = valid;
    IOLockUnlock(m_lock);
}

void HDMIOutput::apply(const Pass& pass, bool powered)
{
    // Modes are written only with power present, while the channel and 3D settings below do not
    // depend on it. Video and audio modes go out in one call, so a change of either looks up both.
    if ((pass.video || pass.audioRate) && powered) {
        // The bool picks the column. Standard 8 with RGB forced gives video mode 18, and at rate 2
        // audio mode 0; at rate 0 the audio mode is 2, none. A standard of 40 or more falls back
        // to the "none" modes instead of reading past the tables.
        uint32_t videoMode =
            pass.standard < kStandardCount ? g_HDMIVideoOutputModeLookup[pass.standard][pass.forceRgb] : kNoVideoMode;
        uint32_t audioMode = pass.standard < kStandardCount && pass.rate < kRateCount
                                 ? g_HDMIAudioOutputModeLookup[pass.standard][pass.rate]
                                 : kNoAudioMode;
        m_transmitter->setMode(videoMode, audioMode);
    }
    if (pass.channelsChanged) {
        m_transmitter->setAudioChannel(pass.channels);
    }
    if (pass.changed3d) {
        m_transmitter->enable3dDisplay(pass.enable3d, pass.format3d);
    }
}

}  // namespace com_velnor_kdt_Quarnheim
