// What one output connector carried, made into a movie: the fields of each frame woven into one picture at its
// frame period, the audio beside it, and the late vertical syncs counted. The movie is made at the first picture
// and takes that picture's raster, rate and packing (its 8-bit lines as '2vuy' or 'yuvs', else 'v210').
#pragma once

#include "MovieFile.h"

#include <Emulator/LateFields.h>
#include <Emulator/Signals.h>
#include <KernelHost/OutputRecorder.h>

#include <memory>
#include <string>

namespace KernelHost {

struct RecordingCounts {
    uint64_t pictures = 0;        // written to the movie
    uint64_t lateFields = 0;      // vertical syncs that repeated a field, showed black or were missed
    uint64_t audioFrames = 0;     // sample frames (16 channels each) written
    uint64_t otherRaster = 0;     // vertical syncs of another standard than the movie's, left out
};

class ConnectorRecording {
public:
    ConnectorRecording(std::string name, std::string path, DiskSpaceSource diskSpace);

    // Keeps the field's lines (its rows of the picture point into them) until a later field takes those rows.
    void addField(const std::shared_ptr<const Emulator::OutputFrame>& field);
    void addAudio(const Emulator::AudioBlock& block);
    // Writes the movie's index and lets go of the fields it kept; false, with error(), when the movie could not
    // be made or written.
    bool finish();

    const RecordingCounts& counts() const { return m_counts; }
    const std::string& error() const { return m_error; }

private:
    bool open(const Emulator::OutputFrame& field);
    void lineColours(const Emulator::OutputFrame& field, int line, size_t lineBytes);
    void putLines(const std::shared_ptr<const Emulator::OutputFrame>& field, int slot, int firstRow, int rowStep);
    void writeAudio(const int32_t* samples, size_t frames);
    void fail(const std::string& error);
    // fail, with a line on standard error.
    void failAloud(const std::string& error);
    bool roomLeft();

    std::string m_name;
    std::string m_path;
    DiskSpaceSource m_diskSpace;
    std::unique_ptr<MovieFile> m_movie;
    MovieFile::Format m_format;
    int m_standard = -1;
    Machine::Time m_start = 0;     // of the first frame
    Machine::Time m_frameStart = 0;
    bool m_haveFirstField = false;
    Emulator::LateFields m_lateFields;
    // The picture: where each of its rows lies. A row points into the field kept for its slot (the upper or the
    // lower field; the frame when progressive), into the lines packed for that slot, or at first into zeros.
    std::vector<const uint8_t*> m_rows;
    std::shared_ptr<const Emulator::OutputFrame> m_kept[2];
    std::vector<uint8_t> m_packed[2];
    std::vector<uint8_t> m_zeros;
    size_t m_lineBytes = 0;
    std::vector<Emulator::Colour> m_colours;
    std::vector<Emulator::Colour> m_unpacked;
    std::vector<Emulator::Rgb> m_rgb;
    int64_t m_nextSample = 0;
    RecordingCounts m_counts;
    std::string m_error;
};

}  // namespace KernelHost
