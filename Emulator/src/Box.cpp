// The box as a PCI device: its parts, the lock around them, power, removal, and the interrupt line.
#include "Emulator/Box.h"

#include "BoxParts.h"

#include "Emulator/EepromImage.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace Emulator {

namespace {

constexpr uint32_t k128MegabyteBoard = 0x1000;  // register 42 bits 13-12 = 01
constexpr uint8_t kRackUnitBoardKind = 1;
// The bus master moves data for milliseconds at a time: below the work loops, so that it never holds them off.
constexpr int kBusMasterPriority = Machine::kWorkLoopPriority - 1;

std::unique_ptr<PersistentBytes> openStore(const BoxConfig& config, const char* suffix,
                                           const std::vector<uint8_t>& initial, std::string& error)
{
    if (config.storageDir.empty())
        return std::make_unique<PersistentBytes>(initial);
    std::error_code ignored;  // a directory that cannot be made shows as a file that cannot be opened
    std::filesystem::create_directories(config.storageDir, ignored);
    return PersistentBytes::open(config.storageDir + "/" + config.name + suffix, initial, error);
}

// Adds the processor time the calling thread spends over its life to a box's engine-work total.
class EngineWork {
public:
    explicit EngineWork(std::atomic<Machine::Time>& total) : m_total(total), m_start(threadTime()) {}
    ~EngineWork() { m_total += threadTime() - m_start; }
    EngineWork(const EngineWork&) = delete;
    EngineWork& operator=(const EngineWork&) = delete;

private:
    static Machine::Time threadTime()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return Machine::Time(now.tv_sec) * Machine::kNanosPerSecond + Machine::Time(now.tv_nsec);
    }

    std::atomic<Machine::Time>& m_total;
    const Machine::Time m_start;
};

}  // namespace

Box::Parts::Parts(const BoxConfig& config, std::unique_ptr<PersistentBytes> flashStore,
                  std::unique_ptr<PersistentBytes> flashStatusStore, std::unique_ptr<PersistentBytes> eepromStore)
    : log("HL40 " + config.name),
      flashStore(std::move(flashStore)),
      flashStatusStore(std::move(flashStatusStore)),
      eepromStore(std::move(eepromStore)),
      registers(log),
      interrupts(registers),
      clock(registers, log),
      sri(registers, log),
      i2c(log),
      spi(log),
      chips(this->eepromStore->bytes(), this->flashStore->bytes(), this->flashStatusStore->bytes()[0],
            {i2c, spi, interrupts, signals}, config.boardKind == kRackUnitBoardKind, config.hdmiInputEdid, log),
      control(registers, log),
      memory(config.memoryBytes, registers, log),
      codec(registers),
      configSpace(kBar0Size, config.codec ? kBar1Size : 0),
      signals(registers),
      inputStatus(registers, signals),
      genlock(registers, interrupts, signals, clock),
      timecode(registers),
      uart(registers, interrupts),
      rgbLookup(registers),
      gpDma(registers, interrupts, config.memoryBytes, log),
      videoWrite(registers, interrupts, clock, memory, signals, log),
      mainRead(VideoReadDma::kMain, registers, clock, memory, log),
      secondaryRead(VideoReadDma::kSecondary, registers, clock, memory, log),
      audioRead(AudioDma::kRead, registers, interrupts, clock, memory, log),
      audioWrite(AudioDma::kWrite, registers, interrupts, clock, memory, log),
      scaler(registers, interrupts, memory, log),
      engines{&genlock, &gpDma, &scaler, &videoWrite, &mainRead, &secondaryRead, &audioWrite, &audioRead}
{
    interrupts.addSource(&clock);
    // The host reaches board memory through BAR1 unseen by the engines.
    if (config.codec)
        scaler.stopDeferring();
    videoWrite.setExtrasSink([this](InputFrameExtras extras, Machine::Time frameEnd) {
        if (extras.timecode)
            timecode.setEmbedded(*extras.timecode);
        audioWrite.feedLive(extras.audio, frameEnd);
    });
    sri.attach(I2cBus::kControlAddress, &i2c);
    sri.attach(I2cBus::kDataAddress, &i2c);
    sri.attach(SpiBus::kControlAddress, &spi);
    sri.attach(SpiBus::kDataAddress, &spi);
}

