// One direction of an audio engine: its sample buffer, the formats it offers and the one in use.
#pragma once

#include <IOKit/audio/IOAudioTypes.h>
#include <libkern/c++/OSObject.h>

#include <vector>

class IOAudioEngine;
class OSDictionary;

class IOAudioStream : public OSObject {
    OSDeclareDefaultStructors(IOAudioStream);

public:
    // The engine is not retained: it owns its streams. False without an engine or with an unknown direction.
    virtual bool initWithAudioEngine(IOAudioEngine* engine, IOAudioStreamDirection direction, UInt32 startChannelID,
                                     const char* description = nullptr, OSDictionary* properties = nullptr);

    virtual void setSampleBuffer(void* buffer, UInt32 size);
    void* getSampleBuffer() const { return m_sampleBuffer; }
    UInt32 getSampleBufferSize() const { return m_sampleBufferSize; }

    virtual void addAvailableFormat(const IOAudioStreamFormat* format, const IOAudioSampleRate* minRate,
                                    const IOAudioSampleRate* maxRate);
    bool isFormatAvailable(const IOAudioStreamFormat* format, const IOAudioSampleRate* rate) const;
    // Makes `format` current. With callDriver, the change goes through the engine (gated, refused while the
    // engine runs or when the engine refuses it); the driver itself sets its first format without it.
    virtual IOReturn setFormat(const IOAudioStreamFormat* format, bool callDriver = true);
    const IOAudioStreamFormat* getFormat() const { return &m_format; }

    virtual void setTerminalType(UInt32 terminalType) { m_terminalType = terminalType; }
    UInt32 getTerminalType() const { return m_terminalType; }
    IOAudioStreamDirection getDirection() const { return m_direction; }
    UInt32 getStartingChannelID() const { return m_startChannelID; }
    IOAudioEngine* getAudioEngine() const { return m_engine; }

private:
    struct AvailableFormat {
        IOAudioStreamFormat format;
        IOAudioSampleRate minRate;
        IOAudioSampleRate maxRate;
    };

    IOAudioEngine* m_engine;
    IOAudioStreamDirection m_direction;
    UInt32 m_startChannelID;
    UInt32 m_terminalType;
    void* m_sampleBuffer;
    UInt32 m_sampleBufferSize;
    IOAudioStreamFormat m_format;
    std::vector<AvailableFormat> m_formats;
};
