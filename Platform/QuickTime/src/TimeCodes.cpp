// Timecode conversions: hours, minutes, seconds and frames to frame numbers and back, drop-frame counting skipping
// the first frame numbers of every minute that is no multiple of ten.
#include <QuickTime/Movies.h>

#include <cstdlib>

namespace {

// Frame numbers dropped at the start of each such minute: 2 at 30 frames a second, 4 at 60.
long droppedPerMinute(const TimeCodeDef& def) { return (def.flags & tcDropFrame) ? def.numFrames / 15 : 0; }

long framesPerDay(const TimeCodeDef& def) { return 24L * (def.numFrames * 3600L - droppedPerMinute(def) * 54); }

}  // namespace

extern "C" {

HandlerError TCTimeCodeToFrameNumber(MediaHandler, TimeCodeDef* tcdef, TimeCodeRecord* tcrec, long* frameNumber)
{
    if (!tcdef || !tcrec || !frameNumber || tcdef->numFrames == 0)
        return paramErr;
    if (tcdef->flags & tcCounter) {
        *frameNumber = tcrec->counter;
        return noErr;
    }
    const TimeCodeTime& t = tcrec->t;
    bool negative = t.minutes & tctNegFlag;
    long minutes = t.minutes & ~tctNegFlag;
    long drop = droppedPerMinute(*tcdef);
    if (minutes > 59 || t.seconds > 59 || t.frames >= tcdef->numFrames || (negative && !(tcdef->flags & tcNegTimesOK))
        || (drop && minutes % 10 && t.seconds == 0 && t.frames < drop))
        return TimeCodeMediaHandlerFrameError;
    long totalMinutes = t.hours * 60L + minutes;
    long frames
        = (totalMinutes * 60 + t.seconds) * tcdef->numFrames + t.frames - drop * (totalMinutes - totalMinutes / 10);
    *frameNumber = negative ? -frames : frames;
    return noErr;
}

HandlerError TCFrameNumberToTimeCode(MediaHandler, long frameNumber, TimeCodeDef* tcdef, TimeCodeRecord* tcrec)
{
    if (!tcdef || !tcrec || tcdef->numFrames == 0)
        return paramErr;
    if (tcdef->flags & tcCounter) {
        tcrec->counter = static_cast<int32_t>(frameNumber);
        return noErr;
    }
    if (frameNumber < 0 && !(tcdef->flags & tcNegTimesOK))
        return TimeCodeMediaHandlerFrameError;
    bool negative = frameNumber < 0;
    long frames = std::labs(frameNumber);
    if (tcdef->flags & tc24HourMax)
        frames %= framesPerDay(*tcdef);
    long drop = droppedPerMinute(*tcdef);
    if (drop) {  // back to a count without drops
        long perMinute = tcdef->numFrames * 60L - drop;
        long perTenMinutes = perMinute * 10 + drop;
        long tens = frames / perTenMinutes, rest = frames % perTenMinutes;
        frames += drop * 9 * tens + (rest > drop ? drop * ((rest - drop) / perMinute) : 0);
    }
    long seconds = frames / tcdef->numFrames;
    if (seconds / 3600 > 255)
        return TimeCodeMediaHandlerFrameError;
    tcrec->t.frames = static_cast<UInt8>(frames % tcdef->numFrames);
    tcrec->t.seconds = static_cast<UInt8>(seconds % 60);
    tcrec->t.minutes = static_cast<UInt8>(seconds / 60 % 60 | (negative ? tctNegFlag : 0));
    tcrec->t.hours = static_cast<UInt8>(seconds / 3600);
    return noErr;
}

}  // extern "C"
