// The rule behind every real-time figure of the package: which fields came late at a box's main output.
#pragma once

#include <Emulator/Box.h>

#include <cstdint>

namespace Hl40Testing {

// Counts the fields of a box's main output from the play's first picture on: every sync then carries a picture,
// and each frame's upper field comes from another board buffer than the frame's before it. A field without a
// picture, a frame shown again and each sync that passed unseen count as one late field each.
class OutputWatch {
public:
    // Counts from the first picture the output shows.
    OutputWatch() = default;
    // What the output showed before is not the play's, nor the picture it left on show (a play's preroll keeps it).
    explicit OutputWatch(Emulator::Box& box);

    // Takes the fields shown since the last look.
    void poll(Emulator::Box& box)
    {
        poll(box, [](const Emulator::OutputFrame&) {});
    }
    // The same, handing each new field to `see` too.
    template <class See>
    void poll(Emulator::Box& box, See see)
    {
        for (const Emulator::OutputFrame& field : box.outputFrames(Emulator::VideoOutput::Main)) {
            if (field.vsync > m_lastVsync) {
                count(field);
                see(field);
            }
        }
    }
    // The play ended: what the output shows from now on is not counted.
    void stop() { m_started = false; }

    uint64_t fields = 0;  // shown after the play's first one
    uint64_t late = 0;

private:
    void count(const Emulator::OutputFrame& field);

    uint64_t m_lastVsync = 0;
    uint32_t m_lastUpperAddress = 0xFFFFFFFF;
    uint32_t m_leftOnShow = 0xFFFFFFFF;
    bool m_started = false;
};

}  // namespace Hl40Testing
