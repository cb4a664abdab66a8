// The audio write engine: stores blocks of captured audio into board memory; status bit 0 marks each block
// written, and its time stamp counts in the units of the video write engine's.
#pragma once

#include <DriverHelpers/AudioWriteDMAInterface.h>

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// Commands come from the board's work loop; the engine keeps no state but its control word's shadow.
class AudioWriteDMA : public com_velnor_kdt_DriverHelpers::AudioWriteDMAInterface {
public:
    AudioWriteDMA();
    ~AudioWriteDMA() override;
    AudioWriteDMA(const AudioWriteDMA&) = delete;
    AudioWriteDMA& operator=(const AudioWriteDMA&) = delete;

    void init(Dravo* dravo);

    void enable(bool enable) override;
    void sendWriteCommand(uint32_t address, uint32_t length, bool synchronous) override;
    // False (and all ones) once the board has gone away.
    bool getTimeStamp(uint32_t* timeStamp) override;

private:
    Dravo* m_dravo;
};

}  // namespace com_velnor_kdt_Quarnheim
