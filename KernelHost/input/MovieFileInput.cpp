#include "MovieFileInput.h"

#include "MovieDecoder.h"

#include <Emulator/Pixels.h>
#include <Machine/Clock.h>
#include <Machine/Log.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace KernelHost {

namespace {

// Frames decoded ahead of the box.
constexpr size_t kAhead = 8;
// On the real clock a decoded frame waits this many frame periods past its own for the box, which asks for a
// frame's picture as it ends: an older one is left out, as a real source's frame passes whether taken or not.
constexpr uint64_t kPeriodsKept = 2;
// On the real clock the decoder rests once the box has asked for nothing for this many frame periods (its capture
// engine is off): a movie nobody receives costs nothing.
constexpr uint64_t kPeriodsBeforeRest = 30;
// On the real clock a decoder whose newest picture is this many frame periods behind the frame at hand decodes and
// converts that frame however late it is (about a second).
constexpr uint64_t kPeriodsStale = 30;

}  // namespace

struct MovieFileInput::Frame {
    uint64_t number = 0;  // the input frame it is: its place in the machine's time
    std::shared_ptr<const std::vector<uint8_t>> packed;  // in packedFormat, when the box had asked for one
    int packedFormat = -1;
    Emulator::InputFrameExtras extras;
    mutable std::atomic<bool> audioGiven{false};

    // The picture as a whole, made from the packing at the first request when the decoder packed it.
    std::shared_ptr<const Emulator::Picture> picture(const Emulator::StandardRaster& raster) const
    {
        std::call_once(m_unpacked, [&] {
            if (!m_picture && packed)
                m_picture = std::make_shared<const Emulator::Picture>(
                    Emulator::unpackPicture(packed->data(), raster.width, raster.height, packedFormat));
        });
        return m_picture;
    }
    void setPicture(std::shared_ptr<const Emulator::Picture> picture) { m_picture = std::move(picture); }
    // Before the frame is shared: whether the decoder gave it a picture.
    bool converted() const { return packed || m_picture; }

private:
    mutable std::once_flag m_unpacked;
    mutable std::shared_ptr<const Emulator::Picture> m_picture;
};

// An input frame as the box took it: the movie's frame, or the last one again when the decode was late; and
// whether this request takes the repeat's period of silence (the first request for the frame's extras).
struct MovieFileInput::Taken {
    std::shared_ptr<const Frame> frame;
    bool repeated = false;
    bool silence = false;
};

// How late the decoder ran for the box since the last line about it.
struct Lateness {
    uint64_t repeated = 0;  // input frames that repeated the picture before them
    uint64_t skipped = 0;   // movie frames that passed unseen
    uint64_t behind = 0;    // the most frame periods the decoder was behind the box
    std::optional<Machine::Time> lastLine;
};

struct MovieFileInput::State {
    std::unique_ptr<MovieDecoder> decoder;
    std::string path;
    Emulator::StandardRaster raster;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Frame>> decoded;  // not taken yet, in order
    std::shared_ptr<const Frame> current;         // the last taken
    std::shared_ptr<const Frame> black;           // until the movie gives a frame
    std::optional<uint64_t> answered;             // the last input frame the box took
    uint64_t nextNumber = 0;                      // the input frame the next decoded frame is
    Machine::Time period = 0;                     // of a frame, in machine time
    std::optional<Machine::Time> anchorTime;      // when the box asked for input frame anchorNumber (real clock)
    uint64_t anchorNumber = 0;
    bool resting = false;                         // the box asks for nothing: the decoder waits for it
    bool answeredRepeat = false;                  // ... and whether it repeated the picture before it
    bool silenceGiven = false;                    // ... and whether its extras took the repeat's silence
    uint64_t repeats = 0;                         // input frames that repeated a picture: the decode was late
    Lateness late;
    std::atomic<int> packFormat{-1};              // the packing the box asked for last
    bool failed = false;
    bool stopping = false;
    std::thread thread;

