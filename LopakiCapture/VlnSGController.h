// The capture window's controller: builds everything at start-up and owns record/stop, the input, codec and
// frame-grab actions, and the focus rules that hand the box to other programs.
#pragma once

#include "PreferencesController.h"
#include "VlnCompressor.h"
#include "VlnSequenceGrabber.h"
#include "VolumeControl.h"

#include <AppKit/AppKit.h>

#include <ctime>
#include <functional>
#include <memory>

class NSSlider;
class VlnOpenGLView;
class VuMeterClass;

class VlnSGController : public NSApplicationDelegate, public NSWindowDelegate, public VlnSequenceGrabberOwner {
public:
    VlnSGController();
    ~VlnSGController() override;

    // Builds the window and its controls, then starts up as the interface's awakeFromNib did.
    void applicationDidFinishLaunching(NSApplication* application) override;
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication*) override { return true; }
    void applicationWillTerminate(NSApplication* application) override;
    void windowDidBecomeMain(NSWindow* window) override;
    void windowDidResignMain(NSWindow* window) override;

    void awakeFromNib();
    void recordStop(id sender);
    void selectInput(id sender);
    void grabFrame(id sender);
    void setNumberOfAudioTracks(id sender);
    void setCodec(id sender);
    void setIsSDAnamorphic(id sender);
    void showPreferences(id sender) { m_preferencesController.showPreferences(sender); }
    void showHideVolumeControl(id sender) { m_preferencesController.showHideVolumeControl(sender); }
    void setStopButton() override;
    OSErr record();
    // The file's or folder's own alert for a movie that could not be set up at `path`.
    void showMovieCreationError(OSErr error, const std::string& path);
    std::string createNextMovieFilePath();
    std::string createNextFrameGrabFilePath();
    void loadDefaultVolumes();

    // What tests and the window read.
    VlnSequenceGrabber* sequenceGrabber() const { return m_pSG.get(); }
    PreferencesController& preferencesController() { return m_preferencesController; }
    VolumeControl& volumeControl() { return m_volumeControl; }
    NSWindow* mainWindow() const { return m_mainWindow; }
    NSPopUpButton* inputButton() const { return m_InputButtonPtr; }
    NSButton* recordStopButton() const { return m_recordStopButton; }
    NSButton* escapeButton() const { return m_escapeButton; }
    NSButton* codecButton() const { return m_codecButton; }
    NSButton* grabButton() const { return m_grabButton; }
    NSButton* preferencesButton() const { return m_preferencesButton; }
    NSButton* volumeButton() const { return m_volumeButton; }
    NSTextField* capturingFileNameTextField() const { return m_capturingFileNameTextField; }
    VlnOpenGLView* liveWindow() const { return m_liveWindowPtr; }
    VuMeterClass* meterView() const { return m_vuMeter; }
    NSSlider* gainSlider(int track) const { return m_sliders[track - 1]; }
    bool isSD() const { return m_isSD; }
    // Tests: the clock of the date suffix.
    void setClock(std::function<time_t()> clock) { m_clock = std::move(clock); }

private:
    void makeWindow();
    void makeVolumeControls(NSView* content);
    void makePreferences();
    void layOutVolumeControls(bool shown);
    void showGain(int track);
    void _setupSG();
    void fillInputMenu();
    void setRecordImage(bool recording);
    void enableInputControls();
    // A Record whose recording did not start (`error` from the grabber).
    void recordingNotStarted(OSErr error);

    std::unique_ptr<VlnSequenceGrabber> m_pSG;
    std::unique_ptr<VlnCompressor> m_compressor;
    PreferencesController m_preferencesController;
    VolumeControl m_volumeControl;
    NSWindow* m_mainWindow = nullptr;
    NSButton* m_recordStopButton = nullptr;
    NSButton* m_escapeButton = nullptr;
    NSButton* m_codecButton = nullptr;
    NSButton* m_grabButton = nullptr;
    NSButton* m_preferencesButton = nullptr;
    NSButton* m_volumeButton = nullptr;
    NSPopUpButton* m_InputButtonPtr = nullptr;
    // In the preferences sheet, which owns them.
    NSButton* m_isSDAnamorphicButton = nullptr;
    NSPopUpButton* m_numberOfAudioTrackButton = nullptr;
    NSTextField* m_capturingFileNameTextField = nullptr;
    VlnOpenGLView* m_liveWindowPtr = nullptr;
    VuMeterClass* m_vuMeter = nullptr;
    NSSlider* m_sliders[VolumeControl::kTracks] = {};
    NSTextField* m_gainLabels[VolumeControl::kTracks] = {};  // the window's
    bool m_hasVideo = false, m_isSD = false;
    bool m_showsStop = false;  // the record button shows "Stop"
    std::function<time_t()> m_clock;
};
