// The genlock block: the reference the output timing locks to, its standard, delays and flywheel, and the lock
// state, which keeps the board clock on the standard in force and resynchronised.
#include "Genlock.h"

#include <IOKit/IOLib.h>

#include "Clock.h"
#include "Dravo.h"
#include "StandardTableRow.h"

using namespace com_velnor_kdt_ChipLibrary;
using namespace com_velnor_kdt_HL40UserSettings;
using com_velnor_kdt_DriverHelpers::GetResolutionInformation;
using com_velnor_kdt_DriverHelpers::ResolutionInfo;
using com_velnor_kdt_DriverHelpers::VideoStandardEnum;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr VideoStandardEnum kInitialStandard = com_velnor_kdt_DriverHelpers::kVideoStandard1080i5994;
constexpr uint16_t kInitialMaximumTime = 7;

// Register 54.
enum : UInt32 {
    kReferenceInternal = 0,
    kReferenceExternal = 1,
    kReferenceSDIInput = 2,
    kReferenceHDMIInput = 3,
    kReferenceAnalogInput = 4,
};

// Register 55 as the lock events read it.
constexpr UInt32 kStatusLockedBit = 1u << 0;
constexpr UInt32 kStatusBit1 = 1u << 1;
constexpr UInt32 kStatusLossBit = 1u << 2;
constexpr UInt32 kStatusBit3 = 1u << 3;
constexpr UInt32 kStatusResynchAtLockBit = 1u << 4;
constexpr UInt32 kStatusEventBit = 1u << 28;

constexpr UInt32 kAcknowledgeAll = 0xFFFFFFFF;
constexpr UInt32 kControlStandardMask = 0x1F00;
constexpr UInt32 kWholeFrameRate = 0x1;
// The line delay occupies bits 16-26 and the pixel delay bits 0-12.
constexpr UInt32 kPreloadMask = 0x07FF1FFF;
// Each frame count has 15 bits, so it wraps above 32767 frames; bit 15 between the two is the
// enable flag.
constexpr UInt32 kFlywheelUnlockedMask = 0x7FFF;
constexpr UInt32 kFlywheelRecoveryMask = 0x7FFF0000;
constexpr UInt32 kFlywheelEnabled = 0x8000;

const ResolutionInfo& resolution(VideoStandardEnum standard)
{
    return *GetResolutionInformation(standardTableRow(standard));
}

// Frames of the standard in so many seconds, in unsigned 32 bits.
UInt32 framesIn(uint16_t seconds, VideoStandardEnum standard)
{
    const ResolutionInfo& info = resolution(standard);
    // Multiplying before dividing keeps fractional rates accurate: 7 seconds at 30000/1001 is
    // 210000 / 1001 = 209 frames, rounded down. With a numerator of 60000 even 65535 seconds gives
    // 3932100000, which still fits 32 bits.
    return static_cast<UInt32>(seconds) * info.rateNumerator / info.rateDenominator;
}

}  // namespace

// Starts on the internal reference with the flywheel on and both time limits at 7 seconds. These
// are only remembered values; init writes them to the board.
Genlock::Genlock()
    : m_dravo(nullptr), m_clock(nullptr), m_genlockVideoStandard(kInitialStandard),
      m_inputVideoStandard(kInitialStandard), m_outputVideoStandard(kInitialStandard),
      m_genlockSource(kGenlockSourceInternal), m_videoInputSource(kVideoInputSourceComponent), m_resynchAtLock(false),
      m_lossHandled(false), m_maxRecoveryTime(kInitialMaximumTime), m_maxUnlockedTime(kInitialMaximumTime),
      m_flywheelEnabled(true), m_hDelays{}, m_vDelays{}
{
}

// Both pointers must be set before the register calls, because setResolutionRegisters also drives
// the clock. Standards, delays and limits are kept, so calling it again programs the board with
// the settings in force.
void Genlock::init(Dravo* dravo, Clock* clock)
{
    m_dravo = dravo;
    m_clock = clock;
    acknowledge();
    m_resynchAtLock = false;
    m_lossHandled = false;
    setGenlockSourceRegister();
    setResolutionRegisters(getCurrentResolution());
}

