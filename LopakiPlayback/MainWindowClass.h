// The controller of one player window: transport, in and out points, scrub, jog and shuttle, volume and audio
// track choices, file information and frame grab; it feeds the preview and the meters from the engine's
// callbacks, carrying their effects to the main thread in call order. It holds the box while its window is main.
#pragma once

#include "ApplicationCallbackProtocol.h"
#include "PlaybackEngineClass.h"
#include "PlayerWindowProtocol.h"
#include "PlaylistClass.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSDocument.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>

#include <atomic>
#include <functional>
#include <memory>

class FastForwardClass;
class FileInfoDelegate;
class FrameGrabDelegate;
class JogBarClass;
class ScrubingBarClass;
class TimecodeEditorClass;
class TimecodeFormaterClass;
class VlnOpenGLView;
class VuMeterClass;

class MainWindowClass : public NSWindowController, public ApplicationCallbackProtocol, public PlayerWindowProtocol {
public:
    MainWindowClass();
    ~MainWindowClass() override;

    // The window and its views, in place of the interface file.
    NSWindow* loadWindow() override;
    void updateFromDocument(PlaylistClass* playlist, PlaybackEngineClass* engine, int32_t width, int32_t height);

    // Transport.
    void playButtonPressed(id sender);
    void stopPlayback() override;
    void playFromToButtonPressed(id sender);
    void gotoPrevButtonPressed(id sender) override;
    void gotoNextButtonPressed(id sender) override;
    void incrementCurrentFrame(int64_t step) override;
    void gotoInPointButtonPressed(id sender);
    void gotoOutPointButtonPressed(id sender);
    void takeInPointButtonPressed(id sender);
    void takeOutPointButtonPressed(id sender);
    void fastForwardButtonPressed(id sender);
    void fastReverseButtonPressed(id sender);
    void doFastMoving(int32_t speed);
    void loopButtonPressed(id sender);
    void muteAudioButtonPressed(id sender);
    void takeFrameGrab(id sender);
    void scrubAtFrame(int64_t frame) override;

    // Properties with effects.
    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool playing);
    bool isLooping() const { return m_isLooping; }
    void setIsLooping(bool looping);
    int64_t currentFrame() const { return m_currentFrame; }
    void setCurrentFrame(int64_t frame) override;
    int64_t inPointFrame() const { return m_inPointFrame; }
    void setInPointFrame(int64_t frame) override;
    int64_t outPointFrame() const { return m_outPointFrame; }
    void setOutPointFrame(int64_t frame) override;
    int64_t inToOutDuration() const { return m_inToOutDuration; }
    bool canSetInPoint() const { return m_canSetInPoint; }
    bool canSetOutPoint() const { return m_canSetOutPoint; }
    bool isGrabEnabled() const { return m_isGrabEnabled; }
    void setIsGrabEnabled(bool enabled);
    double masterVolume() const { return m_masterVolume; }
    void setMasterVolume(double value);
    bool muteAudio() const { return m_muteAudio; }
    void setMuteAudio(bool muted);
    bool useCCAudioTrack() const { return m_useCCAudioTrack; }
    void setUseCCAudioTrack(bool use);
    int32_t ccAudioTrack() const { return m_ccAudioTrack; }
    void setCcAudioTrack(int32_t track);
    bool useAFDAudioTrack() const { return m_useAFDAudioTrack; }
    void setUseAFDAudioTrack(bool use);
    int32_t afdAudioTrack() const { return m_afdAudioTrack; }
    void setAfdAudioTrack(int32_t track);
    bool showFileInfo() const { return m_showFileInfo; }
    void setShowFileInfo(bool shown);
    bool hardwarePresent() const { return m_hardwarePresent; }
    bool sendStopBeforeScrub() const { return m_sendStopBeforeScrub; }
    double frameRate() const override { return m_frameRate; }
    bool isDropFrame() const override;
    int32_t outputWidth() const { return m_outputWidth; }
    int32_t outputHeight() const { return m_outputHeight; }
    // Redraws the timecodes in the current timecode format.
    void setNeedsDisplay(bool needed);
    // The gain of a slider value: 0 to 1 up to 400, then up to 8 at 800.
    static double _getVolumeFromSlider(double value);

    FrameGrabDelegate* frameGrabDelegate() const { return m_frameGrabDelegatePtr; }
    FileInfoDelegate* fileInfoDelegate() const { return m_fileInfoDelegate; }
    VlnOpenGLView* liveWindow() const { return m_liveWindowPtr; }
    VuMeterClass* vuMeter() const { return m_vuMeterPtr; }
    ScrubingBarClass* scrubingBar() const { return m_scrubingBarPtr; }
    TimecodeEditorClass* inPointEditor() const { return m_inPointEditorPtr; }
    TimecodeEditorClass* outPointEditor() const { return m_outPointEditorPtr; }
    PlaybackEngineClass* engine() const { return m_enginePtr; }
    FastForwardClass* fastForward() const { return m_fastForwardPtr; }

    // Window delegate.
    void windowDidBecomeMain(NSWindow* window) override;
    void windowDidResignMain(NSWindow* window) override;
    void windowWillClose(NSWindow* window) override;

    // The engine's callbacks (any thread).
    void updateCurrentFrameNumber(int64_t frameNumber) override;
    void updateLiveWindow(int32_t playingMode) override;
    void sendBufferToLiveWindow(DecompressedBuffer* buffer) override;
    void updateVuMeter(AudioVuMeterValueMono* values) override;
    void displayError(int32_t code) override;
    void sendStopRequest() override;
    void setupLiveWindow(uint32_t width, uint32_t height, bool mode, float pixelAspectRatio) override;
    void sendFrameGrab(CIImage* image) override;

