#include "MovieFileInput.h"

#include "MovieDecoder.h"

#include <Emulator/Pixels.h>
#include <Machine/Clock.h>
#include <Machine/Log.h>

#include <atomic>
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

}  // namespace

struct MovieFileInput::Frame {
    uint64_t number = 0;  // the input frame it is: its place in the machine's time
    std::shared_ptr<const Emulator::Picture> picture;
    std::shared_ptr<const std::vector<uint8_t>> packed;  // in packedFormat, when the box had asked for one
    int packedFormat = -1;
    Emulator::InputFrameExtras extras;
    mutable std::atomic<bool> audioGiven{false};
};

// An input frame as the box took it: the movie's frame, or the last one again when the decode was late; and
// whether this request takes the repeat's period of silence (the first request for the frame's extras).
struct MovieFileInput::Taken {
    std::shared_ptr<const Frame> frame;
    bool repeated = false;
    bool silence = false;
};

struct MovieFileInput::State {
    std::unique_ptr<MovieDecoder> decoder;
    std::string path;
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
    bool answeredRepeat = false;                  // ... and whether it repeated the picture before it
    bool silenceGiven = false;                    // ... and whether its extras took the repeat's silence
    uint64_t repeats = 0;                         // input frames that repeated a picture: the decode was late
    std::atomic<int> packFormat{-1};              // the packing the box asked for last
    bool failed = false;
    bool stopping = false;
    std::thread thread;

    void decodeAhead();
    void pack(Frame& frame) const;
    bool passed(uint64_t number) const;
    void leaveOutPassed();
    void waitForRoom(std::unique_lock<std::mutex>& guard);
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

void MovieFileInput::State::leaveOutPassed()
{
    bool left = false;
    while (!decoded.empty() && passed(decoded.front()->number)) {
        decoded.pop_front();
        left = true;
    }
    if (left)
        changed.notify_all();
}

// On the real clock the decoder keeps the machine's time: a full queue waits only until its oldest frame passes.
void MovieFileInput::State::waitForRoom(std::unique_lock<std::mutex>& guard)
{
    if (failed || !anchorTime || Machine::Clock::get().isVirtual() || decoded.empty()) {
        changed.wait(guard);
        return;
    }
    const uint64_t frontPasses = decoded.front()->number + kPeriodsKept + 1;
    const Machine::Time at = *anchorTime + (frontPasses > anchorNumber ? (frontPasses - anchorNumber) * period : 0);
    const Machine::Time now = Machine::Clock::get().now();
    if (at > now)
        changed.wait_for(guard, std::chrono::nanoseconds(at - now));
}

void MovieFileInput::State::pack(Frame& frame) const
{
    const int format = packFormat.load();
    if (format < 0 || !frame.picture)
        return;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    Emulator::packPicture(*frame.picture, format, *bytes);
    frame.packed = std::move(bytes);
    frame.packedFormat = format;
}

void MovieFileInput::State::decodeAhead()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        leaveOutPassed();
        if (decoded.size() >= kAhead || failed) {
            waitForRoom(guard);
            continue;
        }
        auto frame = std::make_shared<Frame>();
        frame->number = nextNumber++;
        guard.unlock();
        bool ok = decoder->next(frame->picture, frame->extras.audio, frame->extras.timecode);
        guard.lock();
        // A frame already passed is decoded only to keep the movie's place; it is not packed.
        if (ok && !passed(frame->number)) {
            guard.unlock();
            pack(*frame);
            guard.lock();
        }
        if (stopping)
            break;
        if (!ok) {
            failed = true;
            Machine::Log::write("movie input: " + path + ": " + decoder->error() +
                                ": the input carries its last picture");
        } else if (!passed(frame->number)) {
            decoded.push_back(std::move(frame));
        }
        changed.notify_all();
    }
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
    auto black = std::make_shared<Frame>();
    black->picture = std::make_shared<const Emulator::Picture>(raster.width, raster.height);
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
    if (m_state->repeats > 0)
        Machine::Log::write("movie input: " + m_state->path + ": " + std::to_string(m_state->repeats) +
                            " input frames repeated the picture before them: the decode was late");
}

uint64_t MovieFileInput::repeatedFrames() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->repeats;
}

// Input frame `number`: the one taken for it, or the movie's frame of that number once the box moves on to a new
// frame; the movie's frames of numbers the box skipped are left out, as a real source's frames pass whether the box
// takes them or not. The box calls with its lock held. On the real clock it never waits for the decoder: when the
// frame is not decoded yet, the input repeats its last picture for that frame, and the repeat is counted. On the
// virtual clock the machine's time stands still while the decoder catches up, as it does for everything a test
// does.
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
    state.answered = number;
    if (state.anchorTime && !Machine::Clock::get().isVirtual()) {
        state.anchorNumber = number;
        state.anchorTime = Machine::Clock::get().now();
    }
    state.leaveOutPassed();
    if (Machine::Clock::get().isVirtual())
        state.changed.wait(guard, [&] {
            state.leaveOutPassed();
            return !state.decoded.empty() || state.failed || state.stopping;
        });
    state.answeredRepeat = state.decoded.empty() || state.decoded.front()->number != number;
    state.silenceGiven = false;
    if (state.answeredRepeat) {
        if (!state.failed)
            ++state.repeats;
        return repeatedFrame();
    }
    std::shared_ptr<Frame> next = std::move(state.decoded.front());
    state.decoded.pop_front();
    state.current = next;
    state.changed.notify_all();
    return {next, false, false};
}

Emulator::PictureSource MovieFileInput::pictures()
{
    return [input = shared_from_this()](uint64_t number) -> std::shared_ptr<const Emulator::Picture> {
        return input->frame(number).frame->picture;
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
        else if (frame.number == number && !frame.audioGiven.exchange(true))
            extras.audio = frame.extras.audio;
        return extras;
    };
}

}  // namespace KernelHost
