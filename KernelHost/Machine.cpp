// The emulated machine: boxes, kernel and bus brought up and down in the order a computer does it.
#include <KernelHost/Machine.h>

#include <Emulator/Boxes.h>
#include <Emulator/MovingInput.h>
#include <KernelHost/MovieInput.h>
#include <Machine/Environment.h>
#include <Machine/Log.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace KernelHost {

namespace {

// Boots the emulated kernel, plugs the boxes into a bus and takes everything down in reverse, with
// at most one machine published here at a time. A program either boots its own machine or shares
// the one programMachine starts on demand and an exit handler ends. Boxes live in m_boxes and
// their bus devices in m_boxDevices, matched by index, while recorders are keyed by the box's
// address. The methods that add, remove or rewire boxes hold m_control, and those that change the
// bus wait for the kernel to become quiet before they return.
std::atomic<Machine*> g_current{nullptr};

struct ProgramMachine {
    std::mutex lock;
    std::unique_ptr<Machine> machine;
    bool exitHandler = false;
};

ProgramMachine& programMachineState()
{
    // Allocated once and never freed, so it still exists when the exit handler runs, whatever the
    // order in which statics are destroyed.
    static ProgramMachine* state = new ProgramMachine;
    return *state;
}

}  // namespace

std::unique_ptr<Machine> Machine::boot(const Options& options, std::string& error)
{
    // A kernel can be up without a published Machine, so both are checked.
    if (IOKernel::isBooted() || g_current.load()) {
        error = "a machine is already running in this process";
        return nullptr;
    }
    Emulator::BoxList list = options.boxes ? Emulator::createBoxes(*options.boxes, options.boxDir)
                                           : Emulator::createBoxesFromEnvironment();
    if (!list.error.empty()) {
        error = list.error;
        return nullptr;
    }
    std::unique_ptr<Machine> machine(new Machine);
    const char* boxDir = ::Machine::userEnvironment("HL40_BOX_DIR");
    // Kept for attachBox, which hands it to boxes added later. Boxes named in the options bring
    // the options' folder, even an empty one; otherwise the environment decides.
    machine->m_boxDir = options.boxes ? options.boxDir : boxDir ? boxDir : "";
    machine->m_boxes = std::move(list.boxes);
    if (!IOKernel::boot()) {
        error = "the kernel did not boot";
        return nullptr;
    }
    // Published before start(), so code that runs while the boxes are plugged in already finds the
    // machine through current(). A failed kernel boot returns earlier and leaves the pointer null.
    g_current = machine.get();
    for (auto& box : machine->m_boxes)
        machine->recordFromEnvironment(*box);
    machine->start();
    return machine;
}

Machine::~Machine()
{
    // The boxes are members and go only after this body, so the drivers stop and the recorders are
    // destroyed while their boxes still exist.
    stop(IOKernel::Shutdown::PowerOff);
    m_recorders.clear();
    Machine* self = this;
    // Clears the pointer only if it names this machine: one whose kernel did not boot was never
    // published.
    g_current.compare_exchange_strong(self, nullptr);
}

Machine* Machine::current()
{
    return g_current.load();
}

Machine* Machine::programMachine(std::string& error)
{
    ProgramMachine& state = programMachineState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (Machine* running = current())
        return running;
    // A failed boot leaves the pointer null and the reason in error, and the next call tries
    // again. The flag keeps the exit handler from being registered twice.
    state.machine = boot(Options{}, error);
    if (state.machine && !state.exitHandler) {
        state.exitHandler = true;
        std::atexit(shutdownProgramMachine);
    }
    return state.machine.get();
}

void Machine::shutdownProgramMachine()
{
    ProgramMachine& state = programMachineState();
    // Declared outside the locked block, so the machine is destroyed after the lock is released
    // and the shutdown does not run under it.
    std::unique_ptr<Machine> machine;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        machine = std::move(state.machine);
    }
}

void Machine::start()
{
    m_bus = std::make_unique<Kernel::PciBus>();
    m_boxDevices.clear();
    // Pushes exactly one device per box, in box order, which keeps the two lists matched by index.
    for (auto& box : m_boxes)
        m_boxDevices.push_back(m_bus->plug(*box, box->config().name));
    IOKernel::waitQuiet();
}

void Machine::stop(IOKernel::Shutdown kind)
{
    // The destructor also comes here for a machine whose kernel never booted, and then there is
    // nothing to shut down.
    if (IOKernel::isBooted())
        IOKernel::shutdown(kind);
    // The bus goes after the drivers stopped: it takes the boxes off the bus (their power goes).
    m_bus.reset();
    m_boxDevices.clear();
}

