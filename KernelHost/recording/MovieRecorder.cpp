/*
 * Takes the fields and audio a box puts out and hands them, over a queue, to one writer thread
 * that feeds the movies and live windows of the SDI and HDMI connectors. The output tap's
 * callbacks pack each field or audio block into an item marked with the connectors it is for, and
 * a field that would overfill the queue is counted and dropped. Storage for lines circulates: a
 * field's lines travel with it and come back as spares once its last holder lets go. Finishing
 * takes the tap off, lets the writer empty the queue, joins it, and only then closes the windows
 * and movies.
 */
#include "MovieRecorder.h"

#include "ConnectorRecording.h"
#include "ConnectorView.h"

#include <Machine/Log.h>

namespace KernelHost {

namespace {

// Lines waiting for the writer. Beyond this a field is left out (and counted) rather than the box's engine held
// up: the recorder must not make the box late, even while the file system is slow to take the writes.
constexpr size_t kQueuedBytes = 256u << 20;
// Storage for fields' lines kept for the engine: beside the one it fills, the fields queued and the two each
// recording keeps.
constexpr size_t kSpareLines = 6;

bool carries(const Emulator::ConnectorOutput& connector, Emulator::VideoOutput output)
{
    return connector.enabled && connector.picture == output && connector.standard >= 0;
}

}  // namespace

// One entry of the queue, holding either a field or an audio block, never both. Index 0 is SDI and
// 1 is HDMI; a picture that both connectors carry is queued once with both flags set, so its bytes
// count once.
struct MovieRecorder::Item {
    bool forConnector[2] = {false, false};
    std::shared_ptr<const Emulator::OutputFrame> field;
    std::shared_ptr<const Emulator::AudioBlock> audio;
};

MovieRecorder::MovieRecorder(Emulator::Box& box, const RecordPaths& paths) : m_box(box), m_paths(paths)
{
    const std::string& name = box.config().name;
    if (!paths.sdi.empty())
        m_recordings[0] = std::make_unique<ConnectorRecording>(name + " SDI", paths.sdi, paths.diskSpace);
    if (!paths.hdmi.empty())
        m_recordings[1] = std::make_unique<ConnectorRecording>(name + " HDMI", paths.hdmi, paths.diskSpace);
    if (paths.show) {
        m_views[0] = std::make_unique<ConnectorView>(name + " SDI");
        m_views[1] = std::make_unique<ConnectorView>(name + " HDMI");
    }
    // The recordings and views exist before the thread starts, because it reads those pointers
    // without a lock. The tap is set last, when there is a writer to take its items.
    m_writer = std::thread([this] { writeMovies(); });
    Emulator::OutputTap tap;
    tap.wants = [this](Emulator::VideoOutput output, const Emulator::OutputConnectors& connectors) {
        return forConnector(0, output, connectors) || forConnector(1, output, connectors);
    };
    tap.frame = [this](Emulator::VideoOutput output, Emulator::OutputFrame& frame,
                       const Emulator::OutputConnectors& connectors) {
        auto item = std::make_shared<Item>();
        item->forConnector[0] = forConnector(0, output, connectors);
        item->forConnector[1] = forConnector(1, output, connectors);
        if (item->forConnector[0] || item->forConnector[1]) {
            item->field = keepLines(frame);
            take(std::move(item));
        }
    };
    tap.audio = [this](const Emulator::AudioBlock& block) {
        auto item = std::make_shared<Item>();
        // Audio goes to recordings only, not to views. The writer relies on these flags when it
        // uses the recording without a null check.
        item->forConnector[0] = m_recordings[0] != nullptr;
        item->forConnector[1] = m_recordings[1] != nullptr;
        if (!item->forConnector[0] && !item->forConnector[1])
            return;
        item->audio = std::make_shared<Emulator::AudioBlock>(block);
        take(std::move(item));
    };
    box.setOutputTap(std::move(tap));
}

MovieRecorder::~MovieRecorder()
{
    finish();
}

bool MovieRecorder::forConnector(int c, Emulator::VideoOutput output,
                                 const Emulator::OutputConnectors& connectors) const
{
    return (m_recordings[c] || m_views[c]) && carries(c == 0 ? connectors.sdi : connectors.hdmi, output);
}

// The lines go to the writer as they are, and the engine gets storage back that no field needs any more: a
// field's lines cost the engine's one copy out of board memory and no new memory.
std::shared_ptr<const Emulator::OutputFrame> MovieRecorder::keepLines(Emulator::OutputFrame& frame)
{
    // The lines are moved out before the frame is copied below, so the copy takes the other fields
    // of the frame but no pixels.
    std::vector<uint8_t> lines = std::move(frame.bytes);
    frame.bytes.clear();
    // The deleter uses this recorder, so a field must not outlive it. It runs on whichever thread
    // drops the last reference.
    std::shared_ptr<Emulator::OutputFrame> field(new Emulator::OutputFrame(frame), [this](Emulator::OutputFrame* f) {
        giveBack(std::move(f->bytes));
        delete f;
    });
    field->bytes = std::move(lines);
    frame.bytes = spareLines();
    return field;
}

std::vector<uint8_t> MovieRecorder::spareLines()
{
    std::lock_guard<std::mutex> lock(m_spareLock);
    if (m_spare.empty())
        return {};
    // The vector keeps its old size and contents. With no spare the engine gets an empty one.
    std::vector<uint8_t> lines = std::move(m_spare.back());
    m_spare.pop_back();
    return lines;
}

void MovieRecorder::giveBack(std::vector<uint8_t> lines)
{
    std::lock_guard<std::mutex> lock(m_spareLock);
    // Vectors without storage are not worth keeping, and those beyond the limit are freed on
    // return.
    if (m_spare.size() < kSpareLines && lines.capacity() > 0)
        m_spare.push_back(std::move(lines));
}

void MovieRecorder::take(std::shared_ptr<Item> item)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const size_t bytes = item->field ? item->field->bytes.size() : 0;
    // Items without bytes, audio among them, always pass. With 48 pictures of 5,529,600 bytes
    // waiting (265,420,800), a 49th would make 270,950,400, above the limit of 268,435,456, and is
    // left out for each connector it was meant for.
    if (bytes && m_queuedBytes + bytes > kQueuedBytes) {
        for (int c = 0; c < 2; ++c)
            m_leftOut[c] += item->forConnector[c] ? 1 : 0;
        return;
    }
    m_queuedBytes += bytes;
    m_queue.push_back(std::move(item));
    m_changed.notify_all();
}