// Power-up of the FPGA: every block back to its state after configuration. The connected signals, timecodes
// and audio input stay: they are the outside world.
void Box::Parts::reset(Machine::Time now)
{
    registers.reset();
    interrupts.reset();
    clock.reset();
    sri.reset();
    i2c.reset();
    spi.reset();
    chips.flash().reset();
    control.reset();
    memory.reset();
    codec.reset();
    genlock.reset();
    timecode.reset();
    uart.reset();
    rgbLookup.reset();
    gpDma.reset();
    videoWrite.reset(now);
    mainRead.reset(now);
    secondaryRead.reset(now);
    audioRead.reset();
    audioWrite.reset();
    scaler.reset();
}

std::unique_ptr<Box> Box::create(const BoxConfig& config, std::string& error)
{
    if (config.memoryBytes != 0x4000000 && config.memoryBytes != 0x8000000) {
        error = config.name + ": board memory must be 64 or 128 MB";
        return nullptr;
    }
    std::vector<uint8_t> flash = config.flash.empty() ? makeFlashContents(kSupportedFirmware) : config.flash;
    std::vector<uint8_t> eeprom = config.eeprom.empty() ? makeEepromImage() : config.eeprom;
    if (flash.size() != kFlashSize || eeprom.size() != kEepromSize) {
        error = config.name + ": the flash must hold 2 MB and the EEPROM 256 bytes";
        return nullptr;
    }
    auto flashStore = openStore(config, ".flash", flash, error);
    auto flashStatusStore = flashStore ? openStore(config, ".flash-status", {config.flashStatus}, error) : nullptr;
    auto eepromStore = flashStatusStore ? openStore(config, ".eeprom", eeprom, error) : nullptr;
    if (!eepromStore)
        return nullptr;
    try {
        auto parts = std::make_unique<Parts>(config, std::move(flashStore), std::move(flashStatusStore),
                                             std::move(eepromStore));
        return std::unique_ptr<Box>(new Box(config, std::move(parts)));
    } catch (const std::system_error& e) {
        error = config.name + ": " + e.what();
        return nullptr;
    }
}

Box::Box(const BoxConfig& config, std::unique_ptr<Parts> parts) : m_config(config), m_parts(std::move(parts))
{
    // The contents live in the stores; the copies in the configuration are not needed any more.
    m_config.flash.clear();
    m_config.eeprom.clear();
    configureFpga();
    m_busMaster = std::thread([this, ticket = Machine::Clock::ThreadTicket()]() mutable {
        Machine::Clock::ThreadScope scope(std::move(ticket));
        runBusMaster();
    });
}

Box::~Box()
{
    detach();
    {
        std::lock_guard<Machine::InheritingMutex> lock(m_lock);
        m_stopping = true;
    }
    m_moveWork.wakeAll();
    m_busMaster.join();
}

// Power-up: the FPGA loads its configuration from the flash. Without a valid bitstream and header it runs the
// fallback design, which presents its own device identifier and version 0.0.0 so that it can still be updated.
void Box::configureFpga()
{
    m_firmware = m_config.runningBeforeFlash ? m_config.runningBeforeFlash
                                             : firmwareInFlash(m_parts->flashStore->bytes());
    if (!m_firmware)
        m_parts->log.line("the flash holds no valid firmware: the fallback design runs");
    FirmwareVersion firmware = m_firmware.value_or(FirmwareVersion{});
    uint32_t version = firmware.version | firmware.build << 8 | firmware.track << 16;
    m_parts->configSpace.reset();
    m_parts->configSpace.setFirmware(m_firmware ? ConfigSpace::kDeviceId : ConfigSpace::kFallbackDeviceId, version);
    resetFpga();
}

