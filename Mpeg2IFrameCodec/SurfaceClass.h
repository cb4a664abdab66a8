// The codec's handle on one caller-owned buffer: its description, a lock for the length of a frame, extra words.
#pragma once

#include "KvSurface.h"

#include <condition_variable>
#include <mutex>

namespace com_velnor_kdt_SDK {

class SurfaceClass : public IKvSurface {
public:
    explicit SurfaceClass(EKvScanMode scanMode);
    ~SurfaceClass() override = default;

    KvResult AssignUserBufferReference(SKvUserBufferSurfaceDescription* description) override;
    KvResult GetLastError(int32_t* out) override;
    KvResult GetSurfaceDescription(SKvSurfaceDescription* out) override;
    uint64_t GetTimeStampInfo() override;
    KvResult Lock(uint32_t faceIndex, uint32_t faceType, SKvLockSurfaceDescription* out) override;
    KvResult Unlock(uint32_t faceIndex, uint32_t faceType) override;
    KvResult GetIOExtraInfo(SKvIOExtraInfo* out) override;
    KvResult SetIOExtraInfo(SKvIOExtraInfo* in) override;
    KvResult ChangeUserBufferDataSize(uint32_t dataSize) override;

    // Writes the formatted text to standard error, then a newline to standard output.
    static void _LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    static KvResult Validate(const SKvUserBufferSurfaceDescription* description);
    uint8_t TopLine() const;

    SKvSurfaceDescription m_description{};
    void* m_buffer = nullptr;
    uint64_t m_timeStamp = 0;
    EKvScanMode m_scanMode;
    int32_t m_lastError = 0;
    // A codec locks a surface on the caller's thread and its scheduler unlocks it, so the lock is a flag
    // guarded by a mutex rather than a mutex held across threads.
    std::mutex m_lockMutex;
    std::condition_variable m_lockReleased;
    bool m_locked = false;
    SKvIOExtraInfo m_extraInfo{};
};

} // namespace com_velnor_kdt_SDK
