// The timeline's audio for the playmod audio suite: per player, a play range, a position and a speed; samples
// at 48 kHz into the channel planes. The pattern timeline is stereo: channel 1 a 1 kHz tone at half scale,
// channel 2 the number of the frame each sample belongs to, as (number mod 100) / 128. A movie's timeline has
// the movie's channels.
#pragma once

#include <PremiereHost/PlayerInterface.h>

#include <map>
#include <mutex>

namespace PremiereHost {

class AudioSource {
public:
    static AudioSource& shared();
    static constexpr PlayerTime kTicksPerSample = kPlayerTicksPerSecond / 48000;

    int32_t start(int32_t playerID, int32_t mode, const PlayerAudioFormat* format);
    int32_t setPlayRange(int32_t playerID, const PlayerAudioRange* range, float speed);
    int32_t getSamples(int32_t playerID, float** planes, int32_t count);
    int32_t scrubTo(int32_t playerID, const PlayerTime* position);
    int32_t setSpeed(int32_t playerID, float speed);
    int32_t stop(int32_t playerID);

private:
    struct Player {
        bool started = false;
        int32_t mode = 0;
        uint32_t maxSamples = 0;
        PlayerAudioRange range{0, kPlayerTimeMax, 0, 0};
        double position = 0;
        float speed = 1.0f;
    };
    std::mutex m_mutex;
    std::map<int32_t, Player> m_players;
};

}  // namespace PremiereHost
