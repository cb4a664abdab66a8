// Word access to board memory for a driver outside the package, through the 8 MB window of the board's second
// memory range that register 87 places.
#pragma once

#include <IOKit/IOMemoryDescriptor.h>
#include <IOKit/pci/IOPCIDevice.h>

#include <DriverHelpers/OnboardMemoryMapperInterface.h>

#include "Dravo.h"

namespace com_velnor_kdt_Quarnheim {

// Nothing locks: the window is shared state, so callers serialise their accesses.
class OnboardMemoryMapper : public com_velnor_kdt_DriverHelpers::OnboardMemoryMapperInterface {
public:
    static constexpr uint32_t kWindowSize = 0x800000;
    static constexpr int kBusyPolls = 1000;

    OnboardMemoryMapper();
    ~OnboardMemoryMapper() override;
    OnboardMemoryMapper(const OnboardMemoryMapper&) = delete;
    OnboardMemoryMapper& operator=(const OnboardMemoryMapper&) = delete;

    // Maps the second memory range; false (logged) when it cannot.
    bool init(Dravo* dravo, IOPCIDevice* device);

    uint32_t readFromOnBoardMem(uint32_t address) override;
    void writeToOnBoardMem(uint32_t address, uint32_t value) override;
    void readFromOnBoardMem(uint32_t address, void* buffer, uint32_t size) override;
    void writeToOnBoardMem(uint32_t address, void* buffer, uint32_t size) override;
    void resetOnBoardMem(uint32_t address, uint32_t value, uint32_t size) override;

private:
    // The word of `address` through the window, or null when the window did not become ready.
    volatile uint32_t* word(uint32_t address);
    void makeVisible(uint32_t address);
    bool waitUntilReady();

    Dravo* m_dravo;
    IOMemoryMap* m_map;
    volatile uint8_t* m_window;
    uint32_t m_windowBase;
};

}  // namespace com_velnor_kdt_Quarnheim