void Box::resetFpga()
{
    Parts& p = *m_parts;
    p.reset(Machine::Clock::get().now());
    FirmwareVersion firmware = m_firmware.value_or(FirmwareVersion{});
    p.registers.setValue(Reg::FpgaVersion, firmware.version | firmware.build << 8 | firmware.track << 16);
    p.registers.setValue(Reg::BoardConfiguration, uint32_t(firmware.version) << 24 | (firmware.build & 0xF) << 20 |
                             (firmware.track & 0xF) << 16 |
                             (m_config.memoryBytes == 0x8000000 ? k128MegabyteBoard : 0));
    p.registers.setValue(Reg::BoardIdentification, uint32_t(m_config.codec) << 28 | uint32_t(m_config.boardKind) << 16);
}

uint32_t Box::configRead32(uint32_t offset)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    if (m_faults.removed)
        return 0xFFFFFFFF;
    if (offset % 4 || offset >= 0x1000) {
        m_parts->log.line("configuration read at offset 0x%x refused", offset);
        return 0xFFFFFFFF;
    }
    return m_parts->configSpace.read(offset);
}

void Box::configWrite32(uint32_t offset, uint32_t value)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    if (m_faults.removed)
        return;
    if (offset % 4 || offset >= 0x1000) {
        m_parts->log.line("configuration write of 0x%x at offset 0x%x refused", value, offset);
        return;
    }
    m_parts->configSpace.write(offset, value);
}

uint64_t Box::barSize(int bar) const
{
    if (bar == 0)
        return kBar0Size;
    return bar == 1 && m_config.codec ? kBar1Size : 0;
}

void* Box::barMemory(int bar)
{
    return bar == 1 && m_config.codec ? m_parts->memory.window() : nullptr;
}

// What a real bus would abort: an absent BAR, an offset outside it or not on a 4-byte boundary, or memory space
// not enabled. The FPGA counts the first three as PCI errors.
bool Box::checkBarAccess(int bar, uint64_t offset, const char* what)
{
    if (barSize(bar) == 0 || offset >= barSize(bar) || offset % 4) {
        m_parts->log.line("%s of BAR%d at offset 0x%llx refused: %s", what, bar, (unsigned long long)offset,
                          barSize(bar) == 0 ? "no such BAR" : offset % 4 ? "not 4-byte aligned" : "outside the BAR");
        m_parts->control.countPciError();
        return false;
    }
    if (!m_parts->configSpace.memorySpaceEnabled()) {
        m_parts->log.line("%s of BAR%d at offset 0x%llx refused: memory space is not enabled", what, bar,
                          (unsigned long long)offset);
        return false;
    }
    return true;
}

// A busy wait moves only the waiting thread's own time, so a thread may reach the box ahead of the machine's time
// and bring the engines (and the interrupt line) up to then. An access from a thread behind that time happens at
// it, as a bus transaction waits for the one before: otherwise the interrupt filter could read no cause for a
// line that a thread ahead raised, leave it unacknowledged, and the line would never rise again.
void Box::joinBusTime()
{
    if (!Machine::Clock::get().isVirtual())
        return;
    const Machine::Time now = Machine::Clock::get().now();
    if (now < m_busTime)
        Machine::spinFor(m_busTime - now);
    else
        m_busTime = now;
}

uint32_t Box::barRead32(int bar, uint64_t offset)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    if (m_faults.removed)
        return 0xFFFFFFFF;
    if (!checkBarAccess(bar, offset, "read"))
        return 0xFFFFFFFF;
    joinBusTime();
    catchUp();
    uint32_t value = 0;
    if (bar == 1)
        memcpy(&value, static_cast<uint8_t*>(m_parts->memory.window()) + offset, 4);
    else if (m_powered)
        value = m_parts->registers.read(uint32_t(offset));
    settle(lock);
    return value;
}

