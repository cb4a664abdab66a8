// A movie file's pictures and sound for the timeline, read through the movie toolbox: each frame rendered into a
// '2vuy' pixel-buffer visual context at the movie's size, the sound extracted as 48 kHz float channels.
#pragma once

#include "Pixels.h"

#include <PremiereHost/PlayerInterface.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct MovieRecord;
struct MediaRecord;
struct QTVisualContextRecord;
struct MovieAudioExtractionRefRecord;
struct CVTimeStamp;

namespace PremiereHost {

class Timeline;

class MovieFrames {
public:
    static MovieFrames& shared();
    ~MovieFrames();
    // Opens the file and gives the timeline its size, rate and length. False with a reason on failure.
    bool open(const std::string& path, Timeline& timeline, std::string& why);
    // Frame `index` scaled to the size; false past the end or when it cannot be rendered.
    bool picture(int64_t index, int32_t width, int32_t height, Picture& out);
    // `count` samples of the movie's sound from `at` into the first planes (one a channel, at most 16), silence
    // where there is none; returns how many planes it wrote (0 without a movie).
    uint32_t sound(PlayerTime at, float** planes, int32_t count);

    // Closes the movie (the session's end): nothing is read from it afterwards.
    void close();

private:
    void closeLocked();
    bool seekSound(PlayerTime at);
    static void imageAvailable(QTVisualContextRecord* context, const CVTimeStamp* stamp, void* self);

    std::mutex m_mutex;
    MovieRecord* m_movie = nullptr;
    MediaRecord* m_media = nullptr;  // the movie's first video track's
    QTVisualContextRecord* m_context = nullptr;
    MovieAudioExtractionRefRecord* m_extraction = nullptr;
    int64_t m_frameDuration = 0;  // in the video media's time scale
    int32_t m_mediaScale = 0;
    int64_t m_frameCount = 0;
    Picture m_image;               // the image the context gave last
    bool m_imageArrived = false;
    uint32_t m_channels = 0;
    PlayerTime m_soundPosition = -1;  // where the extraction stands; -1 before the first seek
    std::vector<float> m_interleaved;
};

}  // namespace PremiereHost