private:
    // Queues an effect for the main thread: in call order, never waited for, dropped once the window closed.
    void onMainThread(std::function<void()> effect);
    void silenceMeters();
    void showFrame(int64_t frame);
    void stopEngine();
    void stopForEngineError(int32_t code);
    NSString* errorText(int32_t code);
    void disableInPointIfAfterOutFrame(int64_t current, int64_t out);
    void disableOutPointIfBeforeInFrame(int64_t current, int64_t in);
    bool shuttleRuns() const;
    void applyVolume();
    void updateControls();
    void buildTransport(NSView* content);
    void buildAudioControls(NSView* content);
    NSButton* addButton(NSView* content, const char* title, NSRect frame, SEL action);
    void fillTrackPopUp(NSPopUpButton* popUp, int32_t max, int32_t selected);

    NSRef<ScrubingBarClass> m_scrubingBarPtr;
    NSRef<TimecodeEditorClass> m_inPointEditorPtr, m_outPointEditorPtr;
    NSRef<VlnOpenGLView> m_liveWindowPtr;
    NSRef<VuMeterClass> m_vuMeterPtr;
    NSRef<JogBarClass> m_jogBarPtr;
    NSRef<FrameGrabDelegate> m_frameGrabDelegatePtr;
    NSRef<FileInfoDelegate> m_fileInfoDelegate;
    NSRef<PlaybackEngineClass> m_enginePtr;
    NSRef<PlaylistClass> m_playlistPtr;
    NSRef<FastForwardClass> m_fastForwardPtr;
    NSRef<TimecodeFormaterClass> m_formatter;
    NSRef<NSTextField> m_currentTimecodeField, m_durationField;
    NSRef<NSButton> m_playButton, m_loopButton, m_muteButton, m_grabButton, m_takeInButton, m_takeOutButton,
        m_ccCheckBox, m_afdCheckBox;
    NSRef<NSPopUpButton> m_ccPopUp, m_afdPopUp;
    NSRef<NSSlider> m_volumeSlider;
    bool m_isPlaying = false, m_isLooping = false, m_canSetInPoint = true, m_canSetOutPoint = true;
    bool m_playErrorShown = false;  // the engine's error of the latest play was put up
    bool m_isGrabEnabled = true;
    std::atomic<int64_t> m_currentFrame{0};
    std::atomic<uint64_t> m_stops{0};  // engine stops so far (positions reported before one are dropped)
    std::atomic<uint64_t> m_meterSilences{0};  // meter silences so far (levels measured before one are dropped)
    std::atomic<int64_t> m_inPointFrame{0}, m_outPointFrame{99}, m_inToOutDuration{0};
    double m_masterVolume = 400.0;
    bool m_muteAudio = false, m_useCCAudioTrack = false;
    int32_t m_ccAudioTrack = 1, m_ccAudioTrackMax = 0;
    bool m_useAFDAudioTrack = false;
    int32_t m_afdAudioTrack = 1, m_afdAudioTrackMax = 0;
    bool m_showFileInfo = false;
    NSRef<NSFont> m_bigFontPtr;
    bool m_sendStopBeforeScrub = false;
    bool m_hardwarePresent = false;
    double m_frameRate = 25.0;
    int32_t m_outputWidth = 0, m_outputHeight = 0;
    int64_t m_frameCount = 0;
    // Cleared when the window closes; queued effects test it before they run.
    std::shared_ptr<std::atomic<bool>> m_open = std::make_shared<std::atomic<bool>>(true);
};
