// What the kernel host daemon costs: a user-client call round trip through it next to a bare Unix-socket round
// trip of the same size, and a 1920x1080 frame read from another process through the remote task-memory seam
// next to a plain copy of the same bytes.
#include "RemoteTaskMemory.h"

#include <IOKit/IOKitLib.h>
#include <IOKitLib/Remote.h>
#include <IOKitWire/MessageSocket.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// 1920 x 1080 at 2 bytes per pixel (8-bit 4:2:2).
constexpr size_t kFrameBytes = 1920 * 1080 * 2;
// What a scalar call with one scalar in and one out puts on the socket each way (header and payload).
constexpr size_t kCallRequestBytes = 16 + 8 + 4 + 8 + 8 + 8 + 8 + 8 + 4 + 8 + 8 + 8;
// This adds up to 52 bytes, against 96 for the request.
constexpr size_t kCallReplyBytes = 16 + 4 + 8 + 8 + 8 + 8;

// A stream socket may deliver a message in pieces, so it reads on until size bytes are there. The
// end of the stream or an error gives false, even after part of the data.
bool readAll(int fd, void* buffer, size_t size)
{
    for (size_t done = 0; done < size;) {
        ssize_t got = read(fd, static_cast<char*>(buffer) + done, size - done);
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// The daemon, started once for the program and ended at its exit.
class Daemon {
public:
    Daemon()
    {
        // The process number keeps two runs at the same time from sharing a socket.
        std::string path = "/tmp/hl40-remote-bench-" + std::to_string(getpid()) + ".socket";
        // Set before the fork, so the daemon inherits the same path.
        setenv(IOKitLib::Remote::kSocketVariable, path.c_str(), 1);
        m_pid = fork();
        if (m_pid == 0) {
            execl(KERNELHOSTD_PATH, "kernelhostd", nullptr);
            // Reached only if the exec failed; _exit leaves without running the exit handlers
            // copied from the parent.
            _exit(127);
        }
        // Polls for the socket file for at least 10 seconds (2000 times 5 ms) and then goes on
        // regardless. Without a daemon the benchmark finds no service and reports that.
        for (int i = 0; i < 2000 && access(path.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Daemon()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid;
};

void RemoteCallRoundTrip(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; the
    // static starts the daemon on the first call only.
    static Daemon daemon;
    io_iterator_t services = IO_OBJECT_NULL;
    IOServiceGetMatchingServices(kIOMasterPortDefault,
                                 IOServiceMatching("com_velnor_kdt_HL40HardwareInformationDevice"), &services);
    io_service_t service = IOIteratorNext(services);
    io_connect_t connect = IO_OBJECT_NULL;
    if (!service || IOServiceOpen(service, mach_task_self(), 0, &connect) != kIOReturnSuccess) {
        state.SkipWithError("no hardware-information service through the daemon");
        return;
    }
    for (auto _ : state) {
        uint64_t genlock = 0;
        // The count goes in as the room available and comes back as the number written, so it is
        // set afresh for each call.
        uint32_t outputs = 1;
        benchmark::DoNotOptimize(IOConnectCallScalarMethod(connect, 1, nullptr, 0, &genlock, &outputs));
    }
    IOServiceClose(connect);
    IOObjectRelease(connect);
    IOObjectRelease(service);
    IOObjectRelease(services);
}
// Wall-clock time is used because much of the work happens in the other process, which this
// thread's CPU time would miss.
BENCHMARK(RemoteCallRoundTrip)->UseRealTime();

void BareSocketRoundTrip(benchmark::State& state)
{
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    pid_t echo = fork();
    if (echo == 0) {
        // If the child kept its copy of this end, the socket would never close fully and its read
        // loop would not see the end of the stream.
        close(ends[0]);
        std::vector<char> request(kCallRequestBytes);
        std::vector<char> reply(kCallReplyBytes);
        while (readAll(ends[1], request.data(), request.size()))
            if (write(ends[1], reply.data(), reply.size()) != ssize_t(reply.size()))
                break;
        _exit(0);
    }
    close(ends[1]);
    std::vector<char> request(kCallRequestBytes);
    std::vector<char> reply(kCallReplyBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(ends[0], request.data(), request.size()));
        readAll(ends[0], reply.data(), reply.size());
    }
    // Closing comes before the wait: the end of the stream is what makes the child leave its loop.
    close(ends[0]);
    waitpid(echo, nullptr, 0);
}
BENCHMARK(BareSocketRoundTrip)->UseRealTime();

void RemoteFrameRead(benchmark::State& state)
{
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    pid_t program = fork();
    if (program == 0) {
        // A program with a frame in its memory, which it offers as a connected program does.
        close(ends[0]);
        std::vector<uint8_t> frame(kFrameBytes, 0x5A);
        IOKitLib::Wire::MessageSocket socket(ends[1]);
        // Opened in the child, so the descriptor stands for the child's memory, where the file
        // offset is the virtual address. That is why the frame's address is sent along with it.
        int memory = open("/proc/self/mem", O_RDWR | O_CLOEXEC);
        uint64_t address = reinterpret_cast<uintptr_t>(frame.data());
        std::vector<uint8_t> payload(sizeof(address));
        std::memcpy(payload.data(), &address, sizeof(address));
        socket.send(IOKitLib::Wire::Type::MemoryFile, 0, payload, memory);
        char byte;
        // Blocks until the parent shuts the socket down, which keeps the process and its frame
        // alive while they are read.
        while (read(ends[1], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ends[1]);
    auto socket = std::make_shared<IOKitLib::Wire::MessageSocket>(ends[0]);
    IOKitLib::Wire::Message offer;
    socket->receive(offer, IOKitLib::Wire::Type::MemoryFile, IOKitLib::Wire::Type::MemoryFile);
    uint64_t address = 0;
    std::memcpy(&address, offer.payload.data(), sizeof(address));
    KernelHostTransport::RemoteTaskMemory memory(socket, program);
    // There is no return here: after the skip the loop makes no pass, and the child still has to
    // be ended below.
    if (!memory.adoptMemoryFile(std::move(offer.file))) {
        state.SkipWithError("the program's memory file was refused");
    }
    std::vector<uint8_t> destination(kFrameBytes);
    for (auto _ : state) {
        if (!memory.read(address, destination.data(), destination.size()))
            state.SkipWithError("read failed");
        // Makes the compiler treat the copied bytes as used, so the work is not optimised away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFrameBytes));
    // Must precede the wait, since the child exits only when its read sees the end of the stream.
    socket->shutdown();
    waitpid(program, nullptr, 0);
}
BENCHMARK(RemoteFrameRead)->UseRealTime();

void FrameMemcpy(benchmark::State& state)
{
    // Both vectors are written as they are built, so the page faults of first use stay outside the
    // timed loop.
    std::vector<uint8_t> source(kFrameBytes, 0x5A);
    std::vector<uint8_t> destination(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    // Each pass counts 4,147,200 bytes, the same as in RemoteFrameRead, so the two rates can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations() * kFrameBytes));
}
BENCHMARK(FrameMemcpy)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
