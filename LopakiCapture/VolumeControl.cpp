// The track gains and meters of the capture: each block gets the gains (a change ramps over one block) and the meter.
#include "VolumeControl.h"

#include "PreferencesController.h"
#include "VolumeControlTransformer.h"

#include <Foundation/Foundation.h>

// Applies per-track gain to captured audio in place and then measures it, so the meters show
// levels after the gain. The channel count set beforehand picks the sample layout; with a count
// other than 2, 4, 8 or 16 a block passes through unchanged. A gain set between blocks is stored
// as a target, which the next block ramps to and then adopts as its starting point.
VolumeControl::VolumeControl()
{
    // The static's initializer runs once per process, however many instances are built.
    static bool registered = [] {
        auto* transformer = new VolumeControlTransformer();
        NSValueTransformer::setValueTransformer(transformer, NSSTR("VolumeControlTransformer"));
        transformer->release();
        return true;
    }();
    (void)registered;
    for (int i = 0; i < kTracks; ++i) {
        m_volumeTracks[i] = 1.0f;
        mVolumeArray[i] = {1.0f, 1.0f};
        mVuMeterArray[i] = {AudioProcessing::kSilenceDb, AudioProcessing::kSilenceDb, false};
    }
}

void VolumeControl::setNumberOfAudioChannels(int channels)
{
    mNumberOfChannels = channels;
    if (m_meter.setTrackCount)
        m_meter.setTrackCount(channels);
    for (AudioVuMeterValueMono& value : mVuMeterArray)
        value = {AudioProcessing::kSilenceDb, AudioProcessing::kSilenceDb, false};
    m_is2Tracks = channels == 2;
    // Two channels set both this flag and the one above; eight leave all three false.
    m_is4Tracks = channels == 2 || channels == 4;
    m_is16Tracks = channels != 2 && channels != 4 && channels != 8;
}

void VolumeControl::setData(void* block, unsigned long frames, unsigned long blockBytes)
{
    // Keeps the loops inside the buffer at 4 bytes per sample: 16384 bytes of 8 channels hold at
    // most 512 frames.
    if (mNumberOfChannels > 0)
        frames = std::min(frames, blockBytes / (4ul * unsigned(mNumberOfChannels)));
    uint32_t n = static_cast<uint32_t>(frames), channels = static_cast<uint32_t>(mNumberOfChannels);
    switch (mNumberOfChannels) {
    case 2:
        mAudioProcessing.ApplyVolume24bitIn32Mux4_2_1(block, mVolumeArray, channels, n);
        mAudioProcessing.VUMeter24bitIn32Stereo(n, block, mVuMeterArray, kTracks);
        break;
    case 4:
        mAudioProcessing.ApplyVolume24bitIn32Mux4_2_1(block, mVolumeArray, channels, n);
        mAudioProcessing.VUMeter24bitIn32Mux4(n, block, mVuMeterArray, kTracks);
        break;
    case 8:
        mAudioProcessing.ApplyVolume24bitIn32Mux8(block, mVolumeArray, channels, n);
        mAudioProcessing.VUMeter24bitIn32Mux8(n, block, mVuMeterArray, kTracks);
        break;
    case 16:
        mAudioProcessing.ApplyVolume24bitIn32Mux16(block, mVolumeArray, channels, n);
        mAudioProcessing.VUMeter24bitIn32Mux16(n, block, mVuMeterArray, kTracks);
        break;
    default: break;
    }
    if (m_meter.setData)
        m_meter.setData(mVuMeterArray, kTracks);
    // After a change from 1.0 to 0.5, the start becomes 0.5 too; otherwise every later block would
    // ramp down from 1.0 again.
    if (mNewVolumeValue) {
        for (AudioMonoVolumeInfo& gain : mVolumeArray)
            gain.fInitialGain = gain.fFinalGain;
        mNewVolumeValue = false;
    }
}

void VolumeControl::setVolumeTrack(int track, float gain)
{
    if (track < 1 || track > kTracks)
        return;
    // Only the target moves, so several changes before a block make one ramp to the last.
    mVolumeArray[track - 1].fFinalGain = gain;
    mNewVolumeValue = true;
    m_volumeTracks[track - 1] = gain;
    if (m_preferencesController)
        m_preferencesController->saveVolume(gain, track);
}

float VolumeControl::volumeTrack(int track) const
{
    return track >= 1 && track <= kTracks ? m_volumeTracks[track - 1] : 0.0f;
}

void VolumeControl::resetVolume()
{
    // Going through the setter makes the reset ramp and saves each track's gain.
    for (int track = 1; track <= kTracks; ++track)
        setVolumeTrack(track, 1.0f);
}
