// The user-space audio-device interface: a program lists the system's audio devices, opens one by its name and
// plays or records through it. Each engine of an audio driver is a device, named by its description; samples are
// interleaved 32-bit floats of the device's channels.
#pragma once

#include <IOKit/IOKitLib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace AudioDevice {

// The names of the audio devices, in the registry's order.
std::vector<std::string> deviceNames();

// Test seam: the next read of whichever input device reads next starts this much machine time late, as when a
// program's reading thread is kept from running on a busy computer.
void holdNextReadForTesting(uint64_t nanoseconds);

class Device {
public:
    // Sample time: frames since the start of playing or recording. Host time: when the device heard the first of
    // the frames received, on the machine clock (nanoseconds).
    using Render = std::function<void(float* samples, uint32_t frames, uint64_t sampleTime)>;
    using Receive =
        std::function<void(const float* samples, uint32_t frames, uint64_t sampleTime, uint64_t hostTime)>;

    // The device of that name, or null with the reason in `error` (kIOReturnNotFound: no such device).
    static std::unique_ptr<Device> open(const std::string& name, IOReturn* error = nullptr);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& name() const { return m_name; }
    bool isOutput() const { return m_output; }
    uint32_t channels() const { return m_channels; }
    uint32_t sampleRate() const { return m_rate; }

    // Output: `render` fills the frames ahead of the device (their first ones before the device starts, so that
    // playing begins with them); the device's refusal (another holds it) comes back as is.
    IOReturn startOutput(Render render);
    // Input: `receive` gets the frames the device recorded, in order, from its first kept block.
    IOReturn startInput(Receive receive);
    // Ends playing or recording: frames not yet played are dropped. Also done when the device is closed.
    void stop();
    // Why playing or recording ended on its own (kIOReturnNoDevice: the device went away); success meanwhile.
    IOReturn endResult() const { return m_endResult.load(); }

private:
    Device(io_connect_t connection, std::string name, bool output, uint32_t channels, uint32_t rate);
    IOReturn call(uint32_t selector);
    IOReturn writeFrames(const float* samples, uint32_t frames, uint32_t* taken);
    IOReturn readFrames(float* samples, uint32_t* frames, uint64_t* sampleTime, uint64_t* hostTime);
    void playLoop(Render render, std::vector<float> pending, uint64_t sampleTime);
    void recordLoop(Receive receive);

    io_connect_t m_connection;
    std::string m_name;
    bool m_output;
    uint32_t m_channels;
    uint32_t m_rate;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<IOReturn> m_endResult{kIOReturnSuccess};
};

}  // namespace AudioDevice
