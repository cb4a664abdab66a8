// Tells the audio engines' interrupt sources apart and forwards each to the engine's callback set.
#include "AudioInterruptHandler.h"

#include "AudioDevice.h"
#include "AudioEngineCallbacks.h"

using com_velnor_kdt_DriverHelpers::InterruptDispatcher;

namespace {

using Member = void (VlnAudioEngineInterface::*)();
// One table per interrupt phase holds the callback for each source, so dispatch() tests the
// sources in one place and the two handlers differ only in the table they pass.
struct PhaseMembers {
    Member readDma;
    Member writeDma;
    Member clock;
};
// The entries are matched by position to readDma, writeDma and clock. All three have the same
// type, so a swapped pair would still compile.
constexpr PhaseMembers kPrimary = {&VlnAudioEngineInterface::ARDMA_HandlePrimaryInt,
                                   &VlnAudioEngineInterface::AWDMA_HandlePrimaryInt,
                                   &VlnAudioEngineInterface::Clock_HandlePrimaryInt};
constexpr PhaseMembers kSecondary = {&VlnAudioEngineInterface::ARDMA_HandleSecondInt,
                                     &VlnAudioEngineInterface::AWDMA_HandleSecondInt,
                                     &VlnAudioEngineInterface::Clock_HandleSecondInt};

// Takes the engine as a value its caller loaded once, so SetEngine(NULL) during the call cannot
// clear the pointer between the check and the calls below. A source that matches none of the three
// is ignored.
void dispatch(VlnAudioEngineInterface* engine, const com_velnor_kdt_AudioDevice* device,
              const InterruptDispatcher* source, const PhaseMembers& members)
{
    if (!engine || !device) {
        return;
    }
    if (source == device->readDma()) {
        (engine->*members.readDma)();
    }
    if (source == device->writeDma()) {
        (engine->*members.writeDma)();
    }
    if (source == device->clock()) {
        (engine->*members.clock)();
    }
}

}  // namespace

void AudioInterruptHandler::handlePrimaryInterrupt(const InterruptDispatcher* dispatcher)
{
    dispatch(m_engine.load(std::memory_order_acquire), m_device, dispatcher, kPrimary);
}

void AudioInterruptHandler::handleSecondaryInterrupt(const InterruptDispatcher* dispatcher)
{
    dispatch(m_engine.load(std::memory_order_acquire), m_device, dispatcher, kSecondary);
}