    void decodeAhead();
    void decodeOne(std::unique_lock<std::mutex>& guard);
    bool passed(uint64_t number) const;
    bool mayPassOver(uint64_t number) const;
    void leaveOutPassed();
    void waitForRoom(std::unique_lock<std::mutex>& guard);
    bool boxIsAway() const;
    void resumeAt(uint64_t number);
    std::shared_ptr<Frame> takeNewestUpTo(uint64_t number);
    void tellLateness(uint64_t number, uint64_t behind, bool repeated);
};

// Whether input frame `number` is gone: the box asked for a later one, or (on the real clock) the machine's time
// is past it whether the box asked or not.
bool MovieFileInput::State::passed(uint64_t number) const
{
    if (answered && number < *answered)
        return true;
    if (!anchorTime || Machine::Clock::get().isVirtual())
        return false;
    const Machine::Time now = Machine::Clock::get().now();
    const uint64_t machineFrame = anchorNumber + (now > *anchorTime ? (now - *anchorTime) / period : 0);
    return number + kPeriodsKept < machineFrame;
}

// A frame the box passed is passed over; but on the real clock a decoder too slow even to pass over frames as fast
// as they come would never reach one the box has not passed, and the picture would freeze: once its newest picture
// is stale, the frame at hand is decoded all the same.
bool MovieFileInput::State::mayPassOver(uint64_t number) const
{
    if (!passed(number))
        return false;
    if (Machine::Clock::get().isVirtual())
        return true;
    const std::shared_ptr<const Frame> newest = decoded.empty() ? current : decoded.back();
    return newest && number < newest->number + kPeriodsStale;
}

// On the real clock the newest decoded frame stays however late it is: a decoder slower than the frame rate still
// moves the picture on, with gaps, rather than freezing it.
void MovieFileInput::State::leaveOutPassed()
{
    const size_t kept = Machine::Clock::get().isVirtual() ? 0 : 1;
    bool left = false;
    while (decoded.size() > kept && passed(decoded.front()->number)) {
        decoded.pop_front();
        left = true;
    }
    if (left)
        changed.notify_all();
}

bool MovieFileInput::State::boxIsAway() const
{
    return anchorTime && !Machine::Clock::get().isVirtual() &&
           Machine::Clock::get().now() > *anchorTime + kPeriodsBeforeRest * period;
}

// On the real clock the decoder keeps the machine's time: a full queue waits only until its oldest frame passes.
// With the box away it rests until the box asks again.
void MovieFileInput::State::waitForRoom(std::unique_lock<std::mutex>& guard)
{
    resting = !failed && boxIsAway();
    if (failed || resting || !anchorTime || Machine::Clock::get().isVirtual() || decoded.empty()) {
        changed.wait(guard);
        return;
    }
    const uint64_t frontPasses = decoded.front()->number + kPeriodsKept + 1;
    const Machine::Time at = *anchorTime + (frontPasses > anchorNumber ? (frontPasses - anchorNumber) * period : 0);
    const Machine::Time now = Machine::Clock::get().now();
    if (at > now)
        changed.wait_for(guard, std::chrono::nanoseconds(at - now));
}

// The box asks again after the decoder rested: the movie goes on from where it rested, its next frame being the
// input frame asked for, as a tape that waited.
void MovieFileInput::State::resumeAt(uint64_t number)
{
    resting = false;
    const uint64_t first = decoded.empty() ? nextNumber : decoded.front()->number;
    if (number > first) {
        for (const std::shared_ptr<Frame>& frame : decoded)
            frame->number += number - first;
        nextNumber += number - first;
    }
    changed.notify_all();
}

