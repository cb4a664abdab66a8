// The play engine of the QuickTime transfer codec: frames played in the order handed over, without gaps.
#include "PlayEngineQT.h"

#include <IOKit/IOLib.h>

using namespace com_velnor_kdt_VideoOutput;

// Each frame gets its start vertical syncs as it is handed over, not on a clock tick: playBuffer
// takes a free play buffer, fills it, stamps it with the next slot of each output and queues it.
// From then on the clock interrupt alone moves it, through the base's output pass, which follows
// the offsets of processSteps. The two next-slot counters link one frame to the next.
OSDefineMetaClassAndStructors(com_velnor_kdt_PlayEngineQT, com_velnor_kdt_PlayEngine)

bool com_velnor_kdt_PlayEngineQT::init(com_velnor_kdt_TransferBufferQueue* activeTransferQueue,
                                       com_velnor_kdt_BlockingTransferBufferQueue* freeTransferQueue,
                                       com_velnor_kdt_PlayBufferQueue* activePlayQueue,
                                       com_velnor_kdt_BlockingPlayBufferQueue* freePlayQueue,
                                       com_velnor_kdt_LocalAddressQueue* prepareQueue,
                                       com_velnor_kdt_LocalAddressQueue* mainQueue,
                                       com_velnor_kdt_LocalAddressQueue* secondaryQueue,
                                       com_velnor_kdt_VideoOutputDevice* nub, IOWorkLoop* workLoop, IOService* driver)
{
    m_nextMainSlot = 0;
    m_nextSecondarySlot = 0;
    return com_velnor_kdt_PlayEngine::init(activeTransferQueue, freeTransferQueue, activePlayQueue, freePlayQueue,
                                           prepareQueue, mainQueue, secondaryQueue, nub, workLoop, driver);
}

IOReturn com_velnor_kdt_PlayEngineQT::setOutputModes(VideoMode buffer, VideoMode main, VideoMode secondary,
                                                     const VideoOutputInformation& information)
{
    // The slots count vertical syncs of the outputs' modes, so counts made under the old modes
    // mean nothing under the new ones.
    m_nextMainSlot = 0;
    m_nextSecondarySlot = 0;
    return com_velnor_kdt_PlayEngine::setOutputModes(buffer, main, secondary, information);
}

// The codec paces itself, so the scale waits four vertical syncs longer than the SDK engine's (two for whole
// frames).
ProcessStep com_velnor_kdt_PlayEngineQT::processSteps(ProcessMethod method) const
{
    if (method == kProcessBufferProgressive) {
        return {2, 3, 0, 5};
    }
    const uint32_t fields = numberOfVysncsToPlay(method);
    // A method that occupies 3 vertical syncs gives {6, 7, 3, 11}: scaled at 6, fields from 7,
    // done at 11.
    return {6, 7, fields, 8 + fields};
}

// On every clock tick of the frame's start vertical sync: the audio output waits for the first of them at which
// it has a block ready.
void com_velnor_kdt_PlayEngineQT::beforeMainStep(com_velnor_kdt_PlayBuffer* playBuffer, uint32_t vsync)
{
    const uint32_t startAt = playBuffer->mainMethod == kProcessBufferProgressive ? 2 : 5;
    // The difference is unsigned: before the play-at vertical sync it wraps to a huge value and
    // cannot match.
    if (playBuffer->frame.noTimeBase == 0 && vsync - playBuffer->mainProcessInfo.playAtVsync == startAt) {
        m_controller->startOfVideo();
    }
}

void com_velnor_kdt_PlayEngineQT::playBuffer(LocalAddress* boardBuffer, const VideoBuffer* frame,
                                             uint32_t hardwareClock)
{
    com_velnor_kdt_PlayBuffer* playBuffer = m_freePlayQueue->remove();
    if (!playBuffer) {
        IOLog("PlayEngineQT::playBuffer - playBufferPtr is NULL, no more free buffers available.\n");
        m_prepareQueue->add(boardBuffer);
        return;
    }
    fillPlayBuffer(playBuffer, *frame, boardBuffer);
    // Needs the methods already in the play buffer, and must come before the add, since the output
    // pass reads the play-at values of whatever is queued.
    adjustPlayAtVsyncs(playBuffer);
    m_activePlayQueue->add(playBuffer);
}

void com_velnor_kdt_PlayEngineQT::adjustPlayAtVsyncs(com_velnor_kdt_PlayBuffer* playBuffer)
{
    const uint32_t clock = m_clock->getHardwareClockValue() + 1;
    const int32_t mainTicks = int32_t(m_mainTicksPerVsync);
    // Reschedules only when the next slot began more than one vertical sync ago. With 1000 ticks
    // per sync and slot 10, a clock of 11000 keeps the slot and 11001 moves it. Signed arithmetic
    // keeps a clock below one sync negative rather than huge. Both slots are replaced together, so
    // the outputs stay in step.
    if (mainTicks * m_nextMainSlot < int32_t(clock) - mainTicks) {
        determineSlots(clock, playBuffer->mainMethod, playBuffer->secondaryMethod, &m_nextMainSlot,
                       &m_nextSecondarySlot);
    }
    playBuffer->mainProcessInfo.playAtVsync = uint32_t(m_nextMainSlot);
    playBuffer->secondaryProcessInfo.playAtVsync = uint32_t(m_nextSecondarySlot);
    // The next frame starts where this one ends: slot 10 with a method of 2 vertical syncs leads
    // to 12.
    m_nextMainSlot += int32_t(numberOfVysncsToPlay(playBuffer->mainMethod));
    m_nextSecondarySlot += int32_t(numberOfVysncsToPlay(playBuffer->secondaryMethod));
}

void com_velnor_kdt_PlayEngineQT::handleClockInterrupt()
{
    outputPass(m_clock->getHardwareClockValue());
}
