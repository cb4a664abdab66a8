// The audio device: start-up on the audio nub, the two engines and their controls.
#include "AudioDevice.h"

#include <IOKit/IOLib.h>
#include <IOKit/audio/IOAudioControl.h>
#include <libkern/c++/OSString.h>

#include <stdio.h>

#include "AudioControlTables.h"
#include "AudioInputEngine.h"
#include "AudioOutputEngine.h"

// Brings the audio device up on its nub: copies the product's keys, collects the board's
// interfaces, then makes one capture and one playback engine and hangs the controls of
// g_audioControls on them. The order matters, because the engines reach the board through the
// pointers gathered here. Later the engines call back for their descriptions and for muting the
// output. A failed step makes initHardware return false before the device is registered.
OSDefineMetaClassAndStructors(com_velnor_kdt_AudioDevice, IOAudioDevice)

namespace {

constexpr size_t kNameLength = 63;
// Controls run from 0 to this value, which the family maps onto minDB to maxDB. The table's
// playback volumes thus span -21.5 to 0 dB and its capture volumes 0 to 22.5 dB.
constexpr SInt32 kVolumeMax = 65535;

}  // namespace

IOWorkLoop* com_velnor_kdt_AudioDevice::getWorkLoop() const
{
    // Null until initHardware has accepted the provider; after that the device shares the
    // provider's work loop instead of making its own.
    return m_provider ? m_provider->getWorkLoop() : nullptr;
}

// `format` must hold exactly one %s, for the device's name. The result is false in every case, so
// that a caller can log, stop the base class and leave in one return statement.
bool com_velnor_kdt_AudioDevice::fail(IOService* provider, const char* format)
{
    IOLog(format, getName());
    IOAudioDevice::stop(provider);
    return false;
}

bool com_velnor_kdt_AudioDevice::copyKey(IOService* provider, const char* key, const char* missing,
                                         const char* unsettable)
{
    // A property of another type than OSString counts as missing.
    auto* value = OSDynamicCast(OSString, provider->getProperty(key));
    if (!value) {
        return fail(provider, missing);
    }
    if (!setProperty(key, value)) {
        return fail(provider, unsettable);
    }
    return true;
}

bool com_velnor_kdt_AudioDevice::initHardware(IOService* provider)
{
    // Cleared before the first return, so that a failed start leaves no pointer set that was never
    // fetched.
    m_audioInput = nullptr;
    m_audioOutput = nullptr;
    m_writeDma = nullptr;
    m_readDma = nullptr;
    m_memoryManager = nullptr;
    m_gpDma = nullptr;
    m_videoOutput = nullptr;
    m_videoInput = nullptr;
    m_clock = nullptr;
    m_gpio = nullptr;
    m_exclusiveAccess = nullptr;
    m_nub = nullptr;
    m_provider = nullptr;
    if (!IOAudioDevice::initHardware(provider)) {
        return false;
    }
    setDeviceTransportType(kIOAudioDeviceTransportTypePCI);
    setDeviceCanBeDefault(kIOAudioDeviceCanBeDefaultInput | kIOAudioDeviceCanBeDefaultOutput);
    m_nub = OSDynamicCast(com_velnor_kdt_AudioNub, provider);
    if (!m_nub) {
        return fail(provider, "%s: Unknown provider.\n");
    }
    m_provider = provider;
    setManufacturerName("Velnor");
    if (!copyKey(provider, "VelnorProductName", "%s: provider does not have VelnorProductName key.\n",
                 "%s: could not set our own VelnorProductName key.\n")) {
        return false;
    }
    // The cast needs no check: copyKey has just found this property to be an OSString.
    const char* product = OSDynamicCast(OSString, provider->getProperty("VelnorProductName"))->getCStringNoCopy();
    setDeviceShortName(product);
    char name[kNameLength + 1];
    // snprintf cuts a long product name, so the result with its terminator always fits the 64
    // bytes.
    snprintf(name, sizeof(name), "%s Audio Driver", product);
    setDeviceName(name);
    if (!copyKey(provider, "VelnorSoftwareVersion", "%s: provider does not have VelnorSoftwareVersion key.\n",
                 "%s: could not set our own VelnorSoftwareVersion key.\n") ||
        !copyKey(provider, "VelnorUniqueID", "%s: provider does not have VelnorUniqueID key.\n",
                 "%s: could not set our own VelnorUniqueID key.\n")) {
        return false;
    }
    fetchInterfaces();
    // The GPIO and exclusive access interfaces are not required here, so both may stay null; the
    // capture engine tests the latter before it uses it.
    if (!m_audioInput || !m_audioOutput || !m_writeDma || !m_readDma || !m_memoryManager || !m_gpDma ||
        !m_videoOutput || !m_videoInput || !m_clock) {
        return fail(provider, "%s: Missing interface.\n");
    }
    if (!createAudioEngine()) {
        return false;
    }
    // Registered last, so that whatever matches on this device finds its engines already made.
    registerService(0);
    return true;
}

