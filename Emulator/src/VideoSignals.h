// The video signals that tests connect to the box: the genlock reference and the three video inputs. They are
// the outside world, so they stay connected when the FPGA is reset.
#pragma once

#include "Emulator/Signals.h"

#include "Machine/Clock.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Emulator {

struct VideoSignal {
    int standard = 0;
    PictureSource source;           // empty for the reference, which carries no picture
    Machine::Time connectedAt = 0;
    uint64_t generation = 0;        // every connection is a new signal, even of the same standard
    ExtrasSource extras;            // may be empty
    PackedSource packed;            // may be empty

    // Vertical syncs (one per field or segment, or per frame for a progressive standard) are numbered from 1,
    // at exact rational times after the connection.
    Machine::Time vsyncTime(uint64_t number) const;
    // The number of the first vertical sync after `at`.
    uint64_t vsyncAfter(Machine::Time at) const;
    // Duration of `frames` frames, rounded up to a whole nanosecond.
    Machine::Time framesDuration(uint64_t frames) const;
};

class RegisterBlock;

class VideoSignals {
public:
    static constexpr int kInputCount = 3;
    static constexpr int kAnalogConnectorCount = 3;

    // The registers say which analog connector the FPGA listens to.
    explicit VideoSignals(const RegisterBlock& registers) : m_registers(registers) {}

    void connectReference(int standard, Machine::Time at);
    void disconnectReference() { m_reference.reset(); }
    // Without a source the input carries colour bars of its raster.
    void connectInput(VideoInput input, int standard, PictureSource source, Machine::Time at,
                      ExtrasSource extras = {}, PackedSource packed = {});
    void disconnectInput(VideoInput input);
    void connectAnalog(AnalogConnector connector, int standard, PictureSource source, Machine::Time at);
    void disconnectAnalog(AnalogConnector connector) { m_analog[int(connector)].reset(); }

    const std::optional<VideoSignal>& reference() const { return m_reference; }
    // Input 0 analog (the connector register 126 selects), 1 SDI, 2 HDMI; nothing for any other number.
    const std::optional<VideoSignal>& input(int number) const;
    const std::optional<VideoSignal>& analog(AnalogConnector connector) const { return m_analog[int(connector)]; }

private:
    VideoSignal makeSignal(int standard, PictureSource source, Machine::Time at);

    const RegisterBlock& m_registers;
    std::optional<VideoSignal> m_reference;
    std::array<std::optional<VideoSignal>, kInputCount> m_inputs;
    std::array<std::optional<VideoSignal>, kAnalogConnectorCount> m_analog;
    uint64_t m_generation = 0;
};

}  // namespace Emulator
