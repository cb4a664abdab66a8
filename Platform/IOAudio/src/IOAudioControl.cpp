// Level and toggle controls of an audio engine.
#include <IOKit/IOCommandGate.h>
#include <IOKit/audio/IOAudioControl.h>
#include <IOKit/audio/IOAudioEngine.h>

// Keeps one integer setting of an engine and lets a driver's handler accept or refuse each change
// before it is stored. setValue checks the value, then runs change inside the command gate of the
// engine the control was added to, which serializes it with that engine's starts, stops and format
// changes. The two factories build volume and mute controls on the same init.
OSDefineMetaClassAndStructors(IOAudioControl, OSObject)
OSDefineMetaClassAndStructors(IOAudioLevelControl, IOAudioControl)
OSDefineMetaClassAndStructors(IOAudioToggleControl, IOAudioControl)

bool IOAudioControl::init(UInt32 type, SInt32 initialValue, UInt32 channelID, const char* channelName,
                          UInt32 controlID, UInt32 subType, UInt32 usage)
{
    if (!OSObject::init())
        return false;
    m_type = type;
    m_subType = subType;
    m_value = initialValue;
    m_channelID = channelID;
    m_channelName = channelName ? channelName : "";
    m_controlID = controlID;
    m_usage = usage;
    return true;
}

void IOAudioControl::setValueChangeHandler(IntValueChangeHandler handler, OSObject* target)
{
    m_handler = handler;
    m_target = target;
}

IOReturn IOAudioControl::setValue(SInt32 newValue)
{
    if (!isValueValid(newValue))
        return kIOReturnBadArgument;
    // A control that has not been added to an engine finds no gate, so its change runs directly on
    // the caller's thread.
    IOCommandGate* gate = m_engine ? m_engine->getCommandGate() : nullptr;
    if (!gate)
        return change(newValue);
    return gate->runInGate([&] { return change(newValue); });
}

IOReturn IOAudioControl::change(SInt32 newValue)
{
    // The handler gets the old and the new value while m_value still holds the old one, so a
    // refusal leaves the control unchanged. Without a handler the change is accepted.
    const IOReturn result = m_handler ? m_handler(m_target, this, m_value, newValue) : kIOReturnSuccess;
    if (result == kIOReturnSuccess)
        m_value = newValue;
    return result;
}

IOAudioLevelControl* IOAudioLevelControl::createVolumeControl(SInt32 initialValue, SInt32 minValue, SInt32 maxValue,
                                                              IOFixed minDB, IOFixed maxDB, UInt32 channelID,
                                                              const char* channelName, UInt32 controlID,
                                                              UInt32 usage)
{
    auto* control = new IOAudioLevelControl;
    if (!control->init(kIOAudioControlTypeLevel, initialValue, channelID, channelName, controlID,
                       kIOAudioLevelControlSubTypeVolume, usage)) {
        control->release();
        return nullptr;
    }
    control->m_minValue = minValue;
    control->m_maxValue = maxValue;
    // The dB bounds are 16.16 fixed point: -1.5 dB is -1.5 * 65536 = -98304.
    control->m_minDB = minDB;
    control->m_maxDB = maxDB;
    return control;
}

IOAudioToggleControl* IOAudioToggleControl::createMuteControl(bool initialValue, UInt32 channelID,
                                                              const char* channelName, UInt32 controlID,
                                                              UInt32 usage)
{
    auto* control = new IOAudioToggleControl;
    if (!control->init(kIOAudioControlTypeToggle, initialValue ? 1 : 0, channelID, channelName, controlID,
                       kIOAudioToggleControlSubTypeMute, usage)) {
        control->release();
        return nullptr;
    }
    return control;
}
