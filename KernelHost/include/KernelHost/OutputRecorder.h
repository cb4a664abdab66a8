// Records what a box's SDI and HDMI connectors carry to movie files that FFmpeg reads (and shows it live in
// windows when asked): each connector's own
// pictures at its vertical syncs (the fields of a frame woven into one picture, at the frame's time), with the
// 16 channels of audio the box played, as a QuickTime movie of the box's own lines ('2vuy' or 'yuvs' for 8-bit
// packings, 'v210' for the others) and 32-bit PCM at 48 kHz. A connector's movie is made at its first picture; one that never carries a picture
// makes no file. The box hands over its lines at each vertical sync; the movies are written on a thread of the
// recorder's own.
#pragma once

#include <Emulator/Box.h>

#include <QImage>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace KernelHost {

class ConnectorRecording;
class ConnectorView;

// Where each connector's movie goes (empty: that connector is not recorded), and whether both are also shown
// live, each in a window of its own.
struct RecordPaths {
    std::string sdi;
    std::string hdmi;
    bool show = false;
};

class OutputRecorder {
public:
    enum class Connector { Sdi = 0, Hdmi = 1 };
    struct Counts {
        uint64_t pictures = 0;     // frames written
        uint64_t lateFields = 0;   // vertical syncs after the first picture that repeated a field, showed black
                                   // or were missed
        uint64_t audioFrames = 0;  // audio sample frames written (silence for gaps included)
        uint64_t otherRaster = 0;  // vertical syncs of another standard than the movie's, left out
        uint64_t leftOut = 0;      // vertical syncs left out while the writer was behind by 256 MB
    };

    OutputRecorder(Emulator::Box& box, const RecordPaths& paths);
    // Finishes, when finish was not called.
    ~OutputRecorder();
    OutputRecorder(const OutputRecorder&) = delete;
    OutputRecorder& operator=(const OutputRecorder&) = delete;

    // Stops taking what leaves the box, writes what is queued and finishes the movies. False when a movie
    // could not be made or written (error() says why; the recording of that connector ended there).
    bool finish();
    // Valid after finish.
    Counts counts(Connector connector) const;
    std::string error() const;
    // The picture a connector's window shows (null without a window); after finish, the last one it showed.
    QImage shown(Connector connector) const;

private:
    struct Item;
    void take(std::shared_ptr<Item> item);
    std::vector<uint8_t> spareLines();
    void writeMovies();

    Emulator::Box& m_box;
    RecordPaths m_paths;
    std::unique_ptr<ConnectorRecording> m_recordings[2];
    std::unique_ptr<ConnectorView> m_views[2];
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Item>> m_queue;
    size_t m_queuedBytes = 0;
    std::vector<std::vector<uint8_t>> m_spare;
    uint64_t m_leftOut[2] = {0, 0};
    bool m_stopping = false;
    bool m_finished = false;
    std::thread m_writer;
};

}  // namespace KernelHost
