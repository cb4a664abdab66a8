// The play engine of the QuickTime transfer codec: plays each frame handed over on the next vertical syncs of
// the right parity after the frames already queued, and signals the start of video for frames on a time base.
#pragma once

#include "PlayEngine.h"

class com_velnor_kdt_PlayEngineQT : public com_velnor_kdt_PlayEngine {
    OSDeclareDefaultStructors(com_velnor_kdt_PlayEngineQT)

public:
    bool init(com_velnor_kdt_TransferBufferQueue* activeTransferQueue,
              com_velnor_kdt_BlockingTransferBufferQueue* freeTransferQueue,
              com_velnor_kdt_PlayBufferQueue* activePlayQueue, com_velnor_kdt_BlockingPlayBufferQueue* freePlayQueue,
              com_velnor_kdt_LocalAddressQueue* prepareQueue, com_velnor_kdt_LocalAddressQueue* mainQueue,
              com_velnor_kdt_LocalAddressQueue* secondaryQueue, com_velnor_kdt_VideoOutputDevice* nub,
              IOWorkLoop* workLoop, IOService* driver) override;
    IOReturn setOutputModes(VideoMode buffer, VideoMode main, VideoMode secondary,
                            const VideoOutputInformation& information) override;
    void playBuffer(com_velnor_kdt_VideoOutput::LocalAddress* boardBuffer, const VideoBuffer* frame,
                    uint32_t hardwareClock) override;
    void handleClockInterrupt() override;

protected:
    com_velnor_kdt_VideoOutput::ProcessStep processSteps(ProcessMethod method) const override;
    void beforeMainStep(com_velnor_kdt_PlayBuffer* playBuffer, uint32_t vsync) override;

private:
    void adjustPlayAtVsyncs(com_velnor_kdt_PlayBuffer* playBuffer);

    int32_t m_nextMainSlot;
    int32_t m_nextSecondarySlot;
};