void Box::barWrite32(int bar, uint64_t offset, uint32_t value)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    if (m_faults.removed || !checkBarAccess(bar, offset, "write"))
        return;
    joinBusTime();
    catchUp();
    if (bar == 1)
        memcpy(static_cast<uint8_t*>(m_parts->memory.window()) + offset, &value, 4);
    else if (m_powered)
        m_parts->registers.write(uint32_t(offset), value);
    settle(lock);
}

void Box::attach(Machine::PciBusPort& port)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    m_detaching = false;
    m_port = &port;
    m_busTime = 0;
    m_powered = true;
    m_lineLevel = false;
    configureFpga();
    // Every later power-up configures from the flash.
    m_config.runningBeforeFlash.reset();
}

void Box::detach()
{
    m_detaching = true;
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    m_port = nullptr;
    // The bus may block while it takes the line or moves data: wait on the platform, so the machine can still
    // go idle.
    while ((m_delivering && m_deliveringThread != std::this_thread::get_id()) || m_moving)
        m_deliveryDone.wait(lock);
    m_lineLevel = false;
    auto callouts = std::move(m_wakeups);
    m_wakeups.clear();
    lock.unlock();
    // A callout may be running and waiting for the lock: cancel waits for it, so never under the lock.
    for (auto& [token, callout] : callouts)
        Machine::Clock::get().cancel(callout.first);
}

void Box::setPowered(bool on)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    if (on == m_powered)
        return;
    catchUp();
    m_powered = on;
    if (on)
        resetFpga();
    settle(lock);
}

// The engines act only while the box is on the bus and powered; a powered-down FPGA is reset at power-up.
bool Box::running() const
{
    return m_port && m_powered;
}

// Carries out what the engines have due by now, in time order, before anything changes their registers.
void Box::catchUp()
{
    if (!running())
        return;
    Machine::Time now = Machine::Clock::get().now();
    for (;;) {
        TimedEngine* next = nullptr;
        Machine::Time at = Machine::kForever;
        for (TimedEngine* engine : m_parts->engines) {
            Machine::Time due = engine->nextEvent();
            if (due < at) {
                at = due;
                next = engine;
            }
        }
        if (!next || at > now)
            return;
        EngineWork work(m_engineWork);
        next->runEvent(at);
    }
}

// A callout for the earliest of: the next engine event, and the next tick that could raise the line.
void Box::scheduleWakeup()
{
    if (!running() || m_detaching)
        return;
    Machine::Time deadline = Machine::kForever;
    if (!m_faults.removed && (m_parts->interrupts.enabled() & BoardClock::kTickBit))
        deadline = m_parts->clock.nextTickDeadline();
    for (TimedEngine* engine : m_parts->engines)
        deadline = std::min(deadline, engine->nextEvent());
    if (deadline == Machine::kForever)
        return;
    for (auto& [token, callout] : m_wakeups)
        if (callout.second <= deadline)
            return;
    uint64_t token = m_nextToken++;
    uint64_t id = Machine::Clock::get().callAt(deadline, [this, token] { onWakeup(token); });
    m_wakeups[token] = {id, deadline};
}

void Box::onWakeup(uint64_t token)
{
    if (m_detaching)
        return;
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    m_wakeups.erase(token);
    catchUp();
    settle(lock);
}

// The engines catch up and the next wake-up is scheduled; a GP-DMA move now due goes to the bus-master thread.
void Box::advance()
{
    catchUp();
    scheduleWakeup();
    if (moveDue())
        m_moveWork.wakeOne();
}