void Genlock::acknowledge()
{
    // Raises every acknowledge bit and then drops them all, so the register is not left holding
    // them.
    m_dravo->write(kDravoGenlockInterruptAcknowledge, kAcknowledgeAll);
    m_dravo->write(kDravoGenlockInterruptAcknowledge, 0);
}

// The standard of the signal the genlock follows; it logs at every look-up while the source is invalid.
VideoStandardEnum Genlock::getCurrentResolution() const
{
    switch (m_genlockSource) {
    case kGenlockSourceInternal:
        return m_outputVideoStandard;
    case kGenlockSourceVideoInput:
        return m_inputVideoStandard;
    case kGenlockSourceExternal:
        return m_genlockVideoStandard;
    }
    // Only a value outside the enum gets here. It falls back to internal, as
    // setGenlockSourceRegister does, so reference and standard agree.
    IOLog("com.velnor.kdt.QuarnheimDriver::Genlock::getCurrentResolution: Invalid genlock source.  Assuming "
          "INTERNAL\n");
    return m_outputVideoStandard;
}

void Genlock::setGenlockSourceRegister()
{
    UInt32 reference = kReferenceInternal;
    switch (m_genlockSource) {
    case kGenlockSourceExternal:
        reference = kReferenceExternal;
        break;
    case kGenlockSourceVideoInput:
        switch (m_videoInputSource) {
        case kVideoInputSourceHDMI:
            reference = kReferenceHDMIInput;
            break;
        case kVideoInputSourceSDI:
            reference = kReferenceSDIInput;
            break;
        // Composite, Y/C and component share one analog reference, so switching among them leaves
        // this register's value unchanged.
        case kVideoInputSourceComposite:
        case kVideoInputSourceYC:
        case kVideoInputSourceComponent:
            reference = kReferenceAnalogInput;
            break;
        default:
            IOLog("com.velnor.kdt.HL40Driver::Genlock::setGenlockSourceRegister: Invalid video input source.  "
                  "Assuming COMPOSITE\n");
            reference = kReferenceAnalogInput;
            break;
        }
        break;
    case kGenlockSourceInternal:
        break;
    default:
        IOLog("com.velnor.kdt.HL40Driver::Genlock::_setGenlockSourceRegister: Invalid genlock source.  Assuming "
              "INTERNAL\n");
        break;
    }
    m_dravo->write(kDravoGenlockReferenceSelect, reference);
}

// The common path for a change of reference or standard. The preload and flywheel steps do not use
// the argument but look the standard up through getCurrentResolution, so callers must store the
// new source or standard in its member first; otherwise the registers would mix two standards.
void Genlock::setResolutionRegisters(VideoStandardEnum standard)
{
    const VideoStandardEnum row = standardTableRow(standard);
    // The table code goes into bits 8-12, and bit 0 marks a rate that is not fractional: a code of
    // 3 gives 0x301 at a whole rate and 0x300 at a fractional one.
    const UInt32 control = ((g_genctlStdLookup[row] << 8) & kControlStandardMask) +
                           (resolution(row).isFractionalRate == 0 ? kWholeFrameRate : 0);
    m_dravo->write(kDravoGenlockControl, control);
    setPreloadRegister();
    setFlywheelRegister();
    m_clock->setClockVideoStandard(standard);
    // The resynchronisation is requested last, when the genlock registers and the clock are both
    // on the new standard.
    m_clock->resynchClockDelayed();
}

void Genlock::setPreloadRegister()
{
    const VideoStandardEnum row = standardTableRow(getCurrentResolution());
    UInt32 lineDelay = g_vPreloadLookupBlackBurst[row];
    if (m_genlockSource == kGenlockSourceExternal) {
        // A negative delay works through unsigned wraparound: 20 lines with a delay of -2 give 18.
        lineDelay += static_cast<UInt32>(m_vDelays[row]);
    }
    // getPixelDelay returns 16 bits, so the pixel part cannot carry into the line delay above it.
    const UInt32 preload = (lineDelay << 16) + getPixelDelay(row);
    m_dravo->write(kDravoGenlockPreload, preload & kPreloadMask);
}

