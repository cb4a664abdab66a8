// A movie file's pictures for the timeline, read with libavformat and libavcodec, frame by frame in order
// (a step back seeks to the start).
#pragma once

#include "Pixels.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace PremiereHost {

class Timeline;

class MovieFrames {
public:
    static MovieFrames& shared();
    ~MovieFrames();
    // Opens the file and gives the timeline its size, rate and length. False with a reason on failure.
    bool open(const std::string& path, Timeline& timeline, std::string& why);
    // Frame `index` scaled to the size; false past the end or on a decoding error.
    bool picture(int64_t index, int32_t width, int32_t height, Picture& out);

private:
    struct State;
    bool decodeNext();
    bool rewind();
    std::mutex m_mutex;
    std::unique_ptr<State> m_state;
};

}  // namespace PremiereHost
