// Controls that an engine shows to the system (levels and toggles); a change reaches the driver's handler on
// the engine's work loop.
#pragma once

#include <IOKit/audio/IOAudioTypes.h>
#include <libkern/c++/OSObject.h>

#include <string>

class IOAudioEngine;

class IOAudioControl : public OSObject {
    OSDeclareDefaultStructors(IOAudioControl);

public:
    typedef IOReturn (*IntValueChangeHandler)(OSObject* target, IOAudioControl* control, SInt32 oldValue,
                                              SInt32 newValue);

    virtual bool init(UInt32 type, SInt32 initialValue, UInt32 channelID, const char* channelName, UInt32 controlID,
                      UInt32 subType, UInt32 usage);
    void setValueChangeHandler(IntValueChangeHandler handler, OSObject* target);

    // A client's change: checked against the control's range, handed to the handler (in the engine's gate when
    // the control belongs to an engine), and kept only when the handler accepts it.
    IOReturn setValue(SInt32 newValue);
    SInt32 getIntValue() const { return m_value; }

    UInt32 getType() const { return m_type; }
    UInt32 getSubType() const { return m_subType; }
    UInt32 getChannelID() const { return m_channelID; }
    const char* getChannelName() const { return m_channelName.c_str(); }
    UInt32 getControlID() const { return m_controlID; }
    UInt32 getUsage() const { return m_usage; }
    IOAudioEngine* getAudioEngine() const { return m_engine; }

protected:
    virtual bool isValueValid(SInt32 value) const { return true; }

private:
    friend class IOAudioEngine;
    IOReturn change(SInt32 newValue);

    UInt32 m_type;
    UInt32 m_subType;
    UInt32 m_channelID;
    std::string m_channelName;
    UInt32 m_controlID;
    UInt32 m_usage;
    SInt32 m_value;
    IntValueChangeHandler m_handler;
    OSObject* m_target;
    IOAudioEngine* m_engine;  // set when added to an engine, which owns the control
};

class IOAudioLevelControl : public IOAudioControl {
    OSDeclareDefaultStructors(IOAudioLevelControl);

public:
    static IOAudioLevelControl* createVolumeControl(SInt32 initialValue, SInt32 minValue, SInt32 maxValue,
                                                    IOFixed minDB, IOFixed maxDB, UInt32 channelID,
                                                    const char* channelName, UInt32 controlID, UInt32 usage);
    SInt32 getMinValue() const { return m_minValue; }
    SInt32 getMaxValue() const { return m_maxValue; }
    IOFixed getMinDB() const { return m_minDB; }
    IOFixed getMaxDB() const { return m_maxDB; }

protected:
    bool isValueValid(SInt32 value) const override { return value >= m_minValue && value <= m_maxValue; }

private:
    SInt32 m_minValue;
    SInt32 m_maxValue;
    IOFixed m_minDB;
    IOFixed m_maxDB;
};

class IOAudioToggleControl : public IOAudioControl {
    OSDeclareDefaultStructors(IOAudioToggleControl);

public:
    static IOAudioToggleControl* createMuteControl(bool initialValue, UInt32 channelID, const char* channelName,
                                                   UInt32 controlID, UInt32 usage);

protected:
    bool isValueValid(SInt32 value) const override { return value == 0 || value == 1; }
};