// After every change: the engines advance, then what needs the bus is done without holding the lock (GP-DMA list
// reads, the interrupt line). One thread does that at a time and goes on until nothing is left, so concurrent
// changes cannot leave the line stale; a change made meanwhile (even from inside the bus's interrupt handling on
// this thread) is picked up by its loop. GP-DMA data moves are not done here: a frame's move takes milliseconds,
// and whoever reached the box (the clock's thread at an engine event, the interrupt thread acknowledging) would
// hold every later event and interrupt back for as long.
void Box::settle(std::unique_lock<Machine::InheritingMutex>& lock)
{
    advance();
    if (m_delivering)
        return;
    m_delivering = true;
    m_deliveringThread = std::this_thread::get_id();
    while (m_port && ((running() && m_parts->gpDma.needsList() && doBusWork(lock)) || deliverLine(lock)))
        advance();
    m_delivering = false;
    m_deliveryDone.wakeAll();
}

bool Box::moveDue() const
{
    return running() && !m_stopping && m_parts->gpDma.needsMove();
}

// The box's bus master: moves GP-DMA data as the hardware's engine does, beside everything else the box does.
void Box::runBusMaster()
{
    Machine::markDeviceThread();
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    for (;;) {
        while (!m_stopping && !moveDue())
            m_moveWork.wait(lock);
        if (m_stopping)
            return;
        Machine::followClockPriority(kBusMasterPriority);
        m_moving = true;
        doBusWork(lock);
        m_moving = false;
        m_deliveryDone.wakeAll();
        settle(lock);
    }
}

// The GP-DMA's pending bus work, done without the lock.
bool Box::doBusWork(std::unique_lock<Machine::InheritingMutex>& lock)
{
    GpDma& gpDma = m_parts->gpDma;
    GpDmaBusWork work = gpDma.takeBusWork();
    if (work.kind == GpDmaBusWork::Kind::Move)
        m_parts->memory.settle(MemoryLines::block(work.transfer.boardAddress, work.transfer.boardBytes),
                               work.transfer.toBoard);
    Machine::PciBusPort* port = m_port;
    bool removed = m_faults.removed;
    lock.unlock();
    if (removed)
        work.error = "the box is off the bus";
    else {
        EngineWork timed(m_engineWork);
        work.perform(*port, m_parts->memory.data());
    }
    lock.lock();
    gpDma.busWorkDone(std::move(work), Machine::Clock::get().now());
    return true;
}

// Brings the line one step toward what status AND enable say; false when it already matches.
bool Box::deliverLine(std::unique_lock<Machine::InheritingMutex>& lock)
{
    bool level = m_powered && !m_faults.removed && m_parts->interrupts.lineLevel();
    // Drop the line for one step so that the next one raises it again: a new message for a cause still pending.
    if (m_parts->interrupts.takeResend() && level && m_lineLevel)
        level = false;
    if (level == m_lineLevel)
        return false;
    m_lineLevel = level;
    Machine::PciBusPort* port = m_port;
    lock.unlock();
    port->setInterruptLevel(level);
    lock.lock();
    return true;
}

void Box::setFaults(const Faults& faults)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    if (faults.removed != m_faults.removed)
        m_parts->log.line(faults.removed ? "removed from the bus" : "back on the bus");
    m_faults = faults;
    Parts& p = *m_parts;
    p.memory.setRemoved(faults.removed);
    p.memory.setStuckBusy(faults.memoryWindowStuckBusy);
    p.sri.setFifoStuckFull(faults.serialFifoFull);
    p.sri.setByteTime(faults.serialByteTime);
    p.sri.setReadsAborted(faults.serialReadAborted);
    p.sri.setWrongAddressEcho(faults.serialWrongAddressEcho);
    p.chips.flash().setStuckBusy(faults.flashStuckBusy);
    p.gpDma.setRefused(faults.gpDmaRefused);
    p.gpDma.setNeverDone(faults.gpDmaNeverDone);
    p.gpDma.setBytesPerSecond(faults.gpDmaBytesPerSecond);
    p.scaler.setQueueFull(faults.scalerQueueFull);
    p.scaler.setNeverDone(faults.scalerNeverDone);
    p.scaler.setPixelsPerSecond(faults.scalerPixelsPerSecond);
    p.clock.setStopped(faults.clockStopped);
    settle(lock);
}

