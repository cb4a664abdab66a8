// Fields to pictures and audio blocks to samples for one connector's movie.
#include "ConnectorRecording.h"

#include <Machine/Log.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace KernelHost {

namespace {

constexpr uint32_t kChannels = MovieFile::kAudioChannels;
// A recording leaves its file system this much free, or kMarginShare of it when that is more: enough for the rest
// of the machine, and for the movie's index.
constexpr uint64_t kMarginBytes = 1ull << 30;
constexpr uint64_t kMarginShare = 20;
constexpr double kGiB = double(1ull << 30);

std::optional<DiskSpace> fileSystemSpace(const std::string& path)
{
    struct statvfs figures {};
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (statvfs(folder.empty() ? "." : folder.c_str(), &figures) != 0)
        return std::nullopt;
    return DiskSpace{uint64_t(figures.f_bavail) * figures.f_frsize, uint64_t(figures.f_blocks) * figures.f_frsize};
}

int64_t periodsBetween(Machine::Time from, Machine::Time to, uint64_t numerator, uint64_t denominator)
{
    // Rounded to the nearest period, so that the board clock's whole-nanosecond ticks never shift a picture.
    __int128 scaled = __int128(to - from) * numerator;
    __int128 unit = __int128(Machine::kNanosPerSecond) * denominator;
    return int64_t((scaled + unit / 2) / unit);
}

}  // namespace

ConnectorRecording::ConnectorRecording(std::string name, std::string path, DiskSpaceSource diskSpace)
    : m_name(std::move(name)), m_path(std::move(path)),
      m_diskSpace(diskSpace ? std::move(diskSpace) : DiskSpaceSource(fileSystemSpace))
{
}

void ConnectorRecording::fail(const std::string& error)
{
    if (m_error.empty()) {
        m_error = error;
        Machine::Log::write("output recorder: " + m_name + ": " + error + ": recording ends");
    }
}

// The person who asked for the recording learns at once that it has no file or stops short, not at its end.
void ConnectorRecording::failAloud(const std::string& error)
{
    fail(error);
    fprintf(stderr, "output recorder: %s: %s: the recording stops at %llu pictures\n", m_name.c_str(), error.c_str(),
            static_cast<unsigned long long>(m_counts.pictures));
}

bool ConnectorRecording::open(const Emulator::OutputFrame& field)
{
    std::optional<Emulator::StandardRaster> raster = Emulator::standardRaster(field.standard);
    if (!raster)
        return false;
    m_standard = field.standard;
    m_format = {raster->width,         raster->height,     field.format == 0 || field.format == 2 ? field.format : 3, raster->rateNumerator,
                raster->rateDenominator, raster->fieldBased, raster->upperFieldFirst};
    std::string error;
    m_movie = MovieFile::create(m_path, m_format, error);
    if (!m_movie) {
        failAloud(error);
        return false;
    }
    m_colours.resize(size_t(m_format.width));
    m_lineBytes = Emulator::bytesPerLine(m_format.width, m_format.packing);
    m_zeros.assign(m_lineBytes, 0);
    m_rows.assign(size_t(m_format.height), m_zeros.data());
    // Lines packed for a slot never move, so that rows a later field leaves keep pointing at them.
    const int slots = m_format.interlaced ? 2 : 1;
    for (int slot = 0; slot < slots; ++slot)
        m_packed[slot].resize(size_t((m_format.height - slot + slots - 1) / slots) * m_lineBytes);
    return true;
}

// Room for the next picture above the file system's margin. Below it the recording ends, said on standard error,
// and the movie is finished at once: what was recorded stays playable whatever becomes of the machine after.
bool ConnectorRecording::roomLeft()
{
    const std::optional<DiskSpace> space = m_diskSpace(m_path);
    const uint64_t margin = space ? std::max(kMarginBytes, space->total / kMarginShare) : 0;
    if (!space || space->free >= margin)
        return true;
    char text[512];
    snprintf(text, sizeof text, "%s has %.2f GiB free, below the %.2f GiB kept free", m_path.c_str(),
             double(space->free) / kGiB, double(margin) / kGiB);
    fail(text);
    fprintf(stderr, "output recorder: %s: %s: the recording stops at %llu pictures\n", m_name.c_str(), text,
            static_cast<unsigned long long>(m_counts.pictures));
    if (!m_movie->finish())
        m_error += "; " + m_movie->error();
    return false;
}

// One line as it left the box, in the movie's width: black without a picture, the forced components forced.
void ConnectorRecording::lineColours(const Emulator::OutputFrame& field, int line, size_t lineBytes)
{
    std::fill(m_colours.begin(), m_colours.end(), Emulator::kBlack);
    int width = std::min(field.width, m_format.width);
    const uint8_t* bytes = field.bytes.empty() ? nullptr : &field.bytes[size_t(line) * lineBytes];
    if (field.picture && bytes && field.format == 4) {
        m_rgb.resize(size_t(field.width));
        Emulator::unpackRgbLine(bytes, field.width, m_rgb.data());
        for (int x = 0; x < width; ++x)
            m_colours[size_t(x)] = Emulator::toColour(m_rgb[size_t(x)], m_format.height >= 720);
    } else if (field.picture && bytes) {
        m_unpacked.resize(size_t(field.width));
        Emulator::unpackLine(bytes, field.width, field.format, m_unpacked.data());
        std::copy_n(m_unpacked.begin(), width, m_colours.begin());
    }
    for (Emulator::Colour& c : m_colours) {
        c.y = field.forceY ? field.forced.y : c.y;
        c.cb = field.forceCb ? field.forced.cb : c.cb;
        c.cr = field.forceCr ? field.forced.cr : c.cr;
    }
}

