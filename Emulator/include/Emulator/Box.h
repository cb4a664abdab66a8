// The emulated HL40 box on the emulated PCI bus: configuration space, BAR0 with the FPGA's registers, BAR1 onto
// board memory when the codec is fitted, interrupts, the board clock, the serial buses and their chips, the
// genlock, timecode and RS-422 port, and the engines that move pictures and sound.
#pragma once

#include "Emulator/BoxConfig.h"
#include "Emulator/CodecState.h"
#include "Emulator/Connectors.h"
#include "Emulator/FirmwareImage.h"
#include "Emulator/RegisterWrite.h"
#include "Emulator/Signals.h"

#include "Machine/Clock.h"
#include "Machine/InheritingMutex.h"
#include "Machine/PciDevice.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Emulator {

class Box : public Machine::PciDevice {
public:
    static constexpr uint32_t kBar0Size = 0x1000;
    static constexpr uint32_t kBar1Size = 8u << 20;

    // Null with `error` set when the configuration is impossible or the box's files cannot be used.
    static std::unique_ptr<Box> create(const BoxConfig& config, std::string& error);
    ~Box() override;
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    // What the box was made from; its flash and EEPROM vectors are empty, since the contents live in the box.
    const BoxConfig& config() const { return m_config; }

    // Machine::PciDevice. A box that is not attached still answers, as on a bus that has not started.
    uint32_t configRead32(uint32_t offset) override;
    void configWrite32(uint32_t offset, uint32_t value) override;
    uint64_t barSize(int bar) const override;
    uint32_t barRead32(int bar, uint64_t offset) override;
    void barWrite32(int bar, uint64_t offset, uint32_t value) override;
    void* barMemory(int bar) override;
    // Attaching powers the box up: the FPGA configures itself from the flash.
    void attach(Machine::PciBusPort& port) override;
    void detach() override;

    // The PCI link's power while the machine sleeps. Powered down, the box stays on the bus: configuration
    // space answers, BAR0 reads 0 (never all ones) and ignores writes. Powered up again, the FPGA's registers
    // are back at their reset values, as after configuration, and the firmware is the same.
    void setPowered(bool on);

    // Fault injection.
    void setFaults(const Faults& faults);
    Faults faults() const;
    void setFlashTimings(const FlashTimings& timings);

    // What the box's engines (and tests standing in for them) signal: latched status bits, and the level bits
    // (24, 26, 27, 29) that register 65 cannot acknowledge.
    void raiseInterrupt(uint32_t bits);
    void clearInterrupt(uint32_t bits);
    void setGpioInputs(uint32_t levels);
    // The temperature sensor's reading, in its format (whole degrees in the high byte, half a degree in bit 7);
    // from its set point on, its alarm holds up status bit 29 until the temperature falls below its hysteresis.
    void setTemperature(int16_t value);
    uint16_t temperatureSensorRegister(int reg);

    // Observation, without side effects on the box.
    uint32_t peekRegister(int reg);
    uint32_t interruptStatus();
    bool interruptLine();
    uint32_t tickCounter();
    bool switchedOff();
    uint32_t pciErrorCount();
    // Processor time the host spent on the engines' own work (their events: pixels, samples, vertical syncs; and
    // the GP-DMA's moves on the bus), so that a measure of the host's cost can leave the emulation out.
    Machine::Time engineWorkTime() const { return m_engineWork.load(); }
    // What the FPGA configured itself with at the last power-up; none when it runs the fallback design.
    std::optional<FirmwareVersion> runningFirmware();
    std::vector<uint8_t> flashContents();
    uint8_t flashStatus();
    std::vector<uint8_t> eepromContents();
    // Register files of the simple chip models; writes in the order they happened. Empty for an address where
    // no such model answers.
    std::vector<uint8_t> i2cChipRegisters(uint8_t address);
    std::vector<RegisterWrite> i2cChipWrites(uint8_t address);
    void setI2cChipRegister(uint8_t address, uint8_t reg, uint8_t value);
    std::vector<RegisterWrite> spiChipWrites(uint8_t chipSelect);
    // The board's frame memory, for tests. From the first call on, every scaler pass is written at its time (the
    // caller may look at any moment); until then a pass is written only once something reads what it wrote.
    uint8_t* boardMemory();
    size_t boardMemorySize() const { return m_config.memoryBytes; }