void com_velnor_kdt_AudioDevice::fetchInterfaces()
{
    m_audioInput = m_nub->getAudioInputInterfacePointer();
    m_audioOutput = m_nub->getAudioOutputInterfacePointer();
    m_writeDma = m_nub->getAudioWriteDMAInterfacePointer();
    m_readDma = m_nub->getAudioReadDMAInterfacePointer();
    m_memoryManager = m_nub->getMemoryManagerInterfacePointer();
    m_gpDma = m_nub->getGeneralPurposeDMAInterface();
    m_videoOutput = m_nub->getVideoOutputControllerInterface();
    m_videoInput = m_nub->getVideoInputControllerInterface();
    m_clock = m_nub->getClockInterface();
    m_gpio = m_nub->getGPIOInterface();
    m_exclusiveAccess = m_nub->getExclusiveAccessInterface();
}

bool com_velnor_kdt_AudioDevice::createAudioEngine()
{
    IOLog("com_velnor_kdt_AudioDevice[%p]::createAudioEngine()\n", this);
    auto* capture = new com_velnor_kdt_AudioInputEngine;
    // Must come before init(), which already reaches the video input through the device.
    capture->SetWorkingClasses(this);
    auto* playback = new com_velnor_kdt_AudioOutputEngine;
    playback->SetWorkingClasses(this);
    // The && chain stops at the first failure: no control is made unless both engines initialised,
    // and neither engine is activated unless all six controls exist.
    const bool made = capture->init() && playback->init() && createControls(capture, playback);
    if (made) {
        activateAudioEngine(capture);
        activateAudioEngine(playback);
    }
    // Drops the references from new on both paths. Activated engines live on through the device's
    // own references; the others go away here.
    capture->release();
    playback->release();
    return made;
}

bool com_velnor_kdt_AudioDevice::createControls(IOAudioEngine* capture, IOAudioEngine* playback)
{
    for (const AudioControlSpec& spec : g_audioControls) {
        const UInt32 usage = spec.playback ? kIOAudioControlUsageOutput : kIOAudioControlUsageInput;
        // A volume starts at the top of its range, 0 dB for playback and 22.5 dB for capture, and
        // a mute starts switched off.
        IOAudioControl* control =
            spec.mute ? static_cast<IOAudioControl*>(
                            IOAudioToggleControl::createMuteControl(false, spec.channel, spec.name, 0, usage))
                      : IOAudioLevelControl::createVolumeControl(kVolumeMax, 0, kVolumeMax, spec.minDB, spec.maxDB,
                                                                 spec.channel, spec.name, 0, usage);
        if (!control) {
            return false;
        }
        control->setValueChangeHandler(volumeChangeHandler, this);
        (spec.playback ? playback : capture)->addDefaultAudioControl(control);
        // The engine keeps its own reference to an added control.
        control->release();
    }
    return true;
}

// The controls are shown by the system but the board's levels are not changed by them.
IOReturn com_velnor_kdt_AudioDevice::volumeChangeHandler(OSObject*, IOAudioControl*, SInt32, SInt32)
{
    // Success lets the control take on the new value, so the system reads back what the user set.
    return kIOReturnSuccess;
}

void com_velnor_kdt_AudioDevice::describeEngine(IOAudioEngine* engine, const char* suffix) const
{
    auto* product = OSDynamicCast(OSString, m_nub->getProperty("VelnorProductName"));
    if (product) {
        char description[kNameLength + 1];
        snprintf(description, sizeof(description), "%s%s", product->getCStringNoCopy(), suffix);
        engine->setDescription(description);
    }
}

// Works on the board's audio output only. The capture engine uses it too, since it plays its
// captured blocks there for monitoring.
void com_velnor_kdt_AudioDevice::muteAllChannels()
{
    m_audioOutput->muteAllChannels();
}

void com_velnor_kdt_AudioDevice::unMuteAllChannels()
{
    m_audioOutput->unMuteAllChannels();
}

void com_velnor_kdt_AudioDevice::free()
{
    IOLog("com_velnor_kdt_AudioDevice[%p]::free()\n", this);
    IOAudioDevice::free();
}
