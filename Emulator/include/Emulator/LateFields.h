// Late fields at a box's output: the one rule behind every real-time figure of the package, the output recorder's
// count among them.
#pragma once

#include <Emulator/Signals.h>

#include <cstdint>

namespace Emulator {

// From the play's first picture on, every vertical sync shows the play's next field. Each sync that passed unseen,
// each that showed no picture and each that showed a command beyond its own syncs (a frame or field shown again:
// a command of one frame a field at a time has two syncs on a field-based output, any other one) counts as one
// late field.
class LateFields {
public:
    static constexpr uint32_t kNoAddress = 0xFFFFFFFF;

    // `leftOnShow`: the board buffer of a picture shown before the play (a play's preroll keeps it on show); it does
    // not start the count.
    explicit LateFields(uint32_t leftOnShow = kNoAddress) : m_leftOnShow(leftOnShow) {}

    // Takes the output's next vertical sync.
    void count(const OutputFrame& field);
    // The play ended: what the output shows from now on is not counted.
    void stop() { m_started = false; }

    uint64_t fields = 0;  // syncs that showed the play's pictures after its first
    uint64_t late = 0;

private:
    uint32_t m_leftOnShow;
    uint64_t m_lastVsync = 0;
    bool m_started = false;
};

}  // namespace Emulator
