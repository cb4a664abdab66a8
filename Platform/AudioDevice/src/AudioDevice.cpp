// The audio-device interface over the audio engines' user clients: the registry names the devices, and a thread
// of the program keeps an open device's queue filled (output) or drained (input), paced by the engine.
#include <AudioDevice/AudioDevice.h>

#include <CoreFoundation/CoreFoundation.h>
#include <IOAudioEngineMethods.h>
#include <Machine/Clock.h>
#include <Machine/RealTimeScheduling.h>

#include <mach/mach.h>

#include <algorithm>

namespace AudioDevice {

namespace {

using namespace IOAudioEngineMethods;

// Frames moved per call, as the audio server moves them per period.
constexpr uint32_t kIoFrames = 512;
// Frames read at most per call: a reader kept from running takes what waited for it in a few calls, where one
// period's worth a call (each a call to the kernel) could leave it behind for good on a busy computer.
constexpr uint32_t kReadFrames = kQueueFrames;

std::atomic<uint64_t> g_nextReadHold{0};

std::string engineName(io_service_t engine)
{
    CFTypeRef value = IORegistryEntryCreateCFProperty(engine, CFSTR("IOAudioEngineDescription"), kCFAllocatorDefault, 0);
    std::string name;
    if (value && CFGetTypeID(value) == CFStringGetTypeID()) {
        auto string = static_cast<CFStringRef>(value);
        std::vector<char> buffer(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(string),
                                                                          kCFStringEncodingUTF8)) + 1, 0);
        if (CFStringGetCString(string, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8))
            name = buffer.data();
    }
    if (value)
        CFRelease(value);
    return name;
}

// Calls `visit` with each engine and its name until it returns true; that engine is then returned, retained.
io_service_t findEngine(const std::function<bool(const std::string&)>& visit)
{
    io_iterator_t iterator = IO_OBJECT_NULL;
    if (IOServiceGetMatchingServices(MACH_PORT_NULL, IOServiceMatching("IOAudioEngine"), &iterator) != KERN_SUCCESS)
        return IO_OBJECT_NULL;
    io_service_t found = IO_OBJECT_NULL;
    while (io_service_t engine = IOIteratorNext(iterator)) {
        const std::string name = engineName(engine);
        if (!name.empty() && visit(name)) {
            found = engine;
            break;
        }
        IOObjectRelease(engine);
    }
    IOObjectRelease(iterator);
    return found;
}

}  // namespace

std::vector<std::string> deviceNames()
{
    std::vector<std::string> names;
    findEngine([&](const std::string& name) {
        names.push_back(name);
        return false;
    });
    return names;
}

std::unique_ptr<Device> Device::open(const std::string& name, IOReturn* error)
{
    IOReturn result = kIOReturnNotFound;
    io_service_t engine = findEngine([&](const std::string& candidate) { return candidate == name; });
    io_connect_t connection = IO_OBJECT_NULL;
    if (engine) {
        result = IOServiceOpen(engine, mach_task_self(), 0, &connection);
        IOObjectRelease(engine);
    }
    uint64_t format[3] = {};
    uint32_t count = 3;
    if (result == kIOReturnSuccess)
        result = IOConnectCallScalarMethod(connection, kGetFormat, nullptr, 0, format, &count);
    if (error)
        *error = result;
    if (result != kIOReturnSuccess) {
        if (connection)
            IOServiceClose(connection);
        return nullptr;
    }
    return std::unique_ptr<Device>(
        new Device(connection, name, format[0] == 0, uint32_t(format[1]), uint32_t(format[2])));
}

Device::Device(io_connect_t connection, std::string name, bool output, uint32_t channels, uint32_t rate)
    : m_connection(connection), m_name(std::move(name)), m_output(output), m_channels(channels), m_rate(rate)
{
}

Device::~Device()
{
    stop();
    IOServiceClose(m_connection);
}

IOReturn Device::startOutput(Render render)
{
    if (!m_output || !render || m_thread.joinable())
        return kIOReturnBadArgument;
    // The queue is filled before the engine starts, so that playing begins with the first frames rendered; a
    // new run begins from an empty queue.
    call(kStop);
    std::vector<float> block(size_t(kIoFrames) * m_channels);
    uint64_t sampleTime = 0;
    uint32_t taken = kIoFrames;
    IOReturn result = kIOReturnSuccess;
    while (result == kIOReturnSuccess && taken == kIoFrames) {
        render(block.data(), kIoFrames, sampleTime);
        sampleTime += kIoFrames;
        result = writeFrames(block.data(), kIoFrames, &taken);
    }
    if (result == kIOReturnSuccess)
        result = call(kStart);
    if (result != kIOReturnSuccess) {
        call(kStop);  // drops what was queued
        return result;
    }
    block.erase(block.begin(), block.begin() + ptrdiff_t(taken) * m_channels);
    m_stopping = false;
    m_endResult = kIOReturnSuccess;
    Machine::Clock::ThreadTicket ticket;
    m_thread = std::thread([this, ticket = std::move(ticket), render = std::move(render),
                            pending = std::move(block), sampleTime]() mutable {
        Machine::Clock::ThreadScope machineThread(std::move(ticket));
        playLoop(std::move(render), std::move(pending), sampleTime);
    });
    return kIOReturnSuccess;
}