// The field's lines in the movie's packing as the picture's rows firstRow, firstRow + rowStep, ...: where they
// lie when they are the movie's packing and reach every row of the slot, else packed into the slot's own lines.
void ConnectorRecording::putLines(const std::shared_ptr<const Emulator::OutputFrame>& kept, int slot, int firstRow,
                                  int rowStep)
{
    const Emulator::OutputFrame& field = *kept;
    const size_t inBytes = Emulator::bytesPerLine(field.width, field.format);
    const int slotRows = (m_format.height - firstRow + rowStep - 1) / rowStep;
    const int lines = std::min(field.lines, slotRows);
    const bool asIs = field.picture && field.format == m_format.packing && lines == slotRows &&
                      field.bytes.size() >= size_t(lines) * inBytes && !(field.forceY || field.forceCb || field.forceCr);
    for (int line = 0; line < lines; ++line) {
        const size_t row = size_t(firstRow + line * rowStep);
        if (asIs) {
            m_rows[row] = &field.bytes[size_t(line) * inBytes];
            continue;
        }
        uint8_t* out = &m_packed[slot][size_t(line) * m_lineBytes];
        lineColours(field, line, inBytes);
        Emulator::packLine(m_colours.data(), m_format.width, m_format.packing, out);
        m_rows[row] = out;
    }
    // A field packed into the slot's lines may leave rows pointing into the field kept before: it stays.
    if (asIs)
        m_kept[slot] = kept;
}

void ConnectorRecording::addField(const std::shared_ptr<const Emulator::OutputFrame>& kept)
{
    const Emulator::OutputFrame& field = *kept;
    if (!m_error.empty())
        return;
    if (!m_movie) {
        // The movie starts with the first picture: at a frame's first field.
        bool firstInTime = field.field < 0 || field.vsync % 2 == 0;
        if (!field.picture || !firstInTime || !open(field))
            return;
        m_start = field.time;
    }
    if (field.standard != m_standard || field.width != m_format.width) {
        m_counts.otherRaster++;
        return;
    }
    m_lateFields.count(field);
    m_counts.lateFields = m_lateFields.late;
    bool secondInTime = m_format.interlaced && field.vsync % 2 == 1;
    if (!secondInTime) {
        m_frameStart = field.time;
        m_haveFirstField = true;
    }
    // A field's rows: the upper field takes rows 0, 2, ... of the frame.
    int fieldRow = field.field >= 0 ? field.field : (secondInTime == m_format.upperFieldFirst ? 1 : 0);
    if (m_format.interlaced)
        putLines(kept, fieldRow, fieldRow, 2);
    else
        putLines(kept, 0, 0, 1);
    if (m_format.interlaced && !secondInTime)
        return;
    if (!m_haveFirstField)
        return;
    m_haveFirstField = false;
    int64_t frame = periodsBetween(m_start, m_frameStart, m_format.rateNumerator, m_format.rateDenominator);
    if (!roomLeft())
        return;
    if (!m_movie->writePicture(frame, m_rows.data(), m_lineBytes))
        failAloud(m_movie->error());
    else
        m_counts.pictures++;
}

void ConnectorRecording::addAudio(const Emulator::AudioBlock& block)
{
    if (!m_movie || !m_error.empty() || block.samples.size() < size_t(block.length))
        return;
    size_t frames = block.length / kChannels;
    int64_t first = periodsBetween(m_start, std::max(block.start, m_start), MovieFile::kSampleRate, 1);
    // Samples played before the movie began are left out; a gap after the last block is silence.
    size_t skip = block.start < m_start ? std::min(frames, size_t(periodsBetween(block.start, m_start,
                                                                                 MovieFile::kSampleRate, 1)))
                                        : 0;
    std::vector<int32_t> silence;
    while (first > m_nextSample && m_error.empty()) {
        size_t gap = size_t(std::min<int64_t>(first - m_nextSample, MovieFile::kSampleRate));
        silence.resize(gap * kChannels, 0);
        writeAudio(silence.data(), gap);
    }
    writeAudio(block.samples.data() + skip * kChannels, frames - skip);
}

void ConnectorRecording::writeAudio(const int32_t* samples, size_t frames)
{
    if (frames == 0 || !m_error.empty())
        return;
    if (!m_movie->writeAudio(samples, frames, m_nextSample)) {
        fail(m_movie->error());
        return;
    }
    m_nextSample += int64_t(frames);
    m_counts.audioFrames += frames;
}

bool ConnectorRecording::finish()
{
    if (m_movie && !m_movie->finish())
        fail(m_movie->error());
    m_rows.assign(m_rows.size(), m_zeros.data());
    m_kept[0].reset();
    m_kept[1].reset();
    return m_error.empty();
}

}  // namespace KernelHost