void MovieRecorder::writeMovies()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_queue.empty() || m_stopping; });
        // An empty queue here means stopping was asked for; items queued before that are still
        // written first.
        if (m_queue.empty())
            return;
        std::shared_ptr<Item> item = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= item->field ? item->field->bytes.size() : 0;
        // Writing happens unlocked, so that take never waits for the disk.
        lock.unlock();
        for (int c = 0; c < 2; ++c) {
            if (!item->forConnector[c])
                continue;
            if (item->field && m_recordings[c])
                m_recordings[c]->addField(item->field);
            if (item->field && m_views[c])
                m_views[c]->addField(*item->field);
            if (item->audio)
                m_recordings[c]->addAudio(*item->audio);
        }
        // Dropped before locking again, since the last reference to a field runs giveBack, which
        // takes the other lock and may free memory.
        item.reset();
        lock.lock();
    }
}

bool MovieRecorder::finish()
{
    if (m_finished)
        return error().empty();
    m_finished = true;
    // The tap's callbacks hold this recorder and feed the queue, so they are taken off before the
    // writer is told to stop.
    m_box.setOutputTap({});
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        m_changed.notify_all();
    }
    m_writer.join();
    for (auto& view : m_views) {
        if (view)
            view->close();
    }
    bool written = true;
    const char* names[] = {"SDI", "HDMI"};
    for (int c = 0; c < 2; ++c) {
        if (!m_recordings[c])
            continue;
        // finish stands first so that a failed SDI movie does not keep the HDMI one from being
        // finished.
        written = m_recordings[c]->finish() && written;
        // What a program that records through the environment learns of its recording.
        const Counts counts = this->counts(Connector(c));
        Machine::Log::write("output recorder: " + m_box.config().name + " " + names[c] + ": " +
                            std::to_string(counts.pictures) + " pictures, " + std::to_string(counts.lateFields) +
                            " late fields, " + std::to_string(counts.leftOut) +
                            " vertical syncs left out while the file system lagged");
    }
    return written;
}

OutputRecorder::Counts MovieRecorder::counts(Connector connector) const
{
    const auto& recording = m_recordings[int(connector)];
    if (!recording)
        return {};
    const RecordingCounts& c = recording->counts();
    return {c.pictures, c.lateFields, c.audioFrames, c.otherRaster, m_leftOut[int(connector)]};
}

QImage MovieRecorder::shown(Connector connector) const
{
    const auto& view = m_views[int(connector)];
    return view ? view->image() : QImage();
}

std::string MovieRecorder::error() const
{
    // When both movies failed, the SDI error is the one reported.
    for (const auto& recording : m_recordings) {
        if (recording && !recording->error().empty())
            return recording->error();
    }
    return {};
}

}  // namespace KernelHost