// The frame to pass, a frame a frame period at a time: decoded, or passed over when the box is already past it
// (a movie frame nobody will see is neither converted nor, for intra-coded pictures, decoded).
void MovieFileInput::State::decodeOne(std::unique_lock<std::mutex>& guard)
{
    auto frame = std::make_shared<Frame>();
    frame->number = nextNumber++;
    const bool passOver = mayPassOver(frame->number);
    guard.unlock();
    const bool ok = decoder->next(passOver, frame->extras.audio, frame->extras.timecode);
    guard.lock();
    const int format = packFormat.load();
    // On the real clock a frame decoded at all is worth converting even if the box passed it meanwhile, as long as
    // it is newer than the picture the box has: a decode slower than the frames kept would otherwise be thrown away
    // every time, and the picture would never move.
    const auto keep = [&] {
        return !passed(frame->number) ||
               (!Machine::Clock::get().isVirtual() && (!current || frame->number > current->number));
    };
    const bool wanted = ok && !passOver && keep();
    if (wanted) {
        guard.unlock();
        if (format >= 0) {
            frame->packed = decoder->packed(format);
            frame->packedFormat = format;
        } else {
            frame->setPicture(decoder->picture());
        }
        guard.lock();
    }
    if (stopping)
        return;
    if (!ok) {
        failed = true;
        Machine::Log::write("movie input: " + path + ": " + decoder->error() + ": the input carries its last picture");
    } else if (wanted && frame->converted() && keep()) {
        decoded.push_back(std::move(frame));
    } else {
        ++late.skipped;
    }
    changed.notify_all();
}

void MovieFileInput::State::decodeAhead()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        leaveOutPassed();
        if (decoded.size() >= kAhead || failed || boxIsAway())
            waitForRoom(guard);
        else
            decodeOne(guard);
    }
}

// The newest decoded frame up to input frame `number`, the older ones passing unseen (null when none is there).
std::shared_ptr<MovieFileInput::Frame> MovieFileInput::State::takeNewestUpTo(uint64_t number)
{
    std::shared_ptr<Frame> newest;
    while (!decoded.empty() && decoded.front()->number <= number) {
        if (newest)
            ++late.skipped;
        newest = std::move(decoded.front());
        decoded.pop_front();
    }
    return newest;
}

// The kernel log hears of a late decode as it happens, then at most once a second while it lasts: which input,
// how far behind, and what the box got instead.
void MovieFileInput::State::tellLateness(uint64_t number, uint64_t behind, bool repeated)
{
    late.repeated += repeated ? 1 : 0;
    late.behind = std::max(late.behind, behind);
    const Machine::Time now = Machine::Clock::get().now();
    if (late.lastLine && now < *late.lastLine + Machine::kNanosPerSecond)
        return;
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.2f", double(late.behind * period) / double(Machine::kNanosPerSecond));
    Machine::Log::write("movie input: " + path + ": the decode is late at input frame " + std::to_string(number) +
                        ", up to " + std::to_string(late.behind) + " frames (" + seconds + " s) behind the box: " +
                        std::to_string(late.repeated) + " input frames repeated the picture before them, " +
                        std::to_string(late.skipped) + " movie frames were skipped");
    late = Lateness{0, 0, 0, now};
}

std::shared_ptr<MovieFileInput> MovieFileInput::open(const std::string& path, const Emulator::StandardRaster& raster,
                                             std::string& error)
{
    if (raster.width <= 0 || raster.height <= 0 || raster.rateNumerator == 0 || raster.rateDenominator == 0) {
        error = "no raster for the movie";
        return nullptr;
    }
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path, raster, error);
    if (!decoder)
        return nullptr;
    std::shared_ptr<MovieFileInput> input(new MovieFileInput);
    input->m_state = std::make_unique<State>();
    State& state = *input->m_state;
    state.decoder = std::move(decoder);
    state.path = path;
    state.raster = raster;
    auto black = std::make_shared<Frame>();
    black->setPicture(std::make_shared<const Emulator::Picture>(raster.width, raster.height));
    state.black = std::move(black);
    state.thread = std::thread([&state] { state.decodeAhead(); });
    // The box never waits for the decoder, so the first picture is there before the input is: a movie that
    // gives none leaves black on the input.
    std::unique_lock<std::mutex> guard(state.lock);
    state.changed.wait(guard, [&] { return !state.decoded.empty() || state.failed; });
    // The box connects the input now: its frame 0 starts about here.
    state.period = std::max<Machine::Time>(1, Machine::kNanosPerSecond * raster.rateDenominator / raster.rateNumerator);
    state.anchorTime = Machine::Clock::get().now();
    return input;
}