// Delays move the output against the reference; in standard definition each step is two pixels.
uint16_t Genlock::getPixelDelay(VideoStandardEnum standard) const
{
    const VideoStandardEnum row = standardTableRow(standard);
    UInt32 pixelDelay = g_hPreloadLookupBlackBurst[row];
    if (m_genlockSource == kGenlockSourceExternal) {
        // The vertical delay is added but this one is subtracted. With a table value of 100, a
        // delay of 3 gives 97 in high definition and 94 in standard definition, and -3 in standard
        // definition gives 106.
        const UInt32 delay = static_cast<UInt32>(m_hDelays[row]);
        pixelDelay -= resolution(row).isHighDefinition ? delay : delay << 1;
    }
    return static_cast<uint16_t>(pixelDelay);
}

void Genlock::setFlywheelRegister()
{
    const VideoStandardEnum standard = getCurrentResolution();
    const UInt32 unlockedFrames = framesIn(m_maxUnlockedTime, standard) & kFlywheelUnlockedMask;
    const UInt32 recoveryFrames = (framesIn(m_maxRecoveryTime, standard) << 16) & kFlywheelRecoveryMask;
    // At 30000/1001 with both limits at 7 seconds, each count is 209 (0xD1), so the register
    // becomes 0x00D180D1 with the flywheel on and 0x00D100D1 with it off.
    m_dravo->write(kDravoGenlockFlywheel,
                   recoveryFrames + (m_flywheelEnabled ? kFlywheelEnabled : 0) + unlockedFrames);
}

void Genlock::setGenlockSource(GenlockSourceEnum source)
{
    // An unchanged source returns early, which spares the clock a needless resynchronisation; the
    // setters for the input source and the standards do the same.
    if (source == m_genlockSource) {
        return;
    }
    m_genlockSource = source;
    setGenlockSourceRegister();
    setResolutionRegisters(getCurrentResolution());
}

void Genlock::setVideoInputSource(VideoInputSourceEnum source)
{
    if (source == m_videoInputSource) {
        return;
    }
    m_videoInputSource = source;
    // While another source is followed the choice is only stored; setGenlockSource picks it up
    // when the video input is selected. The standard is programmed again although it is unchanged,
    // because that also resynchronises the clock to the new reference.
    if (m_genlockSource == kGenlockSourceVideoInput) {
        setGenlockSourceRegister();
        setResolutionRegisters(m_inputVideoStandard);
    }
}

void Genlock::setOutputVideoStandard(VideoStandardEnum standard)
{
    if (standard == m_outputVideoStandard) {
        return;
    }
    m_outputVideoStandard = standard;
    // Each of the three standards belongs to one source and reaches the registers only while that
    // source is followed. Otherwise it waits in its member until setGenlockSource looks it up.
    if (m_genlockSource == kGenlockSourceInternal) {
        setResolutionRegisters(standard);
    }
}

void Genlock::setInputVideoStandard(VideoStandardEnum standard)
{
    if (standard == m_inputVideoStandard) {
        return;
    }
    m_inputVideoStandard = standard;
    if (m_genlockSource == kGenlockSourceVideoInput) {
        setResolutionRegisters(standard);
    }
}

void Genlock::setGenlockVideoStandard(VideoStandardEnum standard)
{
    if (standard == m_genlockVideoStandard) {
        return;
    }
    m_genlockVideoStandard = standard;
    if (m_genlockSource == kGenlockSourceExternal) {
        setResolutionRegisters(standard);
    }
}

void Genlock::setGenlockHDelay(VideoStandardEnum standard, int64_t delay)
{
    setGenlockDelay(m_hDelays, standard, delay);
}

void Genlock::setGenlockVDelay(VideoStandardEnum standard, int64_t delay)
{
    setGenlockDelay(m_vDelays, standard, delay);
}

