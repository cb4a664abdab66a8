// One QuickTime movie as the player sees it: opened with a 2vuy pixel-buffer visual context for the video reader
// and an audio context on a computer audio device other than the box, with the frame count, rate, sizes, pixel
// aspect ratio, scan mode and audio channel count the rest of the player needs.
#pragma once

#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>
#include <QuickTime/QuickTime.h>

#include <cstdint>
#include <string>

class PlaylistElementClass : public NSObject
{
public:
    // An opened element (autoreleased), or null when the file is no movie the player can play; then `refusal`
    // (when given) says why, for the user.
    static PlaylistElementClass* elementWithPath(NSString* path, std::string* refusal = nullptr);
    // Opens the movie; on failure the element is released and null returned.
    PlaylistElementClass* initWithPath(NSString* path, std::string* refusal = nullptr);
    PlaylistElementClass();
    ~PlaylistElementClass() override;

    int64_t inToOutDurationInFrames() const { return m_outPoint + 1 - m_inPoint; }
    void incrementDisplayTime(uint32_t amount) { m_displayTime += amount; }

    int32_t movieId() const { return m_movieId; }
    void setMovieId(int32_t value) { m_movieId = value; }
    NSString* filePath() const { return m_filePath.get(); }
    void setFilePath(NSString* value) { m_filePath = value; }
    Movie movie() const { return m_movie; }
    Track track() const { return m_track; }
    Media media() const { return m_media; }
    int32_t timeScale() const { return m_timeScale; }
    void setTimeScale(int32_t value) { m_timeScale = value; }
    int64_t duration() const { return m_duration; }
    void setDuration(int64_t value) { m_duration = value; }
    int64_t displayTime() const { return m_displayTime; }
    void setDisplayTime(int64_t value) { m_displayTime = value; }
    int32_t mediaDescriptionIndex() const { return m_mediaDescriptionIndex; }
    void setMediaDescriptionIndex(int32_t value) { m_mediaDescriptionIndex = value; }
    int32_t width() const { return m_width; }
    void setWidth(int32_t value) { m_width = value; }
    int32_t height() const { return m_height; }
    void setHeight(int32_t value) { m_height = value; }
    int32_t codecWidth() const { return m_codecWidth; }
    void setCodecWidth(int32_t value) { m_codecWidth = value; }
    int32_t codecHeight() const { return m_codecHeight; }
    void setCodecHeight(int32_t value) { m_codecHeight = value; }
    int32_t maxGopSize() const { return m_maxGopSize; }
    void setMaxGopSize(int32_t value) { m_maxGopSize = value; }
    int64_t sampleCount() const { return m_sampleCount; }
    void setSampleCount(int64_t value) { m_sampleCount = value; }
    int64_t inPoint() const { return m_inPoint; }
    void setInPoint(int64_t value) { m_inPoint = value; }
    int64_t outPoint() const { return m_outPoint; }
    void setOutPoint(int64_t value) { m_outPoint = value; }
    int64_t timeStep() const { return m_timeStep; }
    // The media time of frame `index` (from 0): its sample's own start, which steps of one duration miss when the
    // file's durations alternate; index x the time step past the samples.
    int64_t frameTime(int64_t index) const;
    // How many frame periods of an output at `outputRate` frames a second frame `index` stays on: its own start
    // and end in the movie taken to the output's periods, so that frames of different durations play in the
    // movie's time. 0 for a frame shorter than a period that falls between two; the movie's last frame at least 1.
    int64_t outputPeriods(int64_t index, double outputRate) const;
    // The period of such an output on which frame `index` starts, counted from the movie's start; for the frame
    // count, the period after the last frame.
    int64_t outputPeriodOf(int64_t index, double outputRate) const;
    // The rate an output of `outputRate` frames a second counts the movie's frames in: the movie's own where the
    // output's is within a percent of a whole or half multiple of it, so that no frame falls between two periods.
    double countingRate(double outputRate) const;
    void setTimeStep(int64_t value) { m_timeStep = value; }
    float movieFps() const { return m_movieFps; }
    void setMovieFps(float value) { m_movieFps = value; }
    float pixelAspectRatio() const { return m_pixelAspectRatio; }
    void setPixelAspectRatio(float value) { m_pixelAspectRatio = value; }
    double volume() const { return m_volume; }
    void setVolume(double value) { m_volume = value; }
    bool useCCAudioTrack() const { return m_useCCAudioTrack; }
    void setUseCCAudioTrack(bool value) { m_useCCAudioTrack = value; }
    int32_t ccAudioTrack() const { return m_ccAudioTrack; }
    void setCcAudioTrack(int32_t value) { m_ccAudioTrack = value; }
    bool useAFDAudioTrack() const { return m_useAFDAudioTrack; }
    void setUseAFDAudioTrack(bool value) { m_useAFDAudioTrack = value; }
    int32_t afdAudioTrack() const { return m_afdAudioTrack; }
    void setAfdAudioTrack(int32_t value) { m_afdAudioTrack = value; }
    int32_t audioChannelCount() const { return m_audioChannelCount; }
    void setAudioChannelCount(int32_t value) { m_audioChannelCount = value; }
    bool isSdAnamorphic() const { return m_isSdAnamorphic; }
    void setIsSdAnamorphic(bool value) { m_isSdAnamorphic = value; }
    bool isInterlaced() const { return m_isInterlaced; }
    void setIsInterlaced(bool value) { m_isInterlaced = value; }
    bool isFirstFieldTop() const { return m_isFirstFieldTop; }
    void setIsFirstFieldTop(bool value) { m_isFirstFieldTop = value; }
    uint8_t scanMode() const { return m_scanMode; }
    void setScanMode(uint8_t value) { m_scanMode = value; }
    uint8_t fieldDominance() const { return m_fieldDominance; }
    void setFieldDominance(uint8_t value) { m_fieldDominance = value; }
    QTAudioContextRef audioContext() const { return m_audioContext; }
    QTVisualContextRef visualContext() const { return m_visualContext; }

