// The video output driver on the board's own nub and output controller, called from user space as a player calls
// it: pictures that carry their frame number go in, and the test reads which one left each output of the box at
// which vertical sync; the driver's interest messages are counted on a notification port.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <Emulator/Signals.h>
#include <Hl40Testing/ProgramTest.h>

#include "VideoOutputTypes.h"

namespace BoardOutputTest {

using namespace com_velnor_kdt_DriverHelpers;

// A picture of the test's memory in a buffer mode's packing, frame `number` drawn into it.
struct HostPicture {
    HostPicture(uint32_t number, uint16_t width, uint16_t height, uint32_t format);
    VideoBuffer record;
    std::vector<uint8_t> bytes;
};

class BoardOutputTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override;
    void TearDown() override;

    io_connect_t open(task_port_t task = mach_task_self()) { return openConnection(service, task); }
    // Sets the buffer mode of this standard and format found in the driver's listing; the board's outputs follow
    // it, and the board clock is loaded again shortly after.
    IOReturn setMode(io_connect_t connect, VideoStandardEnum standard, VideoFormatEnum format = kVideoFormatYUV8BitB);
    // Selector 9 with a picture made and kept by the fixture; the starving flag goes to `starving` when given.
    IOReturn addFrame(io_connect_t connect, uint32_t number, uint16_t width, uint16_t height,
                      VideoFormatEnum format = kVideoFormatYUV8BitB, uint64_t* starving = nullptr);
    uint64_t scalarOf(io_connect_t connect, uint32_t selector);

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

    std::vector<std::unique_ptr<HostPicture>> m_pictures;
    IONotificationPortRef m_port = nullptr;
    io_object_t m_interest = IO_OBJECT_NULL;
    std::map<uint32_t, int> m_messages;
};

}  // namespace BoardOutputTest