void Genlock::setGenlockDelay(int64_t* delays, VideoStandardEnum standard, int64_t delay)
{
    // Delays are kept per table row, so those of other standards survive until their standard is
    // in use. Standards that map to the same row share one delay.
    delays[standardTableRow(standard)] = delay;
    setPreloadRegister();
    m_clock->resynchClockDelayed();
}

void Genlock::setMaxRecoveryTime(uint16_t seconds)
{
    m_maxRecoveryTime = seconds;
    // Only the flywheel register depends on the limits and the enable flag, so these setters leave
    // the clock alone.
    setFlywheelRegister();
}

void Genlock::setMaxUnlockedTime(uint16_t seconds)
{
    m_maxUnlockedTime = seconds;
    setFlywheelRegister();
}

void Genlock::enableFlywheel(bool enable)
{
    m_flywheelEnabled = enable;
    setFlywheelRegister();
}

// Read without the register file's shadow, which belongs to the work loop: callers come from any thread.
uint32_t Genlock::getGenlockStatus() const
{
    // The first of these bits that is set decides the state; none of them gives 4.
    static constexpr struct {
        UInt32 bit;
        uint32_t state;
    } kLockStates[] = {{kStatusLockedBit, kStatusLocked}, {kStatusBit1, 2}, {kStatusLossBit, 0}, {kStatusBit3, 3}};
    UInt32 status = 0;
    m_dravo->rawRead(kDravoGenlockStatus, &status);
    // The order of the table matters: a status of 0x5 has both bit 0 and bit 2 set and is reported
    // as 1, locked, because bit 0 is tested first.
    for (const auto& lockState : kLockStates) {
        if (status & lockState.bit) {
            return lockState.state;
        }
    }
    return 4;
}

// Bit 4 shows with bit 0 while the flywheel holds a reference that went away (the next lock resynchronises).
bool Genlock::isLockedToPresentReference() const
{
    UInt32 status = 0;
    m_dravo->rawRead(kDravoGenlockStatus, &status);
    // Both bits are compared at once: 0x01 is locked to a live reference, while 0x11 is the
    // flywheel holding on and gives false.
    return (status & (kStatusLockedBit | kStatusResynchAtLockBit)) == kStatusLockedBit;
}

// The clock is resynchronised once when the loss first shows, and again at the first lock after bit 4 or 28. A
// board that has gone reads all ones, which are no events.
void Genlock::interruptOccurred()
{
    // A failed read leaves all ones, which are handled like any status.
    UInt32 status = 0;
    m_dravo->read(kDravoGenlockStatus, &status);
    if (status & kStatusLockedBit) {
        m_lossHandled = false;
        // Tests the request left by the previous interrupt; bits 4 and 28 of this status are
        // looked at only further down, so they cannot trigger a resynchronisation in the same
        // call.
        if (m_resynchAtLock) {
            m_clock->resynchClock();
        }
    }
    // The request lasts for one interrupt: it is dropped here whether or not this status showed
    // lock, and bits 4 and 28 below set it again.
    m_resynchAtLock = false;
    if (status & kStatusBit1) {
        m_lossHandled = false;
    }
    if (status & kStatusLossBit) {
        // Limits a run of loss interrupts to one resynchronisation. For the statuses 0x4, 0x4,
        // 0x10000001 and 0x1, the clock is resynchronised at the first 0x4 and at the final 0x1:
        // the third status clears m_lossHandled and leaves the request that the fourth one uses.
        if (!m_lossHandled) {
            m_clock->resynchClock();
        }
        m_lossHandled = true;
    }
    if (status & kStatusBit3) {
        m_lossHandled = false;
    }
    if (status & kStatusResynchAtLockBit) {
        m_lossHandled = false;
        m_resynchAtLock = true;
    }
    if (status & kStatusEventBit) {
        m_resynchAtLock = true;
    }
    // Comes after the status has been read and acted on, and covers every bit, whichever ones were
    // set.
    acknowledge();
}

}  // namespace com_velnor_kdt_Quarnheim
