// The recorder of the machine's media library: the box's tap into a bounded queue, and a writer thread of its own
// that makes the movies (and feeds the live windows) from it.
#pragma once

#include <KernelHost/OutputRecorder.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KernelHost {

class ConnectorRecording;
class ConnectorView;

class MovieRecorder : public OutputRecorder {
public:
    MovieRecorder(Emulator::Box& box, const RecordPaths& paths);
    ~MovieRecorder() override;
    MovieRecorder(const MovieRecorder&) = delete;
    MovieRecorder& operator=(const MovieRecorder&) = delete;

    bool finish() override;
    Counts counts(Connector connector) const override;
    std::string error() const override;
    QImage shown(Connector connector) const override;

private:
    struct Item;
    // Connector c (0 SDI, 1 HDMI) is recorded or shown and carries that output.
    bool forConnector(int c, Emulator::VideoOutput output, const Emulator::OutputConnectors& connectors) const;
    std::shared_ptr<const Emulator::OutputFrame> keepLines(Emulator::OutputFrame& frame);
    void take(std::shared_ptr<Item> item);
    std::vector<uint8_t> spareLines();
    void giveBack(std::vector<uint8_t> lines);
    void writeMovies();

    // Storage for fields' lines, back from fields no one keeps any more, for the engine to fill again. First, so
    // that the fields the recordings keep give theirs back before it goes.
    std::mutex m_spareLock;
    std::vector<std::vector<uint8_t>> m_spare;
    Emulator::Box& m_box;
    RecordPaths m_paths;
    std::unique_ptr<ConnectorRecording> m_recordings[2];
    std::unique_ptr<ConnectorView> m_views[2];
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Item>> m_queue;
    size_t m_queuedBytes = 0;
    uint64_t m_leftOut[2] = {0, 0};
    bool m_stopping = false;
    bool m_finished = false;
    std::thread m_writer;
};

}  // namespace KernelHost
