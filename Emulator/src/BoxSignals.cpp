// The box's signals from and to the outside world: video references and inputs, timecodes, the RS-422 line,
// audio, and what the video outputs showed.
#include "BoxParts.h"

#include "VideoStandards.h"

namespace Emulator {

namespace {

// Passes signals from the outside world into the box's parts and hands back what its outputs
// produced. The Box methods here work on m_parts with m_lock held. Those that change a reference,
// an input or the RS-422 line call catchUp first, make the change, then give the held lock to
// settle, which is why they use unique_lock. Plain getters and setters take a lock_guard and call
// one or two parts directly. Times passed to the parts are read here from the machine clock.
Machine::Time now()
{
    return Machine::Clock::get().now();
}

}  // namespace

// Returns false for an unknown standard, with the old reference and the genlock left untouched.
// The genlock is updated after the signal changes, so that it looks at the new reference.
bool Box::connectReference(int standard)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    if (!isVideoStandard(standard)) {
        m_parts->log.line("no video standard %d: the reference stays as it was", standard);
        return false;
    }
    m_parts->signals.connectReference(standard, now());
    m_parts->genlock.update(now());
    settle(lock);
    return true;
}

// A reference change updates only the genlock; unlike an input change, it does not restart the
// write engine.
void Box::disconnectReference()
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    m_parts->signals.disconnectReference();
    m_parts->genlock.update(now());
    settle(lock);
}

bool Box::connectInput(VideoInput input, int standard, PictureSource source, ExtrasSource extras,
                       PackedSource packed)
{
    // The check comes before changeInputs, so a refused standard neither replaces the input nor
    // restarts the write engine.
    if (!knownInputStandard(standard))
        return false;
    // Capturing by reference and moving the sources out works because changeInputs runs the lambda
    // exactly once, before it returns.
    changeInputs([&] {
        m_parts->signals.connectInput(input, standard, std::move(source), now(), std::move(extras), std::move(packed));
    });
    return true;
}

void Box::disconnectInput(VideoInput input)
{
    changeInputs([&] { m_parts->signals.disconnectInput(input); });
}

// Unlike connectInput, this returns nothing: an unknown standard shows up only as a log line.
void Box::connectAnalogInput(AnalogConnector connector, int standard, PictureSource source)
{
    if (knownInputStandard(standard))
        changeInputs([&] { m_parts->signals.connectAnalog(connector, standard, std::move(source), now()); });
}

bool Box::knownInputStandard(int standard)
{
    if (isVideoStandard(standard))
        return true;
    // Takes the lock itself, just for the log, so callers run this check before changeInputs
    // locks.
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->log.line("no video standard %d: the input stays as it was", standard);
    return false;
}

void Box::disconnectAnalogInput(AnalogConnector connector)
{
    changeInputs([&] { m_parts->signals.disconnectAnalog(connector); });
}

// The genlock and the write engine look at the inputs again after each change.
void Box::changeInputs(const std::function<void()>& change)
{
    // The lock is held from catchUp until settle gets it, so the change, the genlock update and
    // the restart happen as one step. The change must come first because both parts look at the
    // inputs afterwards.
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    change();
    m_parts->genlock.update(now());
    m_parts->videoWrite.restart(now());
    settle(lock);
}

void Box::setSdiInputFlags(const SdiInputFlags& flags)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->inputStatus.setSdiFlags(flags);
}

OutputConnectors Box::outputConnectors()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->inputStatus.outputConnectors();
}

CodecState Box::codecState()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->codec.state();
}

AudioState Box::audioState()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->inputStatus.audioState();
}

void Box::setTimecodes(std::optional<TimecodeWords> first, std::optional<TimecodeWords> second)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->timecode.set(first, second);
}

void Box::receiveRs422(const std::vector<uint8_t>& bytes)
{
    // Received bytes go through catchUp and settle like an input change, while takeRs422Sent only
    // needs the lock.
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    m_parts->uart.receive(bytes);
    settle(lock);
}

void Box::feedAudioInput(const std::vector<int32_t>& samples)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->audioWrite.feed(samples);
}

std::vector<uint8_t> Box::takeRs422Sent()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->uart.takeSent();
}

std::vector<uint16_t> Box::rgbLookupTable(LookupColour colour)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->rgbLookup.table(colour);
}

bool Box::rgbLookupBypassed()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->rgbLookup.bypassed();
}

HdmiPicture Box::hdmiPicture()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    // The connector state says which video output feeds HDMI, so the picture may come from the
    // main or the secondary read engine. A disabled connector or a negative standard gives an
    // empty picture.
    const ConnectorOutput hdmi = m_parts->inputStatus.outputConnectors().hdmi;
    if (!hdmi.enabled || hdmi.standard < 0)
        return {};
    const std::vector<OutputFrame> frames = m_parts->readDma(hdmi.picture).frames();
    // Only the last frame counts: if it has no pixels, the result is empty even when an older
    // frame has some.
    if (frames.empty() || !frames.back().hasPixels())
        return {};
    return m_parts->rgbLookup.hdmiPicture(frames.back());
}

std::vector<AudioBlock> Box::takeAudioPlayed()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->audioRead.takeBlocks();
}

std::vector<AudioBlock> Box::takeAudioCaptured()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->audioWrite.takeBlocks();
}

std::vector<OutputFrame> Box::outputFrames(VideoOutput output)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->readDma(output).frames();
}

void Box::recordOutputPictures(VideoOutput output, size_t count)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->readDma(output).recordPictures(count);
}


void Box::setOutputTap(OutputTap tap)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    // Builds one callback per output. Each keeps its own copy of tap but a plain pointer to this
    // box, so it must not be called after the box is gone. Connectors are read at each call, so
    // the tap gets their state at that moment. With no tap.frame the result is an empty function.
    auto videoTap = [this, tap](VideoOutput output) -> std::function<void(OutputFrame&)> {
        if (!tap.frame)
            return {};
        return [this, tap, output](OutputFrame& frame) {
            tap.frame(output, frame, m_parts->inputStatus.outputConnectors());
        };
    };
    // The question whether a frame is wanted is passed on only when there is also a frame callback
    // to receive it.
    auto wanted = [this, tap](VideoOutput output) -> std::function<bool()> {
        if (!tap.frame || !tap.wants)
            return {};
        return [this, tap, output] { return tap.wants(output, m_parts->inputStatus.outputConnectors()); };
    };
    m_parts->mainRead.setTap(videoTap(VideoOutput::Main), wanted(VideoOutput::Main));
    m_parts->secondaryRead.setTap(videoTap(VideoOutput::Secondary), wanted(VideoOutput::Secondary));
    m_parts->audioRead.setTap(tap.audio);
}

}  // namespace Emulator