Faults Box::faults() const
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_faults;
}

void Box::setFlashTimings(const FlashTimings& timings)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->chips.flash().setTimings(timings);
}

void Box::raiseInterrupt(uint32_t bits)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    m_parts->interrupts.raise(bits);
    settle(lock);
}

void Box::clearInterrupt(uint32_t bits)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    m_parts->interrupts.clear(bits);
    settle(lock);
}

void Box::setTemperature(int16_t value)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    m_parts->chips.temperatureSensor().setTemperature(value);
    settle(lock);
}

uint16_t Box::temperatureSensorRegister(int reg)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->sri.catchUp();
    return m_parts->chips.temperatureSensor().registerValue(reg);
}

void Box::setHdmiColourSpace(HdmiColourSpace colourSpace)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->chips.hdmiReceiver().setColourSpace(colourSpace);
}

void Box::plugHdmiMonitor(const std::vector<uint8_t>& edid)
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    m_parts->chips.hdmiTransmitter().plugMonitor(edid);
    settle(lock);
}

void Box::unplugHdmiMonitor()
{
    std::unique_lock<Machine::InheritingMutex> lock(m_lock);
    catchUp();
    m_parts->chips.hdmiTransmitter().unplugMonitor();
    settle(lock);
}

void Box::setGpioInputs(uint32_t levels)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->control.setGpioInputs(levels);
}

uint32_t Box::peekRegister(int reg)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return reg >= 0 && reg < kRegisterCount ? m_parts->registers.value(reg) : 0;
}

uint32_t Box::interruptStatus()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->interrupts.status();
}

bool Box::interruptLine()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_lineLevel;
}

uint32_t Box::tickCounter()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->clock.counter();
}

bool Box::switchedOff()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->control.switchedOff();
}

uint32_t Box::pciErrorCount()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_parts->registers.value(Reg::PciErrorCounter) & 0xFFFF;
}

std::optional<FirmwareVersion> Box::runningFirmware()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    return m_firmware;
}

// Observing the serial chips first lets the FIFO deliver what is due, as the hardware would have meanwhile.
std::vector<uint8_t> Box::flashContents()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->sri.catchUp();
    auto bytes = m_parts->flashStore->bytes();
    return {bytes.begin(), bytes.end()};
}

uint8_t Box::flashStatus()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->sri.catchUp();
    return m_parts->chips.flash().status(Machine::Clock::get().now());
}

std::vector<uint8_t> Box::eepromContents()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    auto bytes = m_parts->eepromStore->bytes();
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> Box::i2cChipRegisters(uint8_t address)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->sri.catchUp();
    I2cRegisterChip* chip = m_parts->chips.i2cChip(address);
    if (!chip)
        return {};
    return {chip->registers().begin(), chip->registers().end()};
}

std::vector<RegisterWrite> Box::i2cChipWrites(uint8_t address)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->sri.catchUp();
    I2cRegisterChip* chip = m_parts->chips.i2cChip(address);
    return chip ? chip->writes() : std::vector<RegisterWrite>{};
}

void Box::setI2cChipRegister(uint8_t address, uint8_t reg, uint8_t value)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    if (I2cRegisterChip* chip = m_parts->chips.i2cChip(address))
        chip->registers()[reg] = value;
}

std::vector<RegisterWrite> Box::spiChipWrites(uint8_t chipSelect)
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->sri.catchUp();
    SpiRegisterChip* chip = m_parts->chips.spiChip(chipSelect);
    return chip ? chip->writes() : std::vector<RegisterWrite>{};
}

// The caller may read or write the bytes at any time from now on, unseen by the engines.
uint8_t* Box::boardMemory()
{
    std::lock_guard<Machine::InheritingMutex> lock(m_lock);
    m_parts->scaler.stopDeferring();
    return m_parts->memory.data();
}

}  // namespace Emulator
