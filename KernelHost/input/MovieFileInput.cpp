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

}  // namespace

struct MovieFileInput::Frame {
    uint64_t number = 0;  // the input frame the box took it as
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
    bool answeredRepeat = false;                  // ... and whether it repeated the picture before it
    bool silenceGiven = false;                    // ... and whether its extras took the repeat's silence
    uint64_t repeats = 0;                         // input frames that repeated a picture: the decode was late
    std::atomic<int> packFormat{-1};              // the packing the box asked for last
    bool failed = false;
    bool stopping = false;
    std::thread thread;

    void decodeAhead();
    void pack(Frame& frame) const;
};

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
        if (decoded.size() >= kAhead || failed) {
            changed.wait(guard);
            continue;
        }
        guard.unlock();
        auto frame = std::make_shared<Frame>();
        bool ok = decoder->next(frame->picture, frame->extras.audio, frame->extras.timecode);
        if (ok)
            pack(*frame);
        guard.lock();
        if (stopping)
            break;
        if (!ok) {
            failed = true;
            Machine::Log::write("movie input: " + path + ": " + decoder->error() +
                                ": the input carries its last picture");
        } else {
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

// Input frame `number`: the one taken for it, or the movie's next once the box moves on to a new frame. The box
// calls with its lock held. On the real clock it never waits for the decoder: when no frame is decoded yet, the
// input repeats its last picture for that frame, and the repeat is counted. On the virtual clock the machine's
// time stands still while the decoder catches up, as it does for everything a test does.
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
    if (Machine::Clock::get().isVirtual())
        state.changed.wait(guard, [&] { return !state.decoded.empty() || state.failed || state.stopping; });
    state.answered = number;
    state.answeredRepeat = state.decoded.empty();
    state.silenceGiven = false;
    if (state.decoded.empty()) {
        if (!state.failed)
            ++state.repeats;
        return repeatedFrame();
    }
    std::shared_ptr<Frame> next = std::move(state.decoded.front());
    state.decoded.pop_front();
    next->number = number;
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
