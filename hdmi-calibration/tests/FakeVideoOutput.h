// A video output of the box's maker, registered in code, with the modes a test gives it and a transfer codec that
// keeps the frames it is handed: the pattern output's calls seen without the box's own components.
#pragma once

#include <QuickTime/QuickTime.h>

#include <string>
#include <vector>

struct FakeMode {
    int width, height;
    double hz;
    std::string name;
    long dimensionsBytes = 8;  // another size makes the mode's atom damaged
};

class FakeVideoOutput {
public:
    explicit FakeVideoOutput(std::vector<FakeMode> modes);
    ~FakeVideoOutput();
    FakeVideoOutput(const FakeVideoOutput&) = delete;
    FakeVideoOutput& operator=(const FakeVideoOutput&) = delete;

    // Modes the output refuses at SetDisplayMode (1-based).
    std::vector<long> refusedModes;
    // What the component and codec saw.
    std::vector<long> modesSet;
    int begins = 0;
    int ends = 0;
    int openSequences = 0;
    int sequencesBegun = 0;
    std::vector<std::vector<uint8_t>> frames;

    const std::vector<FakeMode>& modes() const { return m_modes; }
    static FakeVideoOutput* current();

private:
    std::vector<FakeMode> m_modes;
    Component m_output = nullptr;
    Component m_codec = nullptr;
};
