// A video output nub for the tests: the board's engines with the test's controllers and recorded read DMAs.
#include "TestVideoOutputDevice.h"

#include <libkern/c++/OSString.h>

using namespace com_velnor_kdt_DriverHelpers;

// Pairs with OSDeclareDefaultStructors in the class and names the direct superclass; it stands at
// global scope, as the class does.
OSDefineMetaClassAndStructors(com_velnor_kdt_TestVideoOutputDevice, com_velnor_kdt_VideoOutputDevice)

namespace PlaybackTest {

// The index starts at -1, so getBufferVideoMode() answers g_invalidVideoMode until a mode is set.
// Casting the size to int keeps the comparison signed.
VideoMode FakeController::getBufferVideoModeInfo(int index) const
{
    return index >= 0 && index < int(modes.size()) ? modes[size_t(index)] : g_invalidVideoMode;
}

// Read commands carry no format of their own, so the one given here is kept and stamped on each
// later command; until then they record kVideoFormatNone. The lock is dropped before the board is
// called.
void RecordingReadDMA::setStillModeAndVideoFormat(VideoOutputStillModeEnum mode, VideoFormatEnum format)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_format = format;
    }
    m_board->setStillModeAndVideoFormat(mode, format);
}

// The entry is made before the board gets the command, so clock, time and tag show the moment of
// sending. Without a tagOf hook the tag is 0. The hook runs under m_lock, which is not recursive,
// so it must not call commands() or takeCommands() on this object.
void RecordingReadDMA::sendReadCommand(uint32_t address, VideoDMALineModeEnum lineMode)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_commands.push_back({m_clock->getHardwareClockValue(), Machine::Clock::get().now(),
                              tagOf ? tagOf(address) : 0, address, lineMode, m_format});
    }
    m_board->sendReadCommand(address, lineMode);
}

std::vector<ReadCommand> RecordingReadDMA::commands() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_commands;
}

// Swapping under the lock hands over the whole list and leaves an empty one, so a command sent
// meanwhile lands in this batch or the next, never in both.
std::vector<ReadCommand> RecordingReadDMA::takeCommands()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<ReadCommand> taken;
    taken.swap(m_commands);
    return taken;
}

// The hook runs on the releasing thread before the caller learns the result, so a take made inside
// it comes ahead of whatever the caller does next. A refused release does not run it.
bool WatchedToken::release(const void* owner)
{
    const bool released = m_board->release(owner);
    if (released && afterRelease) {
        afterRelease();
    }
    return released;
}

}  // namespace PlaybackTest

// Returns a nub whose reference belongs to the caller, or null if init or attach fails. The board,
// controller and audio output are borrowed and must outlive their use through the nub.
com_velnor_kdt_TestVideoOutputDevice* com_velnor_kdt_TestVideoOutputDevice::withBoard(
    com_velnor_kdt_VideoOutputDevice* board, PlaybackTest::FakeController* controller,
    PlaybackTest::FakeAudioOutput* audio)
{
    auto* nub = OSTypeAlloc(com_velnor_kdt_TestVideoOutputDevice);
    if (!nub->init()) {
        nub->release();
        return nullptr;
    }
    nub->m_board = board;
    nub->m_controller = controller;
    nub->m_audio = audio;
    // An engine the board lacks gets no recorder, so the getter answers null just as the board's
    // does.
    nub->m_main = board->getMainReadDMAInterface()
                      ? new PlaybackTest::RecordingReadDMA(board->getMainReadDMAInterface(), board->getClockInterface())
                      : nullptr;
    nub->m_secondary = board->getSecondaryReadDMAInterface() ? new PlaybackTest::RecordingReadDMA(
                                                                   board->getSecondaryReadDMAInterface(),
                                                                   board->getClockInterface())
                                                             : nullptr;
    nub->m_audioToken = new PlaybackTest::WatchedToken(board->getAudioExclusiveAccessInterface());
    for (const char* key : {"VelnorProductName", "VelnorSoftwareVersion", "VelnorUniqueID"}) {
        nub->setProperty(key, board->getProperty(key));
    }
    // Attached last, once the wrappers and properties are in place. On failure, dropping the
    // reference lets free() delete the wrappers.
    if (!nub->attach(board)) {
        nub->release();
        return nullptr;
    }
    return nub;
}

// Deletes just the wrappers made in withBoard(); a missing recorder is null, which delete accepts.
// The superclass goes last because its free() ends the object's life.
void com_velnor_kdt_TestVideoOutputDevice::free()
{
    delete m_main;
    delete m_secondary;
    delete m_audioToken;
    com_velnor_kdt_VideoOutputDevice::free();
}

ClockInterface* com_velnor_kdt_TestVideoOutputDevice::getClockInterface() const
{
    return m_board->getClockInterface();
}

VideoOutputControllerInterface* com_velnor_kdt_TestVideoOutputDevice::getVideoOutputControllerInterface() const
{
    return m_controller;
}

MemoryManagerInterface* com_velnor_kdt_TestVideoOutputDevice::getMemoryManagerInterface() const
{
    return m_board->getMemoryManagerInterface();
}

GeneralPurposeDMAInterface* com_velnor_kdt_TestVideoOutputDevice::getGeneralPurposeDMAInterface() const
{
    return m_board->getGeneralPurposeDMAInterface();
}

// The same object mainReadDMA() gives the test, so commands sent through this interface appear in
// its record.
VideoReadDMAInterface* com_velnor_kdt_TestVideoOutputDevice::getMainReadDMAInterface() const
{
    return m_main;
}

VideoReadDMAInterface* com_velnor_kdt_TestVideoOutputDevice::getSecondaryReadDMAInterface() const
{
    return m_secondary;
}

ScalerInterface* com_velnor_kdt_TestVideoOutputDevice::getScalerInterface() const
{
    return m_board->getScalerInterface();
}

ExclusiveAccessInterface* com_velnor_kdt_TestVideoOutputDevice::getExclusiveAccessInterface() const
{
    return m_board->getExclusiveAccessInterface();
}

// The watched wrapper, unlike the video token above, so releases made through it can trigger the
// test's hook.
ExclusiveAccessInterface* com_velnor_kdt_TestVideoOutputDevice::getAudioExclusiveAccessInterface() const
{
    return m_audioToken;
}

AudioOutputInterface* com_velnor_kdt_TestVideoOutputDevice::getAudioOutputInterfacePointer() const
{
    return m_audio;
}

// Audio reads go straight to the board's engine, although the audio output beside it is the
// test's.
AudioReadDMAInterface* com_velnor_kdt_TestVideoOutputDevice::getAudioReadDMAInterfacePointer() const
{
    return m_board->getAudioReadDMAInterfacePointer();
}

GPIOAccessInterface* com_velnor_kdt_TestVideoOutputDevice::getGPIOInterface() const
{
    return m_board->getGPIOInterface();
}
