// The video output driver on the board's own nub and output controller, called from user space as a player calls
// it: pictures that carry their frame number go in, and the test reads which one left each output of the box at
// which vertical sync; the driver's interest messages are counted on a notification port.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <IOKit/IOKitLib.h>
#include <mach/mach.h>

#include <Emulator/Signals.h>
#include <Hl40Testing/MachineTest.h>

#include "VideoOutputTypes.h"

namespace BoardOutputTest {

using namespace com_velnor_kdt_DriverHelpers;

// A picture of the test's memory in a buffer mode's packing, frame `number` drawn into it.
struct HostPicture {
    HostPicture(uint32_t number, uint16_t width, uint16_t height, uint32_t format);
    VideoBuffer record;
    std::vector<uint8_t> bytes;
};

class BoardOutputTest : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override;
    void TearDown() override;

    // A task of this program with `uid`, let go at the end of the test.
    task_port_t task(uid_t uid);
    io_connect_t open(task_port_t task = mach_task_self());
    // Closes the connection and waits until the driver is done with it.
    void close(io_connect_t connect);
    // Sets the buffer mode of this standard and format found in the driver's listing; the board's outputs follow
    // it, and the board clock is loaded again shortly after.
    IOReturn setMode(io_connect_t connect, VideoStandardEnum standard, VideoFormatEnum format = kVideoFormatYUV8BitB);
    IOReturn call(io_connect_t connect, uint32_t selector, std::vector<uint64_t> in = {}, uint64_t* out = nullptr);
    // Selector 9 with a picture made and kept by the fixture; the starving flag goes to `starving` when given.
    IOReturn addFrame(io_connect_t connect, uint32_t number, uint16_t width, uint16_t height,
                      VideoFormatEnum format = kVideoFormatYUV8BitB, uint64_t* starving = nullptr);
    uint64_t scalarOf(io_connect_t connect, uint32_t selector);

    // Lets machine time pass in steps of a clock tick. Time is held otherwise (auto-advance off), so that the
    // test sees every vertical sync; a call that may wait for machine time runs in `withTimeRunning`.
    void run(Machine::Time duration);
    void withTimeRunning(const std::function<void()>& action);
    // Plays frames [first, first + count) of this size from now: adds what the transfers hold, starts, and adds
    // each further frame once there is room, for `duration` of machine time.
    void play(io_connect_t connect, uint32_t first, uint32_t count, uint16_t width, uint16_t height,
              Machine::Time duration);
    // The frame number each vertical sync of `output` from machine time `since` on showed (of the last 64): -1
    // for black or a picture without a number.
    std::vector<int64_t> shown(Emulator::VideoOutput output, Machine::Time since);

    // The driver's interest messages of `type` delivered to this program so far.
    int messagesOf(uint32_t type);

    io_service_t service = IO_OBJECT_NULL;

private:
    static void countMessage(void* refcon, io_service_t, uint32_t type, void*);

    std::vector<io_connect_t> m_connections;
    std::vector<task_port_t> m_tasks;
    std::vector<std::unique_ptr<HostPicture>> m_pictures;
    IONotificationPortRef m_port = nullptr;
    io_object_t m_interest = IO_OBJECT_NULL;
    std::map<uint32_t, int> m_messages;
};

}  // namespace BoardOutputTest
