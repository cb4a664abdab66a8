// premiere-host sessions with the player on the emulated box (virtual clock, in the host's own process unless a
// daemon is named), the box's SDI output recorded; what the host logged and what left the box read back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace PlayerTest {

struct SessionLog {
    int status = -1;
    std::vector<std::string> lines;
    std::vector<std::string> hostOutput;  // the host's last lines of standard output and error

    bool has(const std::string& line) const;
    size_t count(const std::string& prefix) const;
    // The first line that starts with the prefix, or "".
    std::string first(const std::string& prefix) const;
    // The log, then the host's last output: what a failed run said of itself.
    std::string text() const;
};

// A picture of the pattern: the frame number modulo the pattern's bar columns, -1 when it carries none (black).
struct RecordedOutput {
    std::vector<int> bars;
    // Y, Cb and Cr of each picture at the middle of its upper half, above the bar and right of the number.
    std::vector<std::array<int, 3>> backgrounds;
    std::vector<int32_t> audio;  // 16 interleaved channels, 48 kHz
    int columns = 0;             // bar columns of the pattern at the sequence's width
    double picturesPerSecond = 0;
};

class PlayerSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs premiere-host with the steps; `environment` adds "NAME=value" words, `script` the person's actions
    // (HL40_SCRIPT). A session still running after two minutes of real time is ended (a hang fails the test).
    SessionLog run(const std::string& steps, const std::vector<std::string>& environment = {},
                   const std::string& script = {}, bool virtualClock = true);
    // The SDI movie of box 0: pictures and audio.
    RecordedOutput recorded(int sequenceWidth, int rasterWidth, int rasterHeight, double picturesPerSecond) const;
    std::string path(const std::string& name) const { return m_folder + "/" + name; }
    // kernelhostd on the real clock, serving path("socket"); ended by the test's TearDown.
    bool startDaemon();

    std::string m_folder;
    bool m_record = true;  // an hour of 1080 pictures would not fit on a disk
    int m_daemon = -1;
};

// A movie made by FFmpeg whose picture n shows the pattern's bar in column n (modulo the bar columns at its width),
// with nothing else in the rows the recording is read at.
bool makeNumberedMovie(const std::string& file, int width, int height, const std::string& rate, int frames);

// The longest stretch of pictures showing consecutive frames once each, starting after the picture of `start`.
// Returns how many frames followed `start` once each, in order.
// With `step`, the frames follow `start` by that many (speed 2.0 shows every second frame).
int framesPlayedOnceAfter(const RecordedOutput& output, int start, size_t* firstPicture = nullptr, int step = 1);
// The bar of the last picture.
int lastBar(const RecordedOutput& output);

}  // namespace PlayerTest
