// The handler both audio engines register on the board's dispatchers: it tells which engine (read DMA, write DMA
// or clock) interrupted and calls the matching operation of the engine's callback set.
#pragma once

#include <DriverHelpers/InterruptHandler.h>

#include <atomic>

class VlnAudioEngineInterface;
class com_velnor_kdt_AudioDevice;

class AudioInterruptHandler : public com_velnor_kdt_DriverHelpers::InterruptHandler {
public:
    // Cleared (NULL) before the handler is unregistered, so a late interrupt does nothing.
    void SetEngine(VlnAudioEngineInterface* engine) { m_engine.store(engine, std::memory_order_release); }
    void SetDevice(com_velnor_kdt_AudioDevice* device) { m_device = device; }

    void handlePrimaryInterrupt(const com_velnor_kdt_DriverHelpers::InterruptDispatcher* dispatcher) override;
    void handleSecondaryInterrupt(const com_velnor_kdt_DriverHelpers::InterruptDispatcher* dispatcher) override;

private:
    std::atomic<VlnAudioEngineInterface*> m_engine{nullptr};
    com_velnor_kdt_AudioDevice* m_device = nullptr;
};
