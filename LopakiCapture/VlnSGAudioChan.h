// The sequence grabber's audio channel on the box's audio input: N channels of 32-bit integer PCM, clocked by the
// box's clock component.
#pragma once

#include "VlnMovieWriter.h"
#include "VlnSGChan.h"

#include <CoreAudio/CoreAudio.h>

#include <vector>

class VlnSGAudioChan : public VlnSGChan, public VlnSoundFormatSource {
public:
    // Nil when the channel cannot be made or the grabber's time bases cannot be read.
    static std::unique_ptr<VlnSGAudioChan> initWithSeqGrab(VlnSequenceGrabber* grabber);
    ~VlnSGAudioChan() override;

    bool isAudioChannel() const override { return true; }
    OSErr getPropertyWithClass(QTPropertyClass propClass, QTPropertyID id, ByteCount size, void* address,
        ByteCount* sizeUsed);
    OSErr getPropertyInfoWithClass(
        QTPropertyClass propClass, QTPropertyID id, QTPropertyValueType* type, ByteCount* size, UInt32* flags);
    OSErr setPropertyWithClass(QTPropertyClass propClass, QTPropertyID id, ByteCount size, const void* address);
    OSErr setSGAudioPropertyWithClass(QTPropertyClass propClass, QTPropertyID id, ByteCount size, const void* address)
    {
        return setPropertyWithClass(propClass, id, size, address);
    }
    void findVelnorAudioInput();
    void setChannelLayout(int channels);
    static void makeASBDMovieSafe(AudioStreamBasicDescription* format);
    // The discrete-in-order layout of N mono channels, as set on the channel.
    static std::vector<uint8_t> makeChannelLayout(int channels);
    void startChannelPreview();
    void stopChannelPreview();
    // Arms the start-time bookkeeping of a recording: its first buffer gives the sound's start time.
    void startPremixCallback();
    // A recording starts: sound lost from here on counts.
    void startCountingLostSound();
    // Sound of the recording was lost: on its way from the box (the grabber counts what never reached it), or
    // in the writer (noteSoundRefused).
    bool isSoundLost();
    // The writer had no room for a block of the recording's sound.
    void noteSoundRefused() { m_soundRefused = true; }
    bool isSoundRefused() const { return m_soundRefused; }
    bool isHardwareGainControlSupported();
    OSErr setChannelGain(const float* gains);
    bool channelMapHasChanged();
    void setChannelsMuted(bool muted) { m_bIsAllChannelsMuted = muted; }
    bool isAllChannelsMuted() const { return m_bIsAllChannelsMuted; }
    int getNumberOfAudioChannels() const { return m_numberOfAudioChannels; }
    const float* getChannelGains() const { return m_GainValuesPtr; }

    OSErr getSoundFormat(TimeScale* timeScale, AudioStreamBasicDescription* format) override;

private:
    using VlnSGChan::VlnSGChan;
    void setMasterClock();
    void setPremixCallback(SGAudioCallbackStruct callback);
    static OSStatus premixCallback(
        SGChannel channel, void* refCon, const AudioTimeStamp* stamp, UInt32 frames, const AudioBufferList* data);

    long lostFrames() const;

    long m_lostAtStart = 0;  // the grabber's count of lost sample frames when the recording started
    bool m_soundLost = false;
    bool m_soundRefused = false;
    bool m_bChannelMapHasChanged = true;
    bool m_bIsAllChannelsMuted = false;
    int m_numberOfAudioChannels = 0;
    const float* m_GainValuesPtr = nullptr;
};