IOReturn Device::startInput(Receive receive)
{
    if (m_output || !receive || m_thread.joinable())
        return kIOReturnBadArgument;
    const IOReturn result = call(kStart);
    if (result != kIOReturnSuccess)
        return result;
    m_stopping = false;
    m_endResult = kIOReturnSuccess;
    Machine::Clock::ThreadTicket ticket;
    m_thread = std::thread([this, ticket = std::move(ticket), receive = std::move(receive)]() mutable {
        Machine::Clock::ThreadScope machineThread(std::move(ticket));
        recordLoop(std::move(receive));
    });
    return kIOReturnSuccess;
}

void Device::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    call(kStop);  // also ends the thread's waiting call
    m_thread.join();
}

IOReturn Device::call(uint32_t selector)
{
    return IOConnectCallScalarMethod(m_connection, selector, nullptr, 0, nullptr, nullptr);
}

IOReturn Device::writeFrames(const float* samples, uint32_t frames, uint32_t* taken)
{
    uint64_t count = 0;
    uint32_t outputs = 1;
    const IOReturn result = IOConnectCallMethod(m_connection, kWriteSamples, nullptr, 0, samples,
                                                size_t(frames) * m_channels * sizeof(float), &count, &outputs,
                                                nullptr, nullptr);
    *taken = result == kIOReturnSuccess ? uint32_t(std::min<uint64_t>(count, frames)) : 0;
    return result;
}

// The kernel gives the first frame's age: its clock is not this program's.
IOReturn Device::readFrames(float* samples, uint32_t* frames, uint64_t* sampleTime, uint64_t* hostTime)
{
    size_t bytes = size_t(*frames) * m_channels * sizeof(float);
    uint64_t scalars[2] = {};
    uint32_t outputs = 2;
    const IOReturn result =
        IOConnectCallMethod(m_connection, kReadSamples, nullptr, 0, nullptr, 0, scalars, &outputs, samples, &bytes);
    const uint64_t now = uint64_t(Machine::Clock::get().now());
    *frames = result == kIOReturnSuccess ? uint32_t(bytes / (m_channels * sizeof(float))) : 0;
    *sampleTime = scalars[0];
    *hostTime = now > scalars[1] ? now - scalars[1] : 0;
    return result;
}

// A thread of the machine while it runs: it renders the next frames before the engine can move on.
void Device::playLoop(Render render, std::vector<float> pending, uint64_t sampleTime)
{
    std::vector<float> block(size_t(kIoFrames) * m_channels);
    size_t offset = 0;
    Machine::followClockPriority(Machine::RealTimeScheduling::kTimeConstraintPriority);
    while (!m_stopping) {
        if (offset == pending.size()) {
            render(block.data(), kIoFrames, sampleTime);
            sampleTime += kIoFrames;
            pending.swap(block);
            offset = 0;
        }
        uint32_t taken = 0;
        const IOReturn result = writeFrames(pending.data() + offset, uint32_t((pending.size() - offset) / m_channels),
                                            &taken);
        if (result != kIOReturnSuccess && result != kIOReturnTimeout) {
            if (!m_stopping)
                m_endResult = result;
            return;
        }
        offset += size_t(taken) * m_channels;
    }
}

void holdNextReadForTesting(uint64_t nanoseconds)
{
    g_nextReadHold.store(nanoseconds);
}

void Device::recordLoop(Receive receive)
{
    std::vector<float> block(size_t(kReadFrames) * m_channels);
    Machine::followClockPriority(Machine::RealTimeScheduling::kTimeConstraintPriority);
    while (!m_stopping) {
        if (const uint64_t hold = g_nextReadHold.exchange(0))
            Machine::sleepFor(Machine::Time(hold));
        uint32_t frames = kReadFrames;
        uint64_t sampleTime = 0, hostTime = 0;
        const IOReturn result = readFrames(block.data(), &frames, &sampleTime, &hostTime);
        if (result == kIOReturnTimeout)
            continue;
        if (result != kIOReturnSuccess) {
            if (!m_stopping)
                m_endResult = result;
            return;
        }
        receive(block.data(), frames, sampleTime, hostTime);
    }
}

}  // namespace AudioDevice
