// A codec of the library and its two surfaces, as the tool's commands hold them while they run frame after frame.
#pragma once

#include "KvCodecInterface.h"
#include "ToolValues.h"

#include <cstddef>

namespace mpeg2i {

// A buffer of the tool's own as a surface of `size` (at most 4 GB of it is described).
com_velnor_kdt_SDK::SKvUserBufferSurfaceDescription Describe(FrameSize size, uint32_t pitch, uint32_t format,
                                                             size_t bytes, const void* buffer, bool progressive);

// Releases a codec (of compression or decompression) when its owner goes.
struct CodecDeleter {
    void operator()(IKvCodecInterface* codec) const { codec->release(); }
};

// A codec's source and destination surfaces, in QuickTime scan order, released with this object.
class CodecSurfaces {
public:
    explicit CodecSurfaces(IKvCodecInterface& codec);
    ~CodecSurfaces();
    CodecSurfaces(const CodecSurfaces&) = delete;
    CodecSurfaces& operator=(const CodecSurfaces&) = delete;

    // Points the source at `in` and the destination at `out`: the first failure's result.
    KvResult Assign(com_velnor_kdt_SDK::SKvUserBufferSurfaceDescription* in,
                    com_velnor_kdt_SDK::SKvUserBufferSurfaceDescription* out);
    com_velnor_kdt_SDK::IKvSurface* source() const { return m_source; }
    com_velnor_kdt_SDK::IKvSurface* destination() const { return m_destination; }

private:
    com_velnor_kdt_SDK::IKvSurface* m_source = nullptr;
    com_velnor_kdt_SDK::IKvSurface* m_destination = nullptr;
};

} // namespace mpeg2i
