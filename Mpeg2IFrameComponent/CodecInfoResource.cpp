// The components' codec information from their 'cdci' resource.
#include "CodecInfoResource.h"

#include <cstring>

namespace Mpeg2IFrameComponent {

OSErr copyCodecInfo(Component component, CodecInfo* info, int32_t addedCompressFlags)
{
    constexpr SInt16 kCodecInfoResource = 256;
    if (!info)
        return paramErr;
    Handle resource = nullptr;
    if (OSErr error = GetComponentResource(component, 'cdci', kCodecInfoResource, &resource))
        return error;
    OSErr result = resNotFound;  // a resource too short to be one
    if (GetHandleSize(resource) >= long(sizeof(CodecInfo))) {
        reinterpret_cast<CodecInfo*>(*resource)->compressFlags |= addedCompressFlags;
        memcpy(info, *resource, sizeof(CodecInfo));
        result = noErr;
    }
    DisposeHandle(resource);
    return result;
}

}  // namespace Mpeg2IFrameComponent
