// The digitizer as a capture program meets it: its bundle on the QuickTime search path, the package's drivers on
// an emulated box whose SDI input carries numbered pictures with a timecode on the box's second reader, machine
// time held by the test and let pass a board clock tick at a time.
#pragma once

#include <Hl40Testing/ProgramTest.h>

#include <QuickTime/QuickTime.h>
#include <QuickTimeTesting/CallSelector.h>

#include <atomic>
#include <memory>
#include <vector>

inline bool operator==(const Rect& a, const Rect& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

namespace DigitizerTesting {

// Video standards and packings of the box, as the driver numbers them.
enum Standard : int {
    kNtsc = 0,
    kPal = 1,
    k720p50 = 3,
    k720p5994 = 4,
    k1080i5994 = 6,
};
enum Format : int { k8Bit = 2, k10Bit = 3 };

using QuickTimeTesting::callSelector;

std::string text(const unsigned char* pascal);
// The box's packed timecode word of hh:mm:ss:ff.
uint32_t packedTimecode(int hours, int minutes, int seconds, int frames);

class DigitizerTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Opens the registration of this subtype; null with the error in `error` when it fails.
    ComponentInstance openDigitizer(OSType subtype, ComponentResult* error = nullptr);
    void closeDigitizer(ComponentInstance digitizer);
    // Closes a component that holds driver connections (a digitizer, or a grabber with one), once they are let go.
    void closeWithConnections(ComponentInstance instance);
    // Numbered pictures of the standard on the SDI input, chosen as the capture source; the box's second timecode
    // reader then gives each input frame 10:00:00:00 plus its number at `framesPerSecond`. With `varicam` the user
    // enables VariCam frame flags (the input flags no frame).
    void feedSdi(int standard, int framesPerSecond, bool varicam = false);
    // One board clock tick of machine time, the timecode following the input unless `withTimecode` is off (then
    // the box reads none).
    void tick();
    // The timecode the box gives input frame n.
    TimeCodeTime timecodeOf(int64_t frame) const;

    bool withTimecode = true;

private:
    std::shared_ptr<std::atomic<uint64_t>> m_inputFrame = std::make_shared<std::atomic<uint64_t>>(0);
    int m_framesPerSecond = 30;
    std::vector<ComponentInstance> m_open;
};

}  // namespace DigitizerTesting
