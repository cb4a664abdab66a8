// The emulated machine: the kernel stand-in with the kernel extensions linked into the program, the PCI bus,
// and the boxes that HL40_BOXES names plugged into it. One machine runs per process.
#pragma once

#include <Emulator/Box.h>
#include <IOKit/IOKernel.h>
#include <KernelHost/OutputRecorder.h>
#include <Kernel/PciBus.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace KernelHost {

class Machine {
public:
    struct Options {
        // Comma-separated box presets ("standard", "codec", "none", ...); unset: HL40_BOXES, else "standard".
        std::optional<std::string> boxes;
        // Where the boxes keep their flash and EEPROM; unset: HL40_BOX_DIR, else in memory. Used with `boxes`.
        std::string boxDir;
    };

    // Makes the boxes, boots the kernel, plugs the boxes into the bus in order and waits until the drivers
    // that match them have started. Null, with `error` set, when the boxes cannot be made or a kernel already
    // runs in this process. The clock's mode (real, or virtual in tests) is the caller's choice.
    static std::unique_ptr<Machine> boot(const Options& options, std::string& error);
    // The same with these presets, their files in memory.
    static std::unique_ptr<Machine> boot(const std::string& presets, std::string& error)
    {
        return boot(Options{presets, {}}, error);
    }
    // Shuts the kernel down (power-off: every driver stops), then unplugs and destroys the boxes.
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine that runs in this process, if any.
    static Machine* current();

    // For a program: the machine of this process, booted from the environment on first use and shut down
    // when the program exits (or by shutdownProgramMachine). Null, with `error`, when it cannot boot.
    static Machine* programMachine(std::string& error);
    static void shutdownProgramMachine();

    // Restarts the computer: the kernel shuts down for a restart, the boxes lose power and come up again from
    // their flash, and the kernel boots and matches them anew.
    void restart();

    // Waits until no matching, termination or power change is pending.
    void waitQuiet();

    size_t boxCount() const { return m_boxes.size(); }
    Emulator::Box& box(size_t index) { return *m_boxes.at(index); }
    // The PCI device nub of box `index` (the registry holds it while the machine runs).
    IOPCIDevice* boxDevice(size_t index) const { return m_boxDevices.at(index); }
    Kernel::PciBus& bus() { return *m_bus; }
    // Plugs a device model of the caller (it must outlive the machine, or be unplugged first).
    IOPCIDevice* plug(::Machine::PciDevice& device, const std::string& name);

    // While programs run, as a person plugs boxes in and out. Each returns once the drivers have matched or let
    // go; boxes are numbered in bus order, and box() of a removed box's number is another box or none.
    // A new box of a preset after the others (named after the lowest number no box of the machine uses, with
    // its files under the machine's box folder): its number, or -1 with `error`.
    int attachBox(const std::string& preset, std::string& error);
    // Pulls box `index` out (its drivers see it gone) and lets it go; the boxes after it move down one.
    bool removeBox(size_t index);
    // Box `index` leaves the bus and comes back powered up from its flash: its drivers detach and match anew.
    bool powerCycleBox(size_t index);
    void powerCycleBoxes();
    // The outside world's signals on box `index`: a genlock reference of a standard (-1: none), and a signal on
    // one of its inputs (-1: none) carrying the movie `moviePath` names (MovieInput), else the one
    // HL40_INPUT_MOVIE names, else the moving pattern of Emulator::MovingInput. False for an unknown box or
    // standard, or a movie that cannot be read (with a log line).
    bool setGenlockReference(size_t index, int standard);
    bool setInputSignal(size_t index, Emulator::VideoInput input, int standard, const std::string& moviePath = {});

    // Records box `index`'s SDI and HDMI connectors (OutputRecorder) until stopRecording or its removal;
    // HL40_RECORD_OUTPUT=<folder> starts this for every box at boot and attach, as <folder>/<box name>-sdi.mov
    // and -hdmi.mov. A recording already running for the box is finished first. Null for an unknown box.
    OutputRecorder* recordOutput(size_t index, const RecordPaths& paths);
    // Finishes box `index`'s recording: its counts, or none when it had none; `error` set when a movie
    // failed.
    std::optional<std::array<OutputRecorder::Counts, 2>> stopRecording(size_t index, std::string* error = nullptr);

private:
    Machine() = default;
    void start();
    void stop(IOKernel::Shutdown kind);
    void recordFromEnvironment(Emulator::Box& box);
    void replug(size_t index);

    std::string m_boxDir;
    // Held by the requests that change the boxes, so that they come one after the other.
    std::recursive_mutex m_control;
    std::map<Emulator::Box*, std::unique_ptr<OutputRecorder>> m_recorders;
    std::vector<std::unique_ptr<Emulator::Box>> m_boxes;
    std::vector<IOPCIDevice*> m_boxDevices;
    std::unique_ptr<Kernel::PciBus> m_bus;
};

}  // namespace KernelHost