    // The outside world: signals on the genlock reference and the video inputs (an input without a picture
    // source carries colour bars), the captured timecodes, bytes arriving on the RS-422 line, samples arriving
    // at the audio inputs. They stay when the FPGA is reset.
    // Each connect gives false, with a log line, for a standard the box does not know.
    bool connectReference(int standard);
    void disconnectReference();
    bool connectInput(VideoInput input, int standard, PictureSource source = {}, ExtrasSource extras = {},
                      PackedSource packed = {});
    void disconnectInput(VideoInput input);
    void connectAnalogInput(AnalogConnector connector, int standard, PictureSource source = {});
    void disconnectAnalogInput(AnalogConnector connector);
    void setSdiInputFlags(const SdiInputFlags& flags);
    // What the source on the HDMI input announces (YCbCr 4:2:2 until set).
    void setHdmiColourSpace(HdmiColourSpace colourSpace);
    // A monitor on the HDMI output with its EDID (256 bytes: base block and first extension), or none. Either
    // raises the transmitter's hot-plug and monitor-sense interrupts.
    void plugHdmiMonitor(const std::vector<uint8_t>& edid);
    void unplugHdmiMonitor();
    void setTimecodes(std::optional<TimecodeWords> first, std::optional<TimecodeWords> second);
    void receiveRs422(const std::vector<uint8_t>& bytes);
    void feedAudioInput(const std::vector<int32_t>& samples);

    // What left the box: the bytes sent on the RS-422 line and the audio blocks played and captured since the
    // last call, and the last vertical syncs of each video output (pictures only for the newest `count` syncs
    // set by recordOutputPictures, 0 by default, since copying them costs time at every sync).
    std::vector<uint8_t> takeRs422Sent();
    // The HDMI output's colour lookup: one table's 1024 entries, and whether register 179 bypasses the tables.
    std::vector<uint16_t> rgbLookupTable(LookupColour colour);
    bool rgbLookupBypassed();
    // The HDMI connector's picture at the newest vertical sync of the read engine it shows (pictures recorded on
    // that output with recordOutputPictures), through the lookup tables as they stand; standard -1 when the
    // connector carries nothing or the sync's lines were not kept.
    HdmiPicture hdmiPicture();
    std::vector<AudioBlock> takeAudioPlayed();
    std::vector<AudioBlock> takeAudioCaptured();
    std::vector<OutputFrame> outputFrames(VideoOutput output);
    // What each output connector carries and the audio settings in force, from the registers as they stand.
    OutputConnectors outputConnectors();
    AudioState audioState();
    // The codec's control lines and BAR1's window, on a box with the codec.
    CodecState codecState();
    void recordOutputPictures(VideoOutput output, size_t count);
    // Hands what leaves the box to a recorder as it happens: each output's vertical syncs with their lines and
    // the connectors as they stand then, and each audio block played. The calls come on the engines' time with
    // the box's lock held: they must be quick and must not call the box. An empty tap ends them.
    void setOutputTap(OutputTap tap);

private:
    struct Parts;

    Box(const BoxConfig& config, std::unique_ptr<Parts> parts);

    void configureFpga();
    void resetFpga();
    bool checkBarAccess(int bar, uint64_t offset, const char* what);
    void joinBusTime();
    bool running() const;
    void catchUp();
    void scheduleWakeup();
    void onWakeup(uint64_t token);
    void settle(std::unique_lock<Machine::InheritingMutex>& lock);
    void advance();
    bool moveDue() const;
    void runBusMaster();
    bool doBusWork(std::unique_lock<Machine::InheritingMutex>& lock);
    bool deliverLine(std::unique_lock<Machine::InheritingMutex>& lock);
    void changeInputs(const std::function<void()>& change);
    // False, with a log line, for a standard the box does not know.
    bool knownInputStandard(int standard);

    BoxConfig m_config;
    std::unique_ptr<Parts> m_parts;

    mutable Machine::InheritingMutex m_lock;
    Machine::PciBusPort* m_port = nullptr;
    std::optional<FirmwareVersion> m_firmware;
    Faults m_faults;
    bool m_powered = true;
    bool m_lineLevel = false;
    bool m_delivering = false;
    // Set before detach takes the lock: the clock's wake-ups stop coming back for it, or with time running on
    // they could keep the lock from the detaching thread for as long as the scheduler lets them.
    std::atomic<bool> m_detaching{false};
    std::thread::id m_deliveringThread;
    Machine::WaitQueue m_deliveryDone;
    bool m_moving = false;    // the bus master is moving data without the lock
    bool m_stopping = false;  // the box is going: the bus master ends
    Machine::WaitQueue m_moveWork;
    std::thread m_busMaster;
    // Outstanding wake-up callouts by token: callout id and deadline.
    std::map<uint64_t, std::pair<uint64_t, Machine::Time>> m_wakeups;
    uint64_t m_nextToken = 1;
    // The latest time a BAR access was made at (see joinBusTime).
    Machine::Time m_busTime = 0;
    std::atomic<Machine::Time> m_engineWork{0};
};

}  // namespace Emulator
