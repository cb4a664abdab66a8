// The surfaces a command codes through.
#include "CodecSurfaces.h"

#include <algorithm>
#include <cstdint>

namespace mpeg2i {

using namespace com_velnor_kdt_SDK;

// Describes plain buffers as codec surfaces and holds a codec's two surfaces while a command runs.
// Describe fills a description that points at the caller's buffer without owning it, and Assign
// hands one to each surface before a frame is coded.
SKvUserBufferSurfaceDescription Describe(FrameSize size, uint32_t pitch, uint32_t format, size_t bytes,
                                         const void* buffer, bool progressive)
{
    SKvUserBufferSurfaceDescription d{};
    d.size = sizeof(d);
    d.width = size.width;
    d.height = size.height;
    d.memoryLocation = kKvMemoryLocationHost;
    d.pitch = pitch;
    d.bitDepth = 8;
    // The field has 32 bits, so a larger buffer is described as UINT32_MAX bytes instead of
    // wrapping to a small size.
    d.bufferSize = static_cast<uint32_t>(std::min<size_t>(bytes, UINT32_MAX));
    d.buffer = const_cast<void*>(buffer);
    d.surfaceFormat = format;
    d.surfaceKind = kKvSurfaceKindDefault;
    d.polarity = progressive ? kKvPolarityProgressiveFrame : kKvPolarityInterlacedFrame;
    d.faceCount = kKvFaceCountDefault;
    d.colorimetry = size.width > 720 ? 2 : 1;
    return d;
}

CodecSurfaces::CodecSurfaces(IKvCodecInterface& codec)
{
    codec.createSurface(&m_source, kKvScanModeQuickTime);
    codec.createSurface(&m_destination, kKvScanModeQuickTime);
}

CodecSurfaces::~CodecSurfaces()
{
    // A pointer still null was never given a surface and is skipped.
    for (IKvSurface* surface : {m_source, m_destination})
        if (surface)
            surface->Release();
}

KvResult CodecSurfaces::Assign(SKvUserBufferSurfaceDescription* in, SKvUserBufferSurfaceDescription* out)
{
    KvResult result = m_source->AssignUserBufferReference(in);
    // When the source is refused, the destination keeps its earlier buffer.
    if (result == KV_NOERROR)
        result = m_destination->AssignUserBufferReference(out);
    return result;
}

} // namespace mpeg2i
