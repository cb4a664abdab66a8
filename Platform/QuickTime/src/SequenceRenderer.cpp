// A video track decoded sample by sample through a decompression sequence.
#include "SequenceRenderer.h"

#include "VideoRenderer.h"

#include <algorithm>
#include <cstring>

namespace QuickTimeLayer {

namespace {

// Draws the sample on show at a given media time by feeding its bytes to a decompression sequence
// and copying the result into the caller's pixel buffer. open checks the stream and builds the
// renderer; render then picks the sample, prepare begins the sequence on first use, and readSample
// seeks and reads the packet. The world and the sequence last until destruction, so the first
// buffer settles the pixel format and size for later ones. The media record is held by reference
// and must outlive the renderer.
constexpr OSType kLayerManufacturer = 'hl40';

}  // namespace

Component SequenceRenderer::outsideDecompressor(OSType codecType)
{
    // Zero in the manufacturer and flag fields matches any component, so the search is by type and
    // codec alone.
    ComponentDescription looking{'imdc', codecType, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        // A component whose description cannot be read is passed over, like the layer's own; the
        // first one left in search order wins.
        ComponentDescription description{};
        if (GetComponentInfo(c, &description, nullptr, nullptr, nullptr) == noErr
            && description.componentManufacturer != kLayerManufacturer)
            return c;
    }
    return nullptr;
}

std::unique_ptr<SequenceRenderer> SequenceRenderer::open(const std::string& path, const MediaRecord& media, OSErr* error)
{
    FormatPointer format = openFormat(path, false);
    // The negative index is ruled out before the cast to unsigned. Samples and descriptions must
    // not be empty, because render falls back to sample 0 and prepare takes the first description.
    if (!format || media.streamIndex < 0 || static_cast<unsigned>(media.streamIndex) >= format->nb_streams
        || media.samples.empty() || media.descriptions.empty()) {
        *error = codecErr;
        return nullptr;
    }
    // Discarding the other streams keeps their packets from using up the limited tries in
    // readSample.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == media.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    auto renderer = std::unique_ptr<SequenceRenderer>(new SequenceRenderer(std::move(format), media));
    *error = renderer->m_packet ? noErr : memFullErr;
    return *error ? nullptr : std::move(renderer);
}

SequenceRenderer::SequenceRenderer(FormatPointer format, const MediaRecord& media)
    : m_format(std::move(format)), m_media(media), m_packet(av_packet_alloc())
{
}

SequenceRenderer::~SequenceRenderer()
{
    // The sequence draws into the world, so it has to end before the world goes.
    if (m_sequence)
        CDSequenceEnd(m_sequence);
    DisposeGWorld(m_world);
}

// The sample's bytes: the packet of the stream whose decode time is the sample's.
OSErr SequenceRenderer::readSample(size_t sample)
{
    int64_t time = m_media.samples[sample].streamTime;
    // A backward seek lands at or before the wanted time, so the sample is reached by reading
    // forward.
    if (av_seek_frame(m_format.get(), m_media.streamIndex, time, AVSEEK_FLAG_BACKWARD) < 0)
        return codecErr;
    // At most 64 packets are read after the seek; a sample further on gives codecErr.
    for (int tries = 0; tries < 64; ++tries) {
        av_packet_unref(m_packet.get());
        if (av_read_frame(m_format.get(), m_packet.get()) < 0)
            return codecErr;
        int64_t packetTime = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : m_packet->pts;
        if (m_packet->stream_index == m_media.streamIndex && packetTime == time)
            return noErr;
    }
    return codecErr;
}

// One sequence into a world of the buffer's format and size, begun for the first buffer.
OSErr SequenceRenderer::prepare(CVPixelBufferRef buffer)
{
    if (m_sequence)
        return noErr;
    Rect bounds{0, 0, static_cast<int16_t>(CVPixelBufferGetHeight(buffer)), static_cast<int16_t>(CVPixelBufferGetWidth(buffer))};
    if (OSErr error = QTNewGWorld(&m_world, CVPixelBufferGetPixelFormatType(buffer), &bounds, nullptr, nullptr, 0))
        return error;
    auto desc = reinterpret_cast<ImageDescriptionHandle>(m_media.descriptions.front().get());
    return DecompressSequenceBeginS(&m_sequence, desc, nullptr, 0, m_world, nullptr, nullptr, nullptr, 0, nullptr, 0,
        codecNormalQuality, outsideDecompressor((**desc).cType));
}

OSErr SequenceRenderer::render(int64_t mediaTime, CVPixelBufferRef buffer)
{
    const auto& samples = m_media.samples;
    // Needs samples in ascending display time. With times 0, 100 and 200, a media time of 150
    // finds index 2 and steps back to sample 1; a time before the first sample shows sample 0.
    auto it = std::upper_bound(samples.begin(), samples.end(), mediaTime,
        [](int64_t time, const Sample& sample) { return time < sample.displayTime; });
    size_t sample = it == samples.begin() ? 0 : static_cast<size_t>(it - samples.begin()) - 1;
    if (OSErr error = prepare(buffer))
        return error;
    if (OSErr error = readSample(sample))
        return error;
    if (OSErr error = DecompressSequenceFrameS(m_sequence, reinterpret_cast<Ptr>(m_packet->data), m_packet->size, 0,
            nullptr, nullptr))
        return error;
    PixMapHandle pixMap = GetGWorldPixMap(m_world);
    size_t worldRow = static_cast<size_t>(QTGetPixMapHandleRowBytes(pixMap));
    size_t bufferRow = CVPixelBufferGetBytesPerRow(buffer);
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* out = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    // The two row lengths may differ through padding, so each row starts at its own stride and
    // only the shorter length is copied.
    for (size_t row = 0; row < CVPixelBufferGetHeight(buffer); ++row)
        memcpy(out + row * bufferRow, GetPixBaseAddr(pixMap) + row * worldRow, std::min(worldRow, bufferRow));
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return noErr;
}

}  // namespace QuickTimeLayer
