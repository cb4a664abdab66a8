// The full board driver: everything of the safe-mode driver plus the interrupt fan-out, power changes through its
// command gate and the nubs of the function drivers.
#pragma once

#include <atomic>

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOFilterInterruptEventSource.h>
#include <IOKit/IOLocks.h>
#include <IOKit/IOTimerEventSource.h>

#include <DriverHelpers/InterruptDispatcher.h>
#include <DriverHelpers/WYSIWYGInfo.h>

#include "AudioInputController.h"
#include "AudioOutputController.h"
#include "AvcCodecController.h"
#include "Ad9398.h"
#include "Ad9889b_hdmi.h"
#include "Adv7321.h"
#include "Adv7403.h"
#include "AnalogVideoInput.h"
#include "AnalogVideoOutput.h"
#include "AudioReadDMA.h"
#include "AudioWriteDMA.h"
#include "BoardInterfaces.h"
#include "Clock.h"
#include "Cyv15g0104trb.h"
#include "Eeprom.h"
#include "ExclusiveAccess.h"
#include "GPIO.h"
#include "GeneralPurposeDMA.h"
#include "Genlock.h"
#include "HDMIOutput.h"
#include "HDMIVideoInput.h"
#include "HdmiEdidEeprom.h"
#include "MainVideoReadDMA.h"
#include "MemoryManager.h"
#include "OnboardMemoryMapper.h"
#include "Pcm1602.h"
#include "Pcm1681.h"
#include "Pcm1807.h"
#include "RGBLookupController.h"
#include "RS422.h"
#include "SDIVideoIO.h"
#include "Scaler.h"
#include "SecondaryVideoReadDMA.h"
#include "Tcn75.h"
#include "Ths7353.h"
#include "TimecodeController.h"
#include "VideoInputController.h"
#include "VideoOutputController.h"
#include "VideoWriteDMA.h"
#include "HL40SafetyDriver.h"
#include "HL40VideoReadDMAReservation.h"
#include "InterruptRoutes.h"

// Turns the board's status word into calls on its engines, and builds and powers those engines for
// the nubs. The interrupt filter runs the primary handlers at once and collects the bits in
// m_pendingInterrupts, from which the work-loop action takes them for the secondary handlers. The
// initialize methods set up the member objects and enter their addresses in m_interfaces, which
// serves both the nubs and the interrupt routing. start creates the command gate before the base
// class starts, and destroyInterruptEventSource takes down the interrupt source, timer and gate.
class com_velnor_kdt_HL40Driver : public com_velnor_kdt_HL40SafetyDriver {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40Driver)

public:
    // Scores 100 on supported firmware and 25 on other firmware, so the match survives but ranks
    // lower; without a PCI device or the hardware it returns null.
    IOService* probe(IOService* provider, SInt32* score) override;
    bool start(IOService* provider) override;
    void free() override;
    IOReturn setPowerState(unsigned long powerStateOrdinal, IOService* whatDevice) override;
    void systemWillShutdown(IOOptionBits specifier) override;
    bool willTerminate(IOService* provider, IOOptionBits options) override;

    OSString* getDefaultProductName() override;
    void initializeChips() override;
    // The resynch timer is made before the clock, whose init takes the timer pointer, and the
    // scaler is set up before the audio output controller that receives it.
    void initializeControllers(IOService* provider) override;
    bool buildNubDatabase(OSDictionary* properties, OSArray* nubs) override;
    // The lock is allocated before the source because the filter takes it. Old status is
    // acknowledged and the pending word cleared before the source is enabled, and the board's
    // enable mask is written last.
    bool createInterruptEventSource(IOService* provider) override;
    // Masks the board before removing the source, and frees the lock only after that, since the
    // filter and the action both take it.
    void destroyInterruptEventSource() override;

    // What the nubs hand out; valid until the driver stops.
    const com_velnor_kdt_Quarnheim::BoardInterfaces& getBoardInterfaces() const { return m_interfaces; }
    // Returned without a retain; null if the reservation could not be created, and again after
    // destroyInterruptEventSource.
    com_velnor_kdt_HL40VideoReadDMAReservation* getMainReadDMAReservation() const { return m_mainReservation; }
    com_velnor_kdt_HL40VideoReadDMAReservation* getSecondaryReadDMAReservation() const
    {
        return m_secondaryReservation;
    }
    WYSIWYGInfo* getWYSIWYGInfo() { return &m_wysiwygInfo; }
    com_velnor_kdt_Quarnheim::Genlock* getGenlock() { return &m_genlock; }
    com_velnor_kdt_Quarnheim::HDMIOutput* getHDMIOutput() { return &m_hdmiOutput; }
    com_velnor_kdt_Quarnheim::VideoInputController* getVideoInputController() { return &m_videoInputController; }
    com_velnor_kdt_Quarnheim::VideoOutputController* getVideoOutputController() { return &m_videoOutputController; }
    com_velnor_kdt_Quarnheim::AudioInputController* getAudioInputController() { return &m_audioInputController; }
    com_velnor_kdt_Quarnheim::AudioOutputController* getAudioOutputController() { return &m_audioOutputController; }
    com_velnor_kdt_Quarnheim::RGBLookupController* getRGBLookupController() { return &m_rgbLookupController; }
    // Null unless the board carries the codec.
    com_velnor_kdt_Quarnheim::AvcCodecController* getAvcCodecController() { return m_avcCodecController; }
    // Can be set while the codec controller is null, because the mapper is created first and stays
    // if the controller's allocation fails.
    com_velnor_kdt_Quarnheim::OnboardMemoryMapper* getOnboardMemoryMapper() { return m_onboardMemoryMapper; }
    // The object a status bit fans out to: the board's engine, or an empty dispatcher where this driver builds
    // none; null for the codec's bits on a board without the codec.
    com_velnor_kdt_DriverHelpers::InterruptDispatcher* getInterruptDispatcher(
        com_velnor_kdt_Quarnheim::InterruptSourceEnum source);

