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

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace KernelHost {

// The free and whole bytes of the file system that holds a path; none when they cannot be learnt.
struct DiskSpace {
    uint64_t free = 0;
    uint64_t total = 0;
};
using DiskSpaceSource = std::function<std::optional<DiskSpace>(const std::string& path)>;

// Where each connector's movie goes (empty: that connector is not recorded), and whether both are also shown
// live, each in a window of its own. A recording ends once its file system has less than 1 GiB or 5 % of it free
// (whichever is more), asked of `diskSpace` (the file system's own figures when empty) before each picture.
struct RecordPaths {
    std::string sdi;
    std::string hdmi;
    bool show = false;
    DiskSpaceSource diskSpace = {};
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

    // Null, with `error`, when the machine's media library cannot be loaded.
    static std::unique_ptr<OutputRecorder> create(Emulator::Box& box, const RecordPaths& paths, std::string& error);
    // Finishes, when finish was not called.
    virtual ~OutputRecorder() = default;

    // Stops taking what leaves the box, writes what is queued and finishes the movies. False when a movie
    // could not be made or written (error() says why; the recording of that connector ended there).
    virtual bool finish() = 0;
    // Valid after finish.
    virtual Counts counts(Connector connector) const = 0;
    virtual std::string error() const = 0;
    // The picture a connector's window shows (null without a window); after finish, the last one it showed.
    virtual QImage shown(Connector connector) const = 0;
};

}  // namespace KernelHost
