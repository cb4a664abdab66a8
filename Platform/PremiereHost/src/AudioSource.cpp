// The playmod audio suite's work: per-player ranges, positions and speeds, and the samples of the timeline.
#include "AudioSource.h"

#include "HostLog.h"
#include "MovieFrames.h"
#include "Timeline.h"

#include <cmath>

namespace PremiereHost {

// Keeps one record per player ID and generates audio from it. The calls that set a range, speed,
// position or started flag change the record under m_mutex, creating it when the ID is new;
// getSamples only looks records up, and refuses a player that is unknown or not started. Each
// block begins where the last one left the position, unless a range or scrub call moved it. Log
// lines are written after the mutex is released.
AudioSource& AudioSource::shared()
{
    static AudioSource source;
    return source;
}

int32_t AudioSource::start(int32_t playerID, int32_t mode, const PlayerAudioFormat* format)
{
    int32_t result = kPlayerHostOK;
    // The rate must be exactly 48000, since kTicksPerSample is fixed for it. A range, position or
    // speed set before the start is kept.
    if (!format || format->sampleRate != 48000.0f || (mode != kPlayerAudioModePlay && mode != kPlayerAudioModeScrub))
        result = kPlayerHostBadParameter;
    else {
        std::lock_guard lock(m_mutex);
        Player& player = m_players[playerID];
        player.started = true;
        player.mode = mode;
        player.maxSamples = format->maxSamples;
    }
    logLine("audio start player=%d mode=%d rate=%g max=%u -> %d", playerID, mode, format ? double(format->sampleRate) : 0.0,
            format ? format->maxSamples : 0, result);
    return result;
}

int32_t AudioSource::setPlayRange(int32_t playerID, const PlayerAudioRange* range, float speed)
{
    // Equal in and out points are accepted; such a range holds no sample, so it plays as silence.
    int32_t result = range && range->inPoint <= range->outPoint ? kPlayerHostOK : kPlayerHostBadParameter;
    if (result == kPlayerHostOK) {
        std::lock_guard lock(m_mutex);
        Player& player = m_players[playerID];
        player.range = *range;
        player.position = double(range->position);
        player.speed = speed;
    }
    logLine("audio range player=%d in=%lld out=%lld position=%lld loop=%u speed=%g -> %d", playerID,
            range ? (long long)range->inPoint : 0LL, range ? (long long)range->outPoint : 0LL,
            range ? (long long)range->position : 0LL, range ? range->loop : 0, double(speed), result);
    return result;
}

int32_t AudioSource::getSamples(int32_t playerID, float** planes, int32_t count)
{
    std::unique_lock lock(m_mutex);
    auto it = m_players.find(playerID);
    // A maxSamples of 0 means no limit on the block size.
    bool usable = planes && count > 0 && it != m_players.end() && it->second.started &&
                  (!it->second.maxSamples || uint32_t(count) <= it->second.maxSamples);
    if (!usable) {
        lock.unlock();
        logLine("audio samples player=%d count=%d -> %d", playerID, count, kPlayerHostBadParameter);
        return kPlayerHostBadParameter;
    }
    Player& player = it->second;
    const Timeline& timeline = Timeline::shared();
    PlayerTime tpf = timeline.ticksPerFrame();
    PlayerTime first = PlayerTime(player.position);
    // Ticks per output sample: negative when playing backwards, 0 at speed 0. The position is a
    // double so that fractional steps add up instead of being cut off at each sample.
    double step = double(kTicksPerSample) * player.speed;
    bool movie = !timeline.moviePath.empty();
    // A movie's sound is read at speed 1 only; at other speeds it is silent.
    uint32_t movieChannels = movie && timeline.hasAudio && player.speed == 1.0f
                                 ? MovieFrames::shared().sound(first, planes, count)
                                 : 0;
    for (int32_t i = 0; i < count; ++i) {
        PlayerTime at = PlayerTime(player.position);
        // The out point is exclusive. Scrub mode may also read past the end of the timeline,
        // though never before time 0.
        bool inside = at >= player.range.inPoint && at < player.range.outPoint && at >= 0 &&
                      (at < timeline.duration() || player.mode == kPlayerAudioModeScrub);
        for (uint32_t c = 0; c < movieChannels && !inside; ++c)
            if (planes[c])
                planes[c][i] = 0.0f;
        bool sound = timeline.hasAudio && !movie && inside;
        // Counted from the timeline's zero and not from the block's start, so the tone has no
        // phase jump between consecutive blocks. Its period is 48 samples: sample 12 gives the
        // peak, 0.5.
        int64_t sample = at / kTicksPerSample;
        if (planes[0] && !movieChannels)
            planes[0][i] = sound ? float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(sample) / 48000.0)) : 0.0f;
        // Frame 130 gives 30 / 128 = 0.234375. The tpf test keeps a zero frame length from being a
        // divisor.
        if (planes[1] && !movieChannels)
            planes[1][i] = sound && tpf > 0 ? float((at / tpf) % 100) / 128.0f : 0.0f;
        player.position += step;
        // Only the end being played towards is tested, so forward play from before the in point
        // runs up to it in silence instead of jumping there.
        if (player.range.loop && step > 0 && player.position >= double(player.range.outPoint))
            player.position = double(player.range.inPoint);
        else if (player.range.loop && step < 0 && player.position < double(player.range.inPoint))
            player.position = double(player.range.outPoint);
    }
    PlayerTime reached = PlayerTime(player.position);
    lock.unlock();
    logLine("audio samples player=%d count=%d from=%lld to=%lld -> 0", playerID, count, (long long)first, (long long)reached);
    return kPlayerHostOK;
}

int32_t AudioSource::scrubTo(int32_t playerID, const PlayerTime* position)
{
    int32_t result = position ? kPlayerHostOK : kPlayerHostBadParameter;
    if (position) {
        std::lock_guard lock(m_mutex);
        // The position is not checked against the range; getSamples decides what is audible there.
        m_players[playerID].position = double(*position);
    }
    logLine("audio scrub player=%d position=%lld -> %d", playerID, position ? (long long)*position : 0LL, result);
    return result;
}

int32_t AudioSource::setSpeed(int32_t playerID, float speed)
{
    {
        std::lock_guard lock(m_mutex);
        m_players[playerID].speed = speed;
    }
    logLine("audio speed player=%d speed=%g -> 0", playerID, double(speed));
    return kPlayerHostOK;
}

int32_t AudioSource::stop(int32_t playerID)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the flag is cleared, so a later start resumes with the same range, position and
        // speed.
        m_players[playerID].started = false;
    }
    logLine("audio stop player=%d -> 0", playerID);
    return kPlayerHostOK;
}

}  // namespace PremiereHost