private:
    IOReturn setPowerStateGated(unsigned long powerStateOrdinal, IOService* whatDevice);
    // Returns false even for the board's own interrupts, because it schedules the action itself
    // through signalInterrupt. A failed read or a zero status ends it before anything is
    // acknowledged.
    bool checkForInterrupt(IOFilterInterruptEventSource* source);
    // Swaps the pending word for zero with interrupts off, since a filter running on the same CPU
    // would spin forever on the held lock. A bit raised twice before the swap gives one secondary
    // call.
    void interruptOccurred(IOInterruptEventSource* source, int count);
    // For a captured frame, status 0x01800000 has bits 23 and 24 set and passes field 1;
    // 0x00800000 passes field 0.
    void dispatchPrimary(UInt32 status);
    // Overheat, genlock and HDMI output are handled directly and skip the dispatcher lookup. A
    // GP-DMA completion also goes on to that lookup, which yields a vacant dispatcher.
    void dispatchSecondary(UInt32 pending);
    // Clears every status bit the board latched.
    void acknowledgeAllInterrupts();
    UInt32 interruptEnableMask() const;
    // Runs before addNub. The nub may be null when its class did not allocate; OSDynamicCast then
    // gives null and nothing is set.
    void prepareNub(IOService* nub);
    // Walks up from index 0 until getInterruptType fails. If index 0 is level-triggered and index
    // 1 message-signalled, the result is 1.
    static int interruptIndex(IOService* provider);
    void initializeDataMovers();
    void initializeVideoAndAudioControllers();
    void initializeRGBLookup();
    void initializeAvcCodec(IOService* provider);
    // The chips and the signal paths (HL40DriverChips.cpp).
    void initializeSignalChips();
    void initializeSignalPaths();
    void addChipComponents();
    void setChipsPowerStateOn();
    void stopSignalPaths();
    void initializeClockAndSharedResources();
    void createClockResynchTimer();
    void resynchClockHandler(IOTimerEventSource* timer);
    // The caller owns the returned reference; destroyInterruptEventSource releases both
    // reservations.
    com_velnor_kdt_HL40VideoReadDMAReservation* createVideoReadDMAReservation(
        com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* engine);

    // The chips, then the signal paths, so that the paths' threads end before the chips they program.
    com_velnor_kdt_Quarnheim::Cyv15g0104trb m_sdiSerializer;
    com_velnor_kdt_Quarnheim::Pcm1602 m_pcm1602;
    com_velnor_kdt_Quarnheim::Pcm1681 m_pcm1681;
    com_velnor_kdt_Quarnheim::Pcm1807 m_inputConverters[2];
    com_velnor_kdt_Quarnheim::Tcn75 m_temperatureSensor;
    com_velnor_kdt_Quarnheim::Ad9398 m_hdmiReceiver;
    com_velnor_kdt_Quarnheim::Ad9889b_hdmi m_hdmiTransmitter;
    com_velnor_kdt_Quarnheim::Adv7403 m_videoDecoder;
    com_velnor_kdt_Quarnheim::Adv7321 m_videoEncoder;
    com_velnor_kdt_Quarnheim::Ths7353 m_inputAmplifier;
    com_velnor_kdt_Quarnheim::Ths7353 m_outputAmplifierA;
    com_velnor_kdt_Quarnheim::Ths7353 m_outputAmplifierB;
    com_velnor_kdt_Quarnheim::HdmiEdidEeprom m_hdmiEdidEeprom;
    com_velnor_kdt_Quarnheim::Eeprom m_edidMemory;
    com_velnor_kdt_Quarnheim::AnalogVideoOutput m_analogVideoOutput;
    com_velnor_kdt_Quarnheim::SDIVideoIO m_sdiVideoIO;
    com_velnor_kdt_Quarnheim::AnalogVideoInput m_analogVideoInput;
    com_velnor_kdt_Quarnheim::HDMIVideoInput m_hdmiVideoInput;
    com_velnor_kdt_Quarnheim::HDMIOutput m_hdmiOutput;
    com_velnor_kdt_Quarnheim::Clock m_clock;
    com_velnor_kdt_Quarnheim::Genlock m_genlock;
    com_velnor_kdt_Quarnheim::MemoryManager m_memoryManager;
    com_velnor_kdt_Quarnheim::RS422 m_rs422;
    com_velnor_kdt_Quarnheim::ExclusiveAccess m_videoExclusiveAccess;
    com_velnor_kdt_Quarnheim::ExclusiveAccess m_audioExclusiveAccess;
    com_velnor_kdt_Quarnheim::TimecodeController m_timecodeController;
    com_velnor_kdt_Quarnheim::GPIO m_gpio;
    com_velnor_kdt_Quarnheim::GeneralPurposeDMA m_generalPurposeDMA;
    com_velnor_kdt_Quarnheim::Scaler m_scaler;
    com_velnor_kdt_Quarnheim::VideoWriteDMA m_videoWriteDMA;
    com_velnor_kdt_Quarnheim::MainVideoReadDMA m_mainVideoReadDMA;
    com_velnor_kdt_Quarnheim::SecondaryVideoReadDMA m_secondaryVideoReadDMA;
    com_velnor_kdt_Quarnheim::AudioReadDMA m_audioReadDMA;
    com_velnor_kdt_Quarnheim::AudioWriteDMA m_audioWriteDMA;
    com_velnor_kdt_Quarnheim::VideoInputController m_videoInputController;
    com_velnor_kdt_Quarnheim::VideoOutputController m_videoOutputController;
    com_velnor_kdt_Quarnheim::AudioInputController m_audioInputController;
    com_velnor_kdt_Quarnheim::AudioOutputController m_audioOutputController;
    com_velnor_kdt_Quarnheim::RGBLookupController m_rgbLookupController;
    // Owned; null unless the codec is fitted and came up.
    com_velnor_kdt_Quarnheim::OnboardMemoryMapper* m_onboardMemoryMapper;
    com_velnor_kdt_Quarnheim::AvcCodecController* m_avcCodecController;
    WYSIWYGInfo m_wysiwygInfo;
    // Holds pointers to this object's own members and to the codec controller, so they must not
    // outlive the driver.
    com_velnor_kdt_Quarnheim::BoardInterfaces m_interfaces;
    // Indexed by source, so a source without an engine still yields a valid object to dispatch on.
    com_velnor_kdt_DriverHelpers::InterruptDispatcher
        m_vacantDispatchers[com_velnor_kdt_Quarnheim::kInterruptSourceCount];
    IOFilterInterruptEventSource* m_interruptSource;
    IOTimerEventSource* m_clockResynchTimer;
    com_velnor_kdt_HL40VideoReadDMAReservation* m_mainReservation;
    com_velnor_kdt_HL40VideoReadDMAReservation* m_secondaryReservation;
    IOSimpleLock* m_interruptLock;
    // Shared by the filter and the action under the interrupt lock; the action's loop test reads it without.
    std::atomic<UInt32> m_pendingInterrupts;
    IOCommandGate* m_commandGate;
};