void Machine::restart()
{
    // Only the bus and its devices go. The same Box objects and their recorders stay and are
    // plugged into the new bus by start().
    stop(IOKernel::Shutdown::Restart);
    IOKernel::boot();
    start();
}

void Machine::waitQuiet()
{
    IOKernel::waitQuiet();
}

// The device is not entered in m_boxes or m_boxDevices, so the methods that take a box index do
// not reach it.
IOPCIDevice* Machine::plug(::Machine::PciDevice& device, const std::string& name)
{
    IOPCIDevice* nub = m_bus->plug(device, name);
    IOKernel::waitQuiet();
    return nub;
}

}  // namespace KernelHost

namespace KernelHost {

namespace {

// The lowest number that names no box of the machine ("box<n>-<preset>"), so that a box pulled out and plugged
// in again finds its files.
int freeBoxNumber(const std::vector<std::unique_ptr<Emulator::Box>>& boxes)
{
    std::set<int> used;
    for (const auto& box : boxes) {
        int number = -1;
        if (sscanf(box->config().name.c_str(), "box%d-", &number) == 1)
            used.insert(number);
    }
    // With box0 and box2 present, 0 is taken and 1 is free, so the result is 1 and not 3.
    int number = 0;
    while (used.count(number))
        ++number;
    return number;
}

}  // namespace

void Machine::recordFromEnvironment(Emulator::Box& box)
{
    const char* folder = ::Machine::userEnvironment("HL40_RECORD_OUTPUT");
    const char* show = ::Machine::userEnvironment("HL40_SHOW_OUTPUT");
    RecordPaths paths;
    paths.show = show && std::string(show) == "1";
    if (folder && *folder) {
        mkdir(folder, 0755);
        const std::string base = std::string(folder) + "/" + box.config().name;
        paths.sdi = base + "-sdi.mov";
        paths.hdmi = base + "-hdmi.mov";
    }
    // Both file paths are set together, so an empty SDI path means that there is no HDMI path
    // either.
    if (!paths.show && paths.sdi.empty())
        return;
    std::string error;
    // A recorder that cannot be made does not stop the box: the failure goes to stderr and the box
    // runs unrecorded.
    if (std::unique_ptr<OutputRecorder> recorder = OutputRecorder::create(box, paths, error))
        m_recorders[&box] = std::move(recorder);
    else
        fprintf(stderr, "output recorder: %s: %s: nothing is recorded\n", box.config().name.c_str(), error.c_str());
}

int Machine::attachBox(const std::string& preset, std::string& error)
{
    std::lock_guard<std::recursive_mutex> guard(m_control);
    // "none" is turned away before the preset lookup and ends as an unknown preset, since this
    // call must add a box.
    std::optional<Emulator::BoxConfig> config =
        preset == "none" ? std::nullopt : Emulator::presetConfig(preset, freeBoxNumber(m_boxes));
    if (!config) {
        error = "unknown box preset \"" + preset + "\"";
        return -1;
    }
    config->storageDir = m_boxDir;
    std::unique_ptr<Emulator::Box> box = Emulator::Box::create(*config, error);
    if (!box)
        return -1;
    // Done before the box is plugged in, so the recorder is in place when the box powers up.
    recordFromEnvironment(*box);
    IOPCIDevice* nub = m_bus->plug(*box, box->config().name);
    if (!nub) {
        // The map is keyed by the address of a box that is destroyed on return; a stale entry
        // could later match a new box at the same address.
        m_recorders.erase(box.get());
        error = "the machine's bus is gone";
        return -1;
    }
    m_boxes.push_back(std::move(box));
    m_boxDevices.push_back(nub);
    IOKernel::waitQuiet();
    return int(m_boxes.size() - 1);
}

bool Machine::removeBox(size_t index)
{
    std::lock_guard<std::recursive_mutex> guard(m_control);
    if (index >= m_boxes.size())
        return false;
    // The device leaves the bus and the kernel settles before the recorder and then the box itself
    // are destroyed.
    m_bus->unplug(m_boxDevices[index]);
    IOKernel::waitQuiet();
    m_recorders.erase(m_boxes[index].get());
    // Later boxes move down by one: after removing 0 of three, the former 1 and 2 are 0 and 1, so
    // indexes kept from attachBox may have to be adjusted.
    m_boxes.erase(m_boxes.begin() + ptrdiff_t(index));
    m_boxDevices.erase(m_boxDevices.begin() + ptrdiff_t(index));
    return true;
}

// Off the bus and on again: the box powers up from its flash in a new slot, and its drivers match it anew.
void Machine::replug(size_t index)
{
    m_bus->unplug(m_boxDevices[index]);
    m_boxDevices[index] = m_bus->plug(*m_boxes[index], m_boxes[index]->config().name);
}

bool Machine::powerCycleBox(size_t index)
{
    std::lock_guard<std::recursive_mutex> guard(m_control);
    if (index >= m_boxes.size())
        return false;
    replug(index);
    IOKernel::waitQuiet();
    return true;
}

void Machine::powerCycleBoxes()
{
    std::lock_guard<std::recursive_mutex> guard(m_control);
    // All go down before any comes back, as when their power is switched together.
    for (IOPCIDevice* nub : m_boxDevices)
        m_bus->unplug(nub);
    for (size_t i = 0; i < m_boxes.size(); ++i)
        m_boxDevices[i] = m_bus->plug(*m_boxes[i], m_boxes[i]->config().name);
    IOKernel::waitQuiet();
}

bool Machine::setGenlockReference(size_t index, int standard)
{
    std::lock_guard<std::recursive_mutex> guard(m_control);
    if (index >= m_boxes.size())
        return false;
    // A negative standard means no cable, and it succeeds even if nothing was connected.
    if (standard < 0) {
        m_boxes[index]->disconnectReference();
        return true;
    }
    return m_boxes[index]->connectReference(standard);
}

bool Machine::setInputSignal(size_t index, Emulator::VideoInput input, int standard, const std::string& moviePath)
{
    std::lock_guard<std::recursive_mutex> guard(m_control);
    if (index >= m_boxes.size())
        return false;
    Emulator::Box& box = *m_boxes[index];
    if (standard < 0) {
        box.disconnectInput(input);
        return true;
    }
    std::optional<Emulator::StandardRaster> raster = Emulator::standardRaster(standard);
    if (!raster)
        return box.connectInput(input, standard);  // refused, with the box's log line
    const char* environmentMovie = ::Machine::userEnvironment("HL40_INPUT_MOVIE");
    // The caller's path wins over HL40_INPUT_MOVIE, and without either the input shows the
    // generated moving picture. An empty variable counts as unset.
    const std::string path = !moviePath.empty() ? moviePath : environmentMovie ? environmentMovie : "";
    if (path.empty())
        return box.connectInput(input, standard, Emulator::MovingInput(raster->width, raster->height).source());
    std::string error;
    std::shared_ptr<MovieInput> movie = MovieInput::open(path, *raster, error);
    if (!movie) {
        ::Machine::Log::write("HL40 " + box.config().name + ": no movie on the input: " + error);
        return false;
    }
    return box.connectInput(input, standard, movie->pictures(), movie->extras(), movie->packings());
}

OutputRecorder* Machine::recordOutput(size_t index, const RecordPaths& paths)
{
    std::lock_guard<std::recursive_mutex> guard(m_control);
    if (index >= m_boxes.size())
        return nullptr;
    Emulator::Box* box = m_boxes[index].get();
    // The old recorder goes before the new one is made, so a box never has two. If the new one
    // fails, the box is left with none.
    m_recorders.erase(box);
    std::string error;
    std::unique_ptr<OutputRecorder> recorder = OutputRecorder::create(*box, paths, error);
    if (!recorder)
        return nullptr;
    // The map keeps ownership. The pointer is good until this box is recorded anew, its recording
    // is stopped, or the box or machine goes.
    OutputRecorder* made = recorder.get();
    m_recorders[box] = std::move(recorder);
    return made;
}

std::optional<std::array<OutputRecorder::Counts, 2>> Machine::stopRecording(size_t index, std::string* error)
{
    std::lock_guard<std::recursive_mutex> guard(m_control);
    // An index out of range and a box without a recorder both end as end(), and so as an empty
    // result.
    auto found = index < m_boxes.size() ? m_recorders.find(m_boxes[index].get()) : m_recorders.end();
    if (found == m_recorders.end())
        return std::nullopt;
    std::unique_ptr<OutputRecorder> recorder = std::move(found->second);
    m_recorders.erase(found);
    // Finishing comes first, so that the error and the counts read below are the final ones.
    recorder->finish();
    if (error)
        *error = recorder->error();
    return std::array<OutputRecorder::Counts, 2>{recorder->counts(OutputRecorder::Connector::Sdi),
                                                 recorder->counts(OutputRecorder::Connector::Hdmi)};
}

}  // namespace KernelHost
