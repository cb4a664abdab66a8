// The components' codec information: the first 72 bytes of their 'cdci' resource 256.
#pragma once

#include <QuickTime/ImageCodec.h>

namespace Mpeg2IFrameComponent {

// Fills `info` (paramErr when null) with the resource, `compressFlags` bits added; a resource error leaves it as it was.
OSErr copyCodecInfo(Component component, CodecInfo* info, int32_t addedCompressFlags);

}  // namespace Mpeg2IFrameComponent