    // Greatest common divisor by Euclid's algorithm (0 when both are 0).
    static uint32_t _findGreatestCommonDivisor(uint32_t number1, uint32_t number2);

private:
    OSStatus open();
    OSStatus refuse(OSStatus err, const std::string& why);
    OSStatus checkPicture(ImageDescriptionHandle description);
    OSStatus _createPixelBufferContext(OSType pixelFormat, int32_t width, int32_t height);
    OSStatus createAudioContext();
    OSStatus readSampleDescription(ImageDescriptionHandle description);
    void applySizeRules();
    void setBufferWidth(int16_t width);
    void applyPixelAspectRatio(ImageDescriptionHandle description);
    void applyFields(ImageDescriptionHandle description);
    void applyCleanAperture();
    bool hasDecompressorTo2vuy(OSType codecType) const;
    OSStatus testRender(ImageDescriptionHandle description);
    int32_t _getChannelCount() const;
    int64_t countFramesBeforeEnd() const;
    float _computeMovieFps() const;
    int64_t frameDuration(int64_t index) const;
    int64_t outputPeriodAt(int64_t time, double outputRate) const;

    int32_t m_movieId = 0;
    NSRef<NSString> m_filePath;
    Movie m_movie = nullptr;
    Track m_track = nullptr;
    Media m_media = nullptr;
    int32_t m_timeScale = 0;
    int64_t m_duration = 0;
    int64_t m_displayTime = 0;
    int32_t m_mediaDescriptionIndex = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_codecWidth = 0;
    int32_t m_codecHeight = 0;
    int32_t m_maxGopSize = 0;
    int64_t m_sampleCount = 0;
    int64_t m_inPoint = 0;
    int64_t m_outPoint = 0;
    int64_t m_timeStep = 0;
    float m_movieFps = 0.0f;
    float m_pixelAspectRatio = 1.0f;
    double m_volume = 1.0;
    bool m_useCCAudioTrack = false;
    int32_t m_ccAudioTrack = 1;
    bool m_useAFDAudioTrack = false;
    int32_t m_afdAudioTrack = 1;
    int32_t m_audioChannelCount = 0;
    bool m_isSdAnamorphic = false;
    bool m_isInterlaced = false;
    bool m_isFirstFieldTop = true;
    uint8_t m_scanMode = 0;
    uint8_t m_fieldDominance = 0;
    QTAudioContextRef m_audioContext = nullptr;
    QTVisualContextRef m_visualContext = nullptr;
    std::string m_refusal;  // why the open failed
};
