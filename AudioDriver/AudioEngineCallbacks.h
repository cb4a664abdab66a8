// What an audio engine offers to its interrupt handler, and the small objects that forward interrupts and
// finished general-purpose transfers to each engine.
#pragma once

#include <DriverHelpers/GeneralPurposeDMAInterface.h>

class com_velnor_kdt_AudioInputEngine;
class com_velnor_kdt_AudioOutputEngine;

class VlnAudioEngineInterface {
public:
    virtual ~VlnAudioEngineInterface() = default;
    virtual void ARDMA_HandlePrimaryInt() = 0;
    virtual void ARDMA_HandleSecondInt() = 0;
    virtual void AWDMA_HandlePrimaryInt() = 0;
    virtual void AWDMA_HandleSecondInt() = 0;
    virtual void GPDMA_HandleSecondInt() = 0;
    virtual void Clock_HandlePrimaryInt() = 0;
    virtual void Clock_HandleSecondInt() = 0;
};

// The capture engine hears the write DMA and the clock tick.
class IntHandlerInCallback : public VlnAudioEngineInterface {
public:
    explicit IntHandlerInCallback(com_velnor_kdt_AudioInputEngine* engine) : m_engine(engine) {}
    void ARDMA_HandlePrimaryInt() override {}
    void ARDMA_HandleSecondInt() override {}
    void AWDMA_HandlePrimaryInt() override;
    void AWDMA_HandleSecondInt() override;
    void GPDMA_HandleSecondInt() override {}
    void Clock_HandlePrimaryInt() override {}
    void Clock_HandleSecondInt() override;

private:
    com_velnor_kdt_AudioInputEngine* m_engine;
};

// The playback engine hears the read DMA's block interrupts only.
class IntHandlerOutCallback : public VlnAudioEngineInterface {
public:
    explicit IntHandlerOutCallback(com_velnor_kdt_AudioOutputEngine* engine) : m_engine(engine) {}
    void ARDMA_HandlePrimaryInt() override;
    void ARDMA_HandleSecondInt() override {}
    void AWDMA_HandlePrimaryInt() override {}
    void AWDMA_HandleSecondInt() override {}
    void GPDMA_HandleSecondInt() override {}
    void Clock_HandlePrimaryInt() override {}
    void Clock_HandleSecondInt() override {}

private:
    com_velnor_kdt_AudioOutputEngine* m_engine;
};

class VlnAudioInputGpdmaCallback
    : public com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequestCallback {
public:
    explicit VlnAudioInputGpdmaCallback(com_velnor_kdt_AudioInputEngine* engine) : m_engine(engine) {}
    void reply(bool failed,
               com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request) override;

private:
    com_velnor_kdt_AudioInputEngine* m_engine;
};

// The playback engine's blocks; the silence block at start has one of its own so that it is counted too.
class VlnAudioOutputGpdmaCallback
    : public com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequestCallback {
public:
    VlnAudioOutputGpdmaCallback(com_velnor_kdt_AudioOutputEngine* engine, bool silence)
        : m_engine(engine), m_silence(silence)
    {
    }
    void reply(bool failed,
               com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request) override;

private:
    com_velnor_kdt_AudioOutputEngine* m_engine;
    bool m_silence;
};
