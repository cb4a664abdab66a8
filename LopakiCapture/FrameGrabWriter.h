// Frame grabs: each request keeps its own path, format and copy of the frame's pixels until a thread of its own
// has written the image file.
#pragma once

#include <QuickTime/QuickTime.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FrameGrab {
    std::vector<uint8_t> pixels;  // packed '2vuy' rows, width x 2 bytes each
    int width = 0, height = 0;
    std::string path;
    int32_t format = 0;  // 0 TIFF, 1 BMP, 2 GIF, 3 JPEG, 4 PNG
};

class FrameGrabWriter {
public:
    // `failed` runs on the writing thread for a grab whose file could not be written, with its path and the alert
    // key of the cause.
    using Failed = std::function<void(const std::string& path, const char* causeKey)>;
    explicit FrameGrabWriter(Failed failed);
    ~FrameGrabWriter();

    // A request waits for the next frame; each frame serves the oldest waiting request.
    void grabFrame(const std::string& path, int32_t format);
    int getNumberOfFramesToGrab();
    // Copies the frame ('2vuy' or 'v210' rows of rowBytes) for the oldest request and queues it for writing.
    void saveImage(const uint8_t* frame, int width, int height, size_t rowBytes, OSType format);
    // Tests: true once every queued grab has been written or refused.
    bool isIdle();

    static bool writeImage(const FrameGrab& grab);
    // Why a grab's file could not be written at `path`: the alert key of the cause.
    static const char* failureCause(const std::string& path);
    // The frame's picture as packed '2vuy' (10-bit 'v210' reduced to 8 bits).
    static std::vector<uint8_t> packed2vuy(const uint8_t* frame, int width, int height, size_t rowBytes, OSType format);

private:
    void writeFrameGrabToHardDriveThread();

    std::mutex m_mutexFrameGrab;
    std::condition_variable m_condFrameGrab;
    std::deque<std::pair<std::string, int32_t>> m_requests;
    std::deque<FrameGrab> m_frameGrabQueue;
    bool m_writing = false;
    bool m_bFinishedThread = false;
    Failed m_failed;
    std::thread m_threadFrameGrab;
};
