// Forwarding of interrupts and finished transfers to the audio engines; nothing once an engine is gone.
#include "AudioEngineCallbacks.h"

#include "AudioInputEngine.h"
#include "AudioOutputEngine.h"

using Request = com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface::GeneralPurposeDMARequest;

// The engine pointer is fixed at construction; with a null one the interrupt is dropped.
void IntHandlerInCallback::AWDMA_HandlePrimaryInt()
{
    if (m_engine) {
        m_engine->AWDMA_HandlePrimaryInt();
    }
}

void IntHandlerInCallback::AWDMA_HandleSecondInt()
{
    if (m_engine) {
        m_engine->AWDMA_HandleSecondInt();
    }
}

void IntHandlerInCallback::Clock_HandleSecondInt()
{
    if (m_engine) {
        m_engine->Clock_HandleSecondInt();
    }
}

void IntHandlerOutCallback::ARDMA_HandlePrimaryInt()
{
    if (m_engine) {
        m_engine->ARDMA_HandlePrimaryInt();
    }
}

// The request itself is not needed: the capture engine advances by one block per good reply,
// whichever block it was.
void VlnAudioInputGpdmaCallback::reply(bool failed, Request*)
{
    if (m_engine) {
        m_engine->transferFinished(failed);
    }
}

void VlnAudioOutputGpdmaCallback::reply(bool failed, Request* request)
{
    if (m_engine) {
        // The flag and the board address tell the playback engine which kind of block ended and
        // where it lies.
        m_engine->transferFinished(failed, m_silence, request->localMemoryBufferAddress);
    }
}
