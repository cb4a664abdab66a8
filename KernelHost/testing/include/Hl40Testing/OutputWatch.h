// Late fields at a box's main output, looked at as a test or bench goes: the rule is Emulator::LateFields.
#pragma once

#include <Emulator/Box.h>
#include <Emulator/LateFields.h>

#include <cstdint>

namespace Hl40Testing {

// Counts the fields of a box's main output from the play's first picture on (`fields`, `late`, `stop()`).
class OutputWatch : public Emulator::LateFields {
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
                m_lastVsync = field.vsync;
                count(field);
                see(field);
            }
        }
    }

private:
    // The last sync the output showed and the picture on show then.
    struct OnShow {
        uint64_t vsync = 0;
        uint32_t picture = kNoAddress;
    };
    static OnShow onShow(Emulator::Box& box);
    explicit OutputWatch(const OnShow& shown) : Emulator::LateFields(shown.picture), m_lastVsync(shown.vsync) {}

    uint64_t m_lastVsync = 0;
};

}  // namespace Hl40Testing
