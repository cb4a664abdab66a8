// Fields to pictures and audio blocks to samples for one connector's movie.
#include "ConnectorRecording.h"

#include <Machine/Log.h>

#include <algorithm>
#include <cstring>

namespace KernelHost {

namespace {

constexpr uint32_t kChannels = MovieFile::kAudioChannels;

int64_t periodsBetween(Machine::Time from, Machine::Time to, uint64_t numerator, uint64_t denominator)
{
    // Rounded to the nearest period, so that the board clock's whole-nanosecond ticks never shift a picture.
    __int128 scaled = __int128(to - from) * numerator;
    __int128 unit = __int128(Machine::kNanosPerSecond) * denominator;
    return int64_t((scaled + unit / 2) / unit);
}

}  // namespace

ConnectorRecording::ConnectorRecording(std::string name, std::string path)
    : m_name(std::move(name)), m_path(std::move(path))
{
}

void ConnectorRecording::fail(const std::string& error)
{
    if (m_error.empty()) {
        m_error = error;
        Machine::Log::write("output recorder: " + m_name + ": " + error + ": recording ends");
    }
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
        fail(error);
        return false;
    }
    m_colours.resize(size_t(m_format.width));
    return true;
}

void ConnectorRecording::countLateness(const Emulator::OutputFrame& field)
{
    if (m_started && field.vsync > m_lastVsync + 1)
        m_counts.lateFields += field.vsync - m_lastVsync - 1;
    m_lastVsync = field.vsync;
    if (!field.picture) {
        m_counts.lateFields += m_started ? 1 : 0;
        return;
    }
    // A command plays one frame: both fields of one stored frame, or one vertical sync of consecutive lines.
    uint32_t syncsPerCommand = m_format.interlaced && field.lineMode != 2 ? 2 : 1;
    m_counts.lateFields += m_started && field.repeats >= syncsPerCommand ? 1 : 0;
    m_started = true;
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

// The field's lines in the movie's packing into the picture's rows firstRow, firstRow + rowStep, ...
void ConnectorRecording::putLines(const Emulator::OutputFrame& field, int firstRow, int rowStep)
{
    const bool asIs = field.picture && !field.bytes.empty() && field.format == m_format.packing &&
                      !(field.forceY || field.forceCb || field.forceCr);
    const size_t inBytes = Emulator::bytesPerLine(field.width, field.format);
    const size_t outBytes = Emulator::bytesPerLine(m_format.width, m_format.packing);
    uint8_t* picture = m_movie->picture();
    if (!picture) {
        fail("out of memory");
        return;
    }
    for (int line = 0; line < field.lines; ++line) {
        int row = firstRow + line * rowStep;
        if (row >= m_format.height)
            break;
        uint8_t* out = picture + size_t(row) * m_movie->rowBytes();
        if (asIs) {
            memcpy(out, &field.bytes[size_t(line) * inBytes], std::min(inBytes, outBytes));
            continue;
        }
        lineColours(field, line, inBytes);
        Emulator::packLine(m_colours.data(), m_format.width, m_format.packing, out);
    }
}

void ConnectorRecording::addField(const Emulator::OutputFrame& field)
{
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
    countLateness(field);
    bool secondInTime = m_format.interlaced && field.vsync % 2 == 1;
    if (!secondInTime) {
        m_frameStart = field.time;
        m_haveFirstField = true;
    }
    // A field's rows: the upper field takes rows 0, 2, ... of the frame.
    int fieldRow = field.field >= 0 ? field.field : (secondInTime == m_format.upperFieldFirst ? 1 : 0);
    putLines(field, m_format.interlaced ? fieldRow : 0, m_format.interlaced ? 2 : 1);
    if (m_format.interlaced && !secondInTime)
        return;
    if (!m_haveFirstField)
        return;
    m_haveFirstField = false;
    int64_t frame = periodsBetween(m_start, m_frameStart, m_format.rateNumerator, m_format.rateDenominator);
    if (!m_movie->writePicture(frame))
        fail(m_movie->error());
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
    return m_error.empty();
}

}  // namespace KernelHost
