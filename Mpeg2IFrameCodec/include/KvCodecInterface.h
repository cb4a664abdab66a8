// The codec library's factories and the codec interfaces they return.
#pragma once

#include "KvCodecTypes.h"
#include "KvSurface.h"

// The caller never deletes a codec: it calls release, which destroys the codec when the count reaches 0.
class IKvCodecInterface {
public:
    virtual KvResult createSurface(com_velnor_kdt_SDK::IKvSurface** out, com_velnor_kdt_SDK::EKvScanMode scanMode) = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

protected:
    ~IKvCodecInterface() = default;
};

class IKvCodecCompressionInterface : public IKvCodecInterface {
public:
    virtual KvResult compressFrame(com_velnor_kdt_SDK::IKvSurface* source, com_velnor_kdt_SDK::IKvSurface* destination) = 0;
    virtual KvResult setCompressionOption(com_velnor_kdt_SDK::SKvMpeg2CompressionOptions* options) = 0;
    virtual KvResult getCompressionOption(com_velnor_kdt_SDK::SKvMpeg2CompressionOptions* options) = 0;

protected:
    ~IKvCodecCompressionInterface() = default;
};

class IKvCodecDecompressionInterface : public IKvCodecInterface {
public:
    virtual KvResult decompressFrame(com_velnor_kdt_SDK::IKvSurface* source, com_velnor_kdt_SDK::IKvSurface* destination) = 0;

protected:
    ~IKvCodecDecompressionInterface() = default;
};

// Each returns a new codec with a reference count of 1, or null when memory runs out.
extern "C" KV_EXPORT IKvCodecCompressionInterface* createCompressionCodec();
extern "C" KV_EXPORT IKvCodecDecompressionInterface* createDecompressionCodec();
