// Test support for the board's data movers on the emulated machine: the engines as the nubs hand them out, host
// memory moved by GP-DMA, pictures put into and read out of board memory, and scaler requests run to the end.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <DriverHelpers/AudioNub.h>
#include <DriverHelpers/GeneralPurposeDMAInterface.h>
#include <DriverHelpers/VideoInputDevice.h>
#include <DriverHelpers/VideoOutputDevice.h>
#include <Emulator/Pixels.h>
#include <IOKit/IODMACommand.h>

#include "DriverFixture.h"

namespace QuarnheimTest {

// A range of this program's memory as the function drivers hand one to the GP-DMA queue: a prepared descriptor
// of the program's task and a prepared DMA command with the engine's segment requirements.
class HostRange {
public:
    HostRange(const com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface& engine, void* address, size_t length,
              IODirection direction);
    ~HostRange();
    HostRange(const HostRange&) = delete;
    HostRange& operator=(const HostRange&) = delete;

    IODMACommand* command() const { return m_command; }

private:
    IOMemoryDescriptor* m_descriptor;
    IODMACommand* m_command;
};

// Remembers how each request ended, in the order the replies came.
class ReplyRecorder
    : public com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequestCallback {
public:
    void reply(bool failed, com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request)
        override;
    size_t count() const { return m_count.load(); }
    // The failed flag of reply `index`.
    bool failed(size_t index) const { return m_failed[index]; }
    uint32_t boardAddress(size_t index) const { return m_boardAddresses[index]; }

private:
    static constexpr size_t kCapacity = 64;
    std::atomic<size_t> m_count{0};
    bool m_failed[kCapacity] = {};
    uint32_t m_boardAddresses[kCapacity] = {};
};

// One GP-DMA transfer as a client describes it.
struct GpdmaTransfer {
    void* host;
    size_t length;
    uint32_t direction;  // 0 host to board, 1 board to host
    uint32_t boardAddress;
    uint32_t transferMode = 0;
    uint16_t lineLengthInWords = 0;
    uint16_t hostLineSkip = 0;
    uint32_t priority = 20;
};

class DataMoverTest : public DriverTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Time moves only while the test sleeps, so what it observes happened exactly that long after its last act.
    void sleepMS(uint64_t milliseconds);
    // Runs `work` on the board's work loop, where the function drivers call the engines.
    void onWorkLoop(const std::function<void()>& work);

    com_velnor_kdt_VideoOutputDevice* videoOutputNub();
    com_velnor_kdt_VideoInputDevice* videoInputNub();
    com_velnor_kdt_AudioNub* audioNub();
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* gpdma();
    com_velnor_kdt_DriverHelpers::ScalerInterface* scaler();

    // Queues the transfers together on the work loop; the host ranges must live until the replies came.
    std::vector<std::unique_ptr<HostRange>> queueGpdma(std::initializer_list<GpdmaTransfer> transfers,
                                                       ReplyRecorder& replies);
    // Queues them and waits until each got its reply; the recorder tells how they ended.
    void runGpdma(std::initializer_list<GpdmaTransfer> transfers, ReplyRecorder& replies);
    // One transfer: true when it completed, false when it failed.
    bool moveByGpdma(const GpdmaTransfer& transfer);

    // Queue a scaler request or a clear on the work loop and wait for its completion: the id, or -1 when
    // refused.
    int runScaler(const com_velnor_kdt_DriverHelpers::ScalerInterface::ScalerRequest& request);
    int runClear(uint16_t width, uint16_t height, com_velnor_kdt_DriverHelpers::VideoFormatEnum format,
                 uint32_t address);

    // Sets bits of an FPGA register through the driver's register file (its shadow follows), on the work loop,
    // as a controller of the board does.
    void writeRegisterBits(int reg, uint32_t value, uint32_t mask);

    void storePicture(const Emulator::Picture& picture, int format, uint32_t address, size_t pitch = 0);
    Emulator::Picture loadPicture(int width, int height, int format, uint32_t address, size_t pitch = 0);

    // Waits (machine time) until `done` holds, a second at most.
    bool waitFor(const std::function<bool()>& done);

private:
    int waitForScaler(int id);

    // Counts the test thread as a machine thread from the end of SetUp to the start of TearDown.
    std::optional<Machine::Clock::ThreadScope> m_testThread;
};

}  // namespace QuarnheimTest
