// The reference-counted base and the surface interface through which a caller describes its buffers.
#pragma once

#include "KvCodecTypes.h"

#include <atomic>

namespace com_velnor_kdt_SDK {

// Gives buffers a shared lifetime through an atomic count, and lets a caller attach its own memory
// to a surface, lock one face of it and exchange extra records.
class KV_EXPORT IUnknown {
public:
    virtual int32_t AddRef();
    virtual int32_t Release();
    virtual ~IUnknown() = default;

protected:
    IUnknown() = default;
    // Starts at 1, so a new object already counts its creator's reference before any AddRef;
    // atomic, so threads can change it concurrently.
    std::atomic<int32_t> m_refCount{1};
};

class KV_EXPORT IKvSurface : public IUnknown {
public:
    virtual KvResult AssignUserBufferReference(SKvUserBufferSurfaceDescription* description) = 0;
    virtual KvResult GetLastError(int32_t* out) = 0;
    virtual KvResult GetSurfaceDescription(SKvSurfaceDescription* out) = 0;
    virtual uint64_t GetTimeStampInfo() = 0;
    virtual KvResult Lock(uint32_t faceIndex, uint32_t faceType, SKvLockSurfaceDescription* out) = 0;
    virtual KvResult Unlock(uint32_t faceIndex, uint32_t faceType) = 0;
    virtual KvResult GetIOExtraInfo(SKvIOExtraInfo* out) = 0;
    virtual KvResult SetIOExtraInfo(SKvIOExtraInfo* in) = 0;
    virtual KvResult ChangeUserBufferDataSize(uint32_t dataSize) = 0;
};

} // namespace com_velnor_kdt_SDK
