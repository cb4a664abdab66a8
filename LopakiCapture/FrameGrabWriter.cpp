// Frame grabs written as image files by their own thread, from copies of the frames they were taken from.
#include "FrameGrabWriter.h"

#include <AppKit/AppKit.h>
#include <QuartzCore/CIImage.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Turns grab requests into image files on a separate thread. A request waits in one queue until a
// frame arrives; a converted copy of that frame then joins the request's path and format in a
// second queue, which the thread empties one grab at a time. One mutex guards both queues and the
// two flags, and is not held during conversion or file writing. The thread member is declared
// last, so the members it uses exist before it starts.
FrameGrabWriter::FrameGrabWriter(Failed failed)
    : m_failed(std::move(failed)), m_threadFrameGrab([this] { writeFrameGrabToHardDriveThread(); })
{
}

// The thread finishes the file it is on, then sees the flag and leaves; grabs still queued are not
// written.
FrameGrabWriter::~FrameGrabWriter()
{
    {
        std::lock_guard<std::mutex> guard(m_mutexFrameGrab);
        // Set under the lock, so the thread cannot test the flag, miss the notify and then wait
        // forever.
        m_bFinishedThread = true;
    }
    m_condFrameGrab.notify_all();
    m_threadFrameGrab.join();
}

void FrameGrabWriter::grabFrame(const std::string& path, int32_t format)
{
    // No notify is needed: the thread waits for grabs that have pixels, not for requests.
    std::lock_guard<std::mutex> guard(m_mutexFrameGrab);
    m_requests.emplace_back(path, format);
}

int FrameGrabWriter::getNumberOfFramesToGrab()
{
    std::lock_guard<std::mutex> guard(m_mutexFrameGrab);
    return int(m_requests.size());
}

std::vector<uint8_t> FrameGrabWriter::packed2vuy(
    const uint8_t* frame, int width, int height, size_t rowBytes, OSType format)
{
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 2);
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = frame + size_t(row) * rowBytes;
        uint8_t* line = out.data() + size_t(row) * size_t(width) * 2;
        // Other formats are taken as already two bytes per pixel, so only the padding at the row's
        // end is dropped.
        if (format != 'v210') {
            memcpy(line, in, size_t(width) * 2);
            continue;
        }
        // v210: each 16 bytes hold six pixels as twelve 10-bit values, Cb Y Cr Y ... in stream order.
        for (int group = 0; group * 6 < width; ++group) {
            uint16_t values[12];
            for (int word = 0; word < 4; ++word) {
                // Each word carries three values, lowest bits first. All four words of a group are
                // read even when the width ends inside it, so a row must hold whole 16-byte
                // groups.
                uint32_t v;
                memcpy(&v, in + group * 16 + word * 4, 4);
                for (int k = 0; k < 3; ++k)
                    values[word * 3 + k] = uint16_t((v >> (10 * k)) & 0x3FF);
            }
            // Dropping the low two bits turns 940 into 235. The second bound cuts the last group
            // short: at width 1280, group 213 starts at pixel 1278 and stores 4 of its 12 values.
            for (int k = 0; k < 12 && group * 12 + k < width * 2; ++k)
                line[group * 12 + k] = uint8_t(values[k] >> 2);
        }
    }
    return out;
}

void FrameGrabWriter::saveImage(const uint8_t* frame, int width, int height, size_t rowBytes, OSType format)
{
    FrameGrab grab;
    {
        std::lock_guard<std::mutex> guard(m_mutexFrameGrab);
        if (m_requests.empty())
            return;
        grab.path = m_requests.front().first;
        grab.format = m_requests.front().second;
        // Popped before the slow conversion, so another frame arriving meanwhile serves the next
        // request and not this one again.
        m_requests.pop_front();
    }
    grab.pixels = packed2vuy(frame, width, height, rowBytes, format);
    grab.width = width;
    grab.height = height;
    {
        std::lock_guard<std::mutex> guard(m_mutexFrameGrab);
        m_frameGrabQueue.push_back(std::move(grab));
    }
    m_condFrameGrab.notify_one();
}

bool FrameGrabWriter::isIdle()
{
    std::lock_guard<std::mutex> guard(m_mutexFrameGrab);
    // The flag covers a grab that has left the queue but is not finished. Requests still waiting
    // for a frame do not count.
    return m_frameGrabQueue.empty() && !m_writing;
}

bool FrameGrabWriter::writeImage(const FrameGrab& grab)
{
    if (grab.path.empty())
        return false;
    NSAutoreleasePool pool;
    NSData* pixels = NSData::dataWithBytes(grab.pixels.data(), grab.pixels.size());
    CIImage* image = CIImage::imageWithBitmapData(
        pixels, size_t(grab.width) * 2, CGSize{CGFloat(grab.width), CGFloat(grab.height)}, kCIFormat2vuy);
    NSBitmapImageRep* bitmap = image ? NSBitmapImageRepWithCIImage(image) : nullptr;
    if (!bitmap)
        return false;
    NSMutableDictionary* properties = NSMutableDictionary::dictionary();
    properties->setObject(NSNumber::numberWithFloat(0.8f), NSImageCompressionFactor);
    static const NSBitmapImageFileType kTypes[] = {NSTIFFFileType, NSBMPFileType, NSGIFFileType, NSJPEGFileType,
        NSPNGFileType};
    NSBitmapImageFileType type = grab.format >= 0 && grab.format <= 4 ? kTypes[grab.format] : NSJPEGFileType;
    NSData* file = bitmap->representationUsingType(type, properties);
    // The true asks for an atomic write: the data goes to a temporary file that is then renamed,
    // so a failure leaves no half-written image at the path.
    return file && file->writeToFile(NSString::string(grab.path), true);
}

const char* FrameGrabWriter::failureCause(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return "FrameGrabNoPath";
    // The max keeps the slash of a file in the root: "/a.png" checks "/", while "/x/a.png" checks
    // "/x".
    const std::string folder = path.substr(0, std::max<size_t>(1, path.rfind('/')));
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return "FrameGrabFolderMissing";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "FrameGrabFolderReadOnly";
    return "FrameGrabNotWritten";
}

void FrameGrabWriter::writeFrameGrabToHardDriveThread()
{
    std::unique_lock<std::mutex> guard(m_mutexFrameGrab);
    while (!m_bFinishedThread) {
        if (m_frameGrabQueue.empty()) {
            m_condFrameGrab.wait(guard);
            continue;
        }
        FrameGrab grab = std::move(m_frameGrabQueue.front());
        m_frameGrabQueue.pop_front();
        // Set in the same locked stretch as the pop, so isIdle cannot report true between the two.
        m_writing = true;
        guard.unlock();
        // Runs unlocked, as does the failure callback, so frames and requests are accepted during
        // a slow write and the callback may call this object's locking methods.
        bool written = writeImage(grab);
        if (!written && m_failed)
            m_failed(grab.path, failureCause(grab.path));
        guard.lock();
        m_writing = false;
    }
}
