// QuickTime programs' calls to the box's video output and transfer codec on the emulated machine: the components
// come from the build's QuickTime folder, pictures carry their frame number, and the test reads which one left
// each output of the box at which vertical sync.
#pragma once

#include <Emulator/Signals.h>
#include <Hl40Testing/FrameRuns.h>
#include <Hl40Testing/ProgramTest.h>
#include <QuickTime/QuickTime.h>

#include <DriverHelpers/VideoStandards.h>
#include <VideoOutputDriver/VideoOutputUserClientTypes.h>

#include <memory>
#include <vector>

namespace VideoOutputTest {

using namespace com_velnor_kdt_DriverHelpers;

using Hl40Testing::Runs;

// Runs of the same number, in order, from the first frame shown on (black before it is left out).
Runs runsOf(const std::vector<int64_t>& shown);

// A frame in a packing of the box, its number drawn into it.
std::vector<uint8_t> framePicture(uint32_t number, int width, int height, uint32_t format);

class VideoOutputTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The box's video output, found as programs find it (type 'vout', manufacturer 'VLNV') and opened; closed at
    // the end of the test unless the test closes it.
    ComponentInstance openOutput();
    void closeOutput(ComponentInstance output);
    // The display-mode ID of the driver's buffer mode of this standard and format on the first box (0: none).
    long modeID(VideoStandardEnum standard, VideoFormatEnum format);
    // Sets the mode and begins, letting machine time run while Begin waits for the driver.
    ComponentResult begin(ComponentInstance output, long displayModeID);
    // The output's graphics world (valid from Begin to End).
    GWorldPtr gworldOf(ComponentInstance output);

    // A time base mastered by the box's clock, at `rate`, standing at 0 in scale 30000 now.
    TimeBase boxTimeBase(Fixed rate = fixed1);
    // A decompression sequence of frames of this codec type and size into the world (noCodecErr or another
    // error when no decompressor takes it).
    OSErr beginSequence(GWorldPtr world, CodecType type, int width, int height, ImageSequence* sequence);
    // Frame `number`, decompressed with the time given (none when `timeBase` is null), while machine time runs
    // only when this thread waits.
    OSErr decompress(ImageSequence sequence, const std::vector<uint8_t>& picture, TimeBase timeBase = nullptr,
                     int64_t value = 0, int32_t duration = 1001);

    // The frame number each vertical sync of `output` from machine time `since` on showed: -1 for black.
    std::vector<int64_t> shown(Emulator::VideoOutput output, Machine::Time since);

    // Runs `action` with machine time passing only while this thread waits on the machine (in the kernel, in
    // the ICM's wait for the codec's worker, or asleep), so that what a frame's time is compared with is exact.
    void withMachineTime(const std::function<void()>& action);

private:
    std::vector<ComponentInstance> m_outputs;
    std::vector<TimeBase> m_timeBases;
    std::vector<ImageSequence> m_sequences;
    std::vector<ImageDescriptionHandle> m_descriptions;
};

}  // namespace VideoOutputTest