MovieFileInput::~MovieFileInput()
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stopping = true;
        m_state->changed.notify_all();
    }
    m_state->decoder->interrupt();
    m_state->thread.join();
}

uint64_t MovieFileInput::repeatedFrames() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->repeats;
}

uint64_t MovieFileInput::decodedPictures() const
{
    return m_state->decoder->decodedPictures();
}

// Input frame `number`: the one taken for it, or the movie's frame of that number once the box moves on to a new
// frame; the movie's frames of numbers the box skipped are left out, as a real source's frames pass whether the box
// takes them or not. The box calls with its lock held. On the real clock it never waits for the decoder: a decoder
// running late gives its newest frame (the ones before it pass unseen, a gap in the numbers), and only when it has
// none the input repeats its last picture for that frame; either is told in the kernel log at once. On the virtual
// clock the machine's time stands still while the decoder catches up, as it does for everything a test does.
MovieFileInput::Taken MovieFileInput::frame(uint64_t number, bool forExtras)
{
    State& state = *m_state;
    std::unique_lock<std::mutex> guard(state.lock);
    // The picture is asked before the extras: the repeat's silence goes to the first request for the extras.
    const auto repeatedFrame = [&] {
        const bool silence = forExtras && number == *state.answered && !state.silenceGiven;
        state.silenceGiven = state.silenceGiven || silence;
        return Taken{state.current ? state.current : state.black, true, silence};
    };
    if (state.answered && number <= *state.answered)
        return state.answeredRepeat ? repeatedFrame() : Taken{state.current ? state.current : state.black, false, false};
    const bool virtualTime = Machine::Clock::get().isVirtual();
    if (state.resting)
        state.resumeAt(number);
    if (virtualTime) {
        state.answered = number;
        state.changed.wait(guard, [&] {
            state.leaveOutPassed();
            return !state.decoded.empty() || state.failed || state.stopping;
        });
    }
    std::shared_ptr<Frame> next = state.takeNewestUpTo(number);
    state.answered = number;
    if (state.anchorTime && !virtualTime) {
        state.anchorNumber = number;
        state.anchorTime = Machine::Clock::get().now();
    }
    state.leaveOutPassed();
    state.answeredRepeat = !next;
    state.silenceGiven = false;
    state.changed.notify_all();
    if (!next) {
        if (!state.failed) {
            ++state.repeats;
            const uint64_t underWay = state.nextNumber - 1;  // the frame the decoder works on
            state.tellLateness(number, std::max<uint64_t>(1, number > underWay ? number - underWay : 0), true);
        }
        return repeatedFrame();
    }
    if (next->number < number)
        state.tellLateness(number, number - next->number, false);
    state.current = next;
    return {next, false, false};
}

Emulator::PictureSource MovieFileInput::pictures()
{
    return [input = shared_from_this()](uint64_t number) -> std::shared_ptr<const Emulator::Picture> {
        return input->frame(number).frame->picture(input->m_state->raster);
    };
}

// The first frames after the box asks for a new packing have none: the box packs those itself.
Emulator::PackedSource MovieFileInput::packings()
{
    return [input = shared_from_this()](uint64_t number, int format) -> std::shared_ptr<const std::vector<uint8_t>> {
        input->m_state->packFormat.store(format);
        const std::shared_ptr<const Frame> frame = input->frame(number).frame;
        return frame->packedFormat == format ? frame->packed : nullptr;
    };
}

Emulator::ExtrasSource MovieFileInput::extras()
{
    return [input = shared_from_this()](uint64_t number) {
        const Taken taken = input->frame(number, true);
        const Frame& frame = *taken.frame;
        // The audio comes once, with the frame's first request for it; a repeated picture brings a period of
        // silence once, so that the sound keeps its place beside the pictures.
        Emulator::InputFrameExtras extras{frame.extras.timecode, {}};
        if (taken.silence)
            extras.audio.assign(frame.extras.audio.size(), 0);
        else if (!taken.repeated && !frame.audioGiven.exchange(true))
            extras.audio = frame.extras.audio;
        return extras;
    };
}

}  // namespace KernelHost
