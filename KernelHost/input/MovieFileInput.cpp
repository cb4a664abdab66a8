#include "MovieFileInput.h"

#include "MovieDecoder.h"

#include <Machine/Log.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace KernelHost {

namespace {

// Frames decoded ahead of the box.
constexpr size_t kAhead = 4;

}  // namespace

struct MovieFileInput::Frame {
    uint64_t number = 0;  // the input frame the box took it as
    std::shared_ptr<const Emulator::Picture> picture;
    Emulator::InputFrameExtras extras;
    mutable std::atomic<bool> audioGiven{false};
};

struct MovieFileInput::State {
    std::unique_ptr<MovieDecoder> decoder;
    std::string path;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Frame>> decoded;  // not taken yet, in order
    std::shared_ptr<const Frame> current;         // the last taken
    std::shared_ptr<const Frame> black;           // until the movie gives a frame
    bool failed = false;
    bool stopping = false;
    std::thread thread;

    void decodeAhead();
};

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
        guard.lock();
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
    return input;
}

MovieFileInput::~MovieFileInput()
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stopping = true;
        m_state->changed.notify_all();
    }
    m_state->thread.join();
}

// Input frame `number`: the one taken for it, or the movie's next once the box moves on to a new frame. The box
// waits for a frame being decoded: the decoder never calls the box, so the wait always ends.
std::shared_ptr<const MovieFileInput::Frame> MovieFileInput::frame(uint64_t number)
{
    State& state = *m_state;
    std::unique_lock<std::mutex> guard(state.lock);
    if (state.current && number <= state.current->number)
        return state.current;
    state.changed.wait(guard, [&] { return !state.decoded.empty() || state.failed; });
    if (state.decoded.empty())
        return state.current ? state.current : state.black;
    std::shared_ptr<Frame> next = std::move(state.decoded.front());
    state.decoded.pop_front();
    next->number = number;
    state.current = next;
    state.changed.notify_all();
    return next;
}

Emulator::PictureSource MovieFileInput::pictures()
{
    return [input = shared_from_this()](uint64_t number) -> std::shared_ptr<const Emulator::Picture> {
        return input->frame(number)->picture;
    };
}

Emulator::ExtrasSource MovieFileInput::extras()
{
    return [input = shared_from_this()](uint64_t number) {
        std::shared_ptr<const Frame> frame = input->frame(number);
        // The audio comes once, with the frame's first request for it.
        Emulator::InputFrameExtras extras{frame->extras.timecode, {}};
        if (frame->number == number && !frame->audioGiven.exchange(true))
            extras.audio = frame->extras.audio;
        return extras;
    };
}

}  // namespace KernelHost
