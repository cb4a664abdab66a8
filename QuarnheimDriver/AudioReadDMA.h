// The audio read engine: plays blocks of board memory to the audio outputs; status bit 2 marks each block read.
#pragma once

#include <DriverHelpers/AudioReadDMAInterface.h>

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// Commands come from the board's work loop; the engine keeps no state but its control word's shadow.
class AudioReadDMA : public com_velnor_kdt_DriverHelpers::AudioReadDMAInterface {
public:
    AudioReadDMA();
    ~AudioReadDMA() override;
    AudioReadDMA(const AudioReadDMA&) = delete;
    AudioReadDMA& operator=(const AudioReadDMA&) = delete;

    void init(Dravo* dravo);

    void enable(bool enable) override;
    void sendReadCommand(uint32_t address, uint32_t length, bool synchronous) override;

private:
    Dravo* m_dravo;
};

}  // namespace com_velnor_kdt_Quarnheim
