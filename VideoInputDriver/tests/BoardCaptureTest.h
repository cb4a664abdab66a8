// The capture test on the emulated box: a moving picture on the SDI input, the video input driver on the board's
// own input controller, and a capturing program that maps the ring and takes each frame as it comes.
#pragma once

#include <Hl40Testing/ProgramTest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/VideoStandards.h>

#include <QuarnheimDriver/HL40UserSettings.h>
#include "VideoInputDriver.h"
#include "VideoInputTypes.h"

namespace VideoInputTesting {

constexpr Machine::Time kTick = Machine::kNanosPerSecond / 240;
// A frame of 1080i59.94, in machine time and in board clock ticks.
constexpr Machine::Time kFramePeriod1080i = Machine::kNanosPerSecond * 1001 / 30000;
constexpr uint32_t kTicksPerFrame1080i = 8;

struct Frame {
    int64_t number;
    uint32_t repeat;
    uint64_t address;
    uint32_t stamp;  // board clock ticks
    uint64_t timecode;  // the first reader's
    uint64_t inputTimecode;  // the second reader's: the one the input carries
    bool mixed = false;  // its two fields carry different numbers
};

class BoardCaptureTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }

    void SetUp() override;

    // A moving picture of `standard` on the SDI input, chosen as the capture source the way a program chooses
    // it, through the user-settings service (the genlock follows the chosen input); the input standard the user
    // chose (the capture mode's own by default) decides whether the driver scales. Pictures are scaled whole,
    // not letterboxed, so that the number at their top stays at the top.
    void feedSdi(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard, int width, int height,
                 com_velnor_kdt_HL40UserSettings::UserInputStandardEnum chosen);
    void connectSdi(com_velnor_kdt_DriverHelpers::VideoStandardEnum standard, int width, int height);
    // Writes a v210 movie of `frames` numbered pictures (as Emulator::MovingInput draws them) of `width` x `height` at
    // 59.94 frames a second, with the timecode 01:02:03:04, to `path`.
    static void makeNumberedMovie(const std::string& path, int width, int height, int frames);
    // Plays the timecode reader on the input: the box's captured timecode becomes the one of the newest input
    // frame the box stored, at `framesPerSecond`.
    void followInputTimecode(int framesPerSecond);

    // A capturing program's start: open, map the ring, set the mode, switch capture on.
    io_connect_t startCapture(task_port_t owner, com_velnor_kdt_DriverHelpers::VideoStandardEnum standard,
                              com_velnor_kdt_DriverHelpers::VideoFormatEnum format);
    static IOReturn compressDone(io_connect_t connect, CompressDoneFrameInfo* info);
    // Asks once for a frame (or a drop marker), handing a frame back once its number was read unless told to
    // keep it.
    std::optional<Frame> takeOne(io_connect_t connect, bool release = true);
    // Asks once a clock tick for `count` frames (or drop markers), for at most `limit` of machine time.
    std::vector<Frame> take(io_connect_t connect, size_t count, Machine::Time limit = Machine::kNanosPerSecond,
                            bool release = true);

    // Runs `look` on the capture driver, on its work loop.
    void onDriver(const std::function<void(const com_velnor_kdt_VideoInputDriver*)>& look);
    // The number of the frame at `address` in the mapped ring.
    int64_t numberAt(uint64_t address) const;
    // Lets machine time pass while the driver's work loop is busy elsewhere, as on a loaded computer: the board's
    // interrupts wait until it is free.
    void runWithWorkLoopBusy(Machine::Time duration);

    io_service_t service = IO_OBJECT_NULL;
    CompressDoneFrameInfo lastInfo = {};

    uint64_t modeIndex(io_connect_t connect, com_velnor_kdt_DriverHelpers::VideoStandardEnum standard,
                       com_velnor_kdt_DriverHelpers::VideoFormatEnum format);

private:
    // The numbers the two fields of the frame at `address` carry, read from every other line.
    std::pair<int64_t, int64_t> fieldNumbersAt(uint64_t address) const;
    // The board clock time stamp the driver gave the frame lent at `address`.
    uint32_t stampOf(uint64_t address);

    mach_vm_address_t m_ring = 0;
    int m_width = 0;
    int m_height = 0;
    int m_format = 0;
    uint32_t m_frameSize = 0;
    // The newest input frame the box asked the picture of; the box may ask from its own threads.
    std::shared_ptr<std::atomic<uint64_t>> m_inputFrame = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace VideoInputTesting
