// The sixteen track gains: applied in place to every captured audio block, which is then metered.
#pragma once

#include <AudioProcessing.h>

#include <functional>

class PreferencesController;

class VolumeControl {
public:
    static constexpr int kTracks = 16;
    // What the meter view takes: the number of columns, and the records of each block.
    struct Meter {
        std::function<void(int)> setTrackCount;
        std::function<void(const AudioVuMeterValueMono*, int)> setData;
    };

    VolumeControl();
    void setMeter(Meter meter) { m_meter = std::move(meter); }
    void setPreferencesController(PreferencesController* controller) { m_preferencesController = controller; }

    void setNumberOfAudioChannels(int channels);
    // Gains then meters the block (interleaved 24-in-32-bit samples) over `frames` frames, or its own length.
    void setData(void* block, unsigned long frames, unsigned long blockBytes);
    void setVolumeTrack(int track, float gain);  // track 1 to 16
    float volumeTrack(int track) const;
    void resetVolume();

    bool is2Tracks() const { return m_is2Tracks; }
    bool is4Tracks() const { return m_is4Tracks; }
    bool is16Tracks() const { return m_is16Tracks; }
    const AudioVuMeterValueMono* meterValues() const { return mVuMeterArray; }

private:
    float m_volumeTracks[kTracks];
    AudioMonoVolumeInfo mVolumeArray[kTracks];
    AudioVuMeterValueMono mVuMeterArray[kTracks];
    AudioProcessing mAudioProcessing;
    Meter m_meter;
    PreferencesController* m_preferencesController = nullptr;
    int mNumberOfChannels = 0;
    bool mNewVolumeValue = false;
    bool m_is2Tracks = false, m_is4Tracks = false, m_is16Tracks = false;
};
