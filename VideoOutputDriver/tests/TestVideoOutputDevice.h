// A video output nub for the tests: it stands on the board's own nub and hands out the board's engines, except
// the output and audio controllers, which are the test's, and the read DMAs, which it records before they go to
// the board.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include <Machine/Clock.h>

#include <DriverHelpers/VideoOutputDevice.h>

namespace PlaybackTest {

using namespace com_velnor_kdt_DriverHelpers;

class FakeController : public VideoOutputControllerInterface {
public:
    const VideoOutputInformation* getVideoOutputInfo() const override { return &information; }
    int getBufferVideoModeCount() const override { return int(modes.size()); }
    bool setPreviewVideoMode(VideoMode) override { return true; }
    VideoMode getBufferVideoModeInfo(int index) const override;
    void setBufferVideoMode(int index) override { bufferIndex = index; }
    VideoMode getBufferVideoMode() const override { return getBufferVideoModeInfo(bufferIndex); }
    VideoMode getMainVideoMode() const override { return main; }
    VideoMode getSecondaryVideoMode() const override { return secondary; }
    void registerStartOfVideoCallBack(void (*)(void*), void*) override {}
    void startOfVideo() override { startsOfVideo++; }
    bool enableOutputs(bool) override { return true; }
    int getNumberOfPreparedBuffers() override { return prepared; }
    void setNumberOfPreparedBuffers(int count) override { prepared = count; }

    std::vector<VideoMode> modes;
    VideoMode main = {kVideoStandard1080i5994, kVideoFormatYUV8BitA};
    VideoMode secondary = {kVideoStandardNTSC, kVideoFormatYUV8BitA};
    VideoOutputInformation information = {kVideoOutputStillMode1, kAspectRatioConversionLetterbox, kPulldownSequence0};
    int bufferIndex = -1;
    int startsOfVideo = 0;
    int prepared = 0;
};

class FakeAudioOutput : public AudioOutputInterface {
public:
    bool isAudioSamplingRateSupported(AudioSamplingRateEnum) override { return true; }
    bool setAudioSamplingRate(AudioSamplingRateEnum) override { return true; }
    int getNumberOfChannels() const override { return channels; }
    void muteAllChannels() override { muted = true; }
    void unMuteAllChannels() override { muted = false; }
    void clearLocalBuffers() override {}

    int channels = 16;
    bool muted = true;
};

// One command a read DMA was given.
struct ReadCommand {
    uint32_t clock;  // the hardware clock when it was sent
    Machine::Time time;
    uint32_t tag;  // the first word of board memory at the address then
    uint32_t address;
    VideoDMALineModeEnum lineMode;
    VideoFormatEnum format;
};

class RecordingReadDMA : public VideoReadDMAInterface {
public:
    RecordingReadDMA(VideoReadDMAInterface* board, ClockInterface* clock) : m_board(board), m_clock(clock) {}
    void enable(bool on) override { m_board->enable(on); }
    bool isVideoFormatSupported(VideoFormatEnum format) const override
    {
        return m_board->isVideoFormatSupported(format);
    }
    bool setVideoFormat(VideoFormatEnum format) override { return m_board->setVideoFormat(format); }
    void setStillMode(VideoOutputStillModeEnum mode) override { m_board->setStillMode(mode); }
    void setStillModeAndVideoFormat(VideoOutputStillModeEnum mode, VideoFormatEnum format) override;
    void sendReadCommand(uint32_t address, VideoDMALineModeEnum lineMode) override;
    void forceDmaColor(bool force) override { m_board->forceDmaColor(force); }
    void sendAsynchReadCommand(uint32_t address, VideoFormatEnum format, VideoDMALineModeEnum lineMode,
                               VideoFieldEnum field) override
    {
        m_board->sendAsynchReadCommand(address, format, lineMode, field);
    }
    std::vector<ReadCommand> commands() const;
    // The commands since the last call (long runs keep nothing).
    std::vector<ReadCommand> takeCommands();
    // Reads the first word at a board address (the test's view of board memory).
    std::function<uint32_t(uint32_t)> tagOf;

private:
    VideoReadDMAInterface* m_board;
    ClockInterface* m_clock;
    mutable std::mutex m_lock;
    VideoFormatEnum m_format = kVideoFormatNone;
    std::vector<ReadCommand> m_commands;
};

// The board's audio token, with a hook that runs right after each successful release: another task can take
// the token at that very moment.
class WatchedToken : public ExclusiveAccessInterface {
public:
    explicit WatchedToken(ExclusiveAccessInterface* board) : m_board(board) {}
    bool take(const void* owner) override { return m_board->take(owner); }
    bool release(const void* owner) override;

    std::function<void()> afterRelease;

private:
    ExclusiveAccessInterface* m_board;
};

}  // namespace PlaybackTest

class com_velnor_kdt_TestVideoOutputDevice : public com_velnor_kdt_VideoOutputDevice {
    OSDeclareDefaultStructors(com_velnor_kdt_TestVideoOutputDevice)

public:
    // Stands on `board` (attached to it), with the test's controller and audio output (either may be null).
    static com_velnor_kdt_TestVideoOutputDevice* withBoard(com_velnor_kdt_VideoOutputDevice* board,
                                                           PlaybackTest::FakeController* controller,
                                                           PlaybackTest::FakeAudioOutput* audio);

    com_velnor_kdt_DriverHelpers::ClockInterface* getClockInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* getVideoOutputControllerInterface() const override;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* getMemoryManagerInterface() const override;
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* getGeneralPurposeDMAInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getMainReadDMAInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getSecondaryReadDMAInterface() const override;
    com_velnor_kdt_DriverHelpers::ScalerInterface* getScalerInterface() const override;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getExclusiveAccessInterface() const override;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getAudioExclusiveAccessInterface() const override;
    com_velnor_kdt_DriverHelpers::AudioOutputInterface* getAudioOutputInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::AudioReadDMAInterface* getAudioReadDMAInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::GPIOAccessInterface* getGPIOInterface() const override;

    PlaybackTest::RecordingReadDMA* mainReadDMA() const { return m_main; }
    PlaybackTest::RecordingReadDMA* secondaryReadDMA() const { return m_secondary; }
    PlaybackTest::WatchedToken* audioToken() const { return m_audioToken; }

protected:
    void free() override;

private:
    com_velnor_kdt_VideoOutputDevice* m_board;
    PlaybackTest::FakeController* m_controller;
    PlaybackTest::FakeAudioOutput* m_audio;
    PlaybackTest::RecordingReadDMA* m_main;
    PlaybackTest::RecordingReadDMA* m_secondary;
    PlaybackTest::WatchedToken* m_audioToken;
};
