// The emulated machine: boxes, kernel and bus brought up and down in the order a computer does it.
#include <KernelHost/Machine.h>

#include <Emulator/Boxes.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace KernelHost {

namespace {

std::atomic<Machine*> g_current{nullptr};

struct ProgramMachine {
    std::mutex lock;
    std::unique_ptr<Machine> machine;
    bool exitHandler = false;
};

ProgramMachine& programMachineState()
{
    static ProgramMachine* state = new ProgramMachine;
    return *state;
}

}  // namespace

std::unique_ptr<Machine> Machine::boot(const Options& options, std::string& error)
{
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
    machine->m_boxes = std::move(list.boxes);
    if (!IOKernel::boot()) {
        error = "the kernel did not boot";
        return nullptr;
    }
    g_current = machine.get();
    machine->start();
    return machine;
}

Machine::~Machine()
{
    stop(IOKernel::Shutdown::PowerOff);
    Machine* self = this;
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
    for (auto& box : m_boxes)
        m_boxDevices.push_back(m_bus->plug(*box, box->config().name));
    IOKernel::waitQuiet();
}

void Machine::stop(IOKernel::Shutdown kind)
{
    if (IOKernel::isBooted())
        IOKernel::shutdown(kind);
    // The bus goes after the drivers stopped: it takes the boxes off the bus (their power goes).
    m_bus.reset();
    m_boxDevices.clear();
}

void Machine::restart()
{
    stop(IOKernel::Shutdown::Restart);
    IOKernel::boot();
    start();
}

void Machine::waitQuiet()
{
    IOKernel::waitQuiet();
}

IOPCIDevice* Machine::plug(::Machine::PciDevice& device, const std::string& name)
{
    IOPCIDevice* nub = m_bus->plug(device, name);
    IOKernel::waitQuiet();
    return nub;
}

}  // namespace KernelHost
