// The controller of one player window: transport, points, scrub, jog and shuttle, audio, file information and
// grab; the engine's callbacks reach the views on the main thread, in call order.
#include "MainWindowClass.h"

#include "BackgroundViewClass.h"
#include "FastForwardClass.h"
#include "FileInfoDelegate.h"
#include "FrameGrabDelegate.h"
#include "JogBarClass.h"
#include "MyApplicationDelegate.h"
#include "MyDocument.h"
#include "PlayerDefaults.h"
#include "ScrubingBarClass.h"
#include "SliderCellClass.h"
#include "TimecodeEditorClass.h"
#include "TimecodeFormaterClass.h"
#include "UtilityClass.h"
#include "VlnOpenGLView.h"
#include "VuMeterClass.h"

#include <AppKit/NSAlert.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSValue.h>

#include <algorithm>
#include <array>

namespace {

// The frames given to the views below are fixed positions inside this content area, with y
// counting up from the bottom.
constexpr double kContentWidth = 900, kContentHeight = 600;
const NSRect kPreviewFrame = NSMakeRect(10, 250, 620, 340);

}  // namespace

// The views do not exist yet; loadWindow builds them. The shuttle and the formatter get a pointer
// back to this controller.
MainWindowClass::MainWindowClass()
{
    m_bigFontPtr = NSFont::fontWithName(NSSTR("Helvetica Neue"), 24);
    m_fastForwardPtr = NSRef<FastForwardClass>::adopt(new FastForwardClass(this));
    m_formatter = NSRef<TimecodeFormaterClass>::adopt(new TimecodeFormaterClass);
    m_formatter->setMainWindow(this);
}

MainWindowClass::~MainWindowClass()
{
    *m_open = false;
}

// Queues an effect for the main run loop. Effects capture a bare this, so the reference and the
// flag taken here are what make it valid to run them later.
void MainWindowClass::onMainThread(std::function<void()> effect)
{
    // Keeps the controller alive until the queued block is gone, even if the window closes in
    // between.
    NSRef<MainWindowClass> self(this);
    // The flag is tested when the effect runs, not when it is queued, so an effect that was
    // waiting while the window closed is dropped.
    std::shared_ptr<std::atomic<bool>> open = m_open;
    NSRunLoop::mainRunLoop()->perform(
        [self, open, effect = std::move(effect)] {
            if (*open)
                effect();
        },
        false);
}

// The returned pointer is not an owner: the content view holds the button as its subview.
NSButton* MainWindowClass::addButton(NSView* content, const char* title, NSRect frame, SEL action)
{
    auto button = NSRef<NSButton>::adopt(new NSButton(frame));
    button->setTitle(NSString::string(title));
    button->setAction(std::move(action));
    content->addSubview(button);
    return button;
}

void MainWindowClass::buildTransport(NSView* content)
{
    double x = 10, y = 176, w = 96, h = 30;
    // Hands out frames from left to right with a gap of 6: next(110) at x 10 returns a frame from
    // 10 to 120 and leaves x at 126.
    auto next = [&](double width = 96) {
        NSRect frame = NSMakeRect(x, y, width, h);
        x += width + 6;
        return frame;
    };
    addButton(content, "Previous Frame", next(110), [this](id sender) { gotoPrevButtonPressed(sender); });
    // The state is flipped before the call because playButtonPressed acts on the new value of
    // m_isPlaying: true starts a play, false stops one.
    m_playButton = addButton(content, "Play", next(w), [this](id sender) {
        setIsPlaying(!m_isPlaying);
        playButtonPressed(sender);
    });
    m_playButton->setButtonType(NSPushOnPushOffButton);
    addButton(content, "Next Frame", next(96), [this](id sender) { gotoNextButtonPressed(sender); });
    addButton(content, "Play In to Out", next(120), [this](id sender) { playFromToButtonPressed(sender); });
    addButton(content, "Fast Reverse", next(104), [this](id sender) { fastReverseButtonPressed(sender); });
    addButton(content, "Fast Forward", next(104), [this](id sender) { fastForwardButtonPressed(sender); });
    // A push-on push-off button has already changed its state when its action runs, so the state
    // read here is the one the user asked for.
    m_loopButton = addButton(content, "Loop", next(70), [this](id sender) {
        m_isLooping = m_loopButton->state() == NSOnState;
        loopButtonPressed(sender);
    });
    m_loopButton->setButtonType(NSPushOnPushOffButton);
    m_grabButton = addButton(content, "Grab Frame", next(100), [this](id sender) { takeFrameGrab(sender); });

    // The lambda holds x and y by reference, so resetting them starts the second row.
    x = 10, y = 130;
    m_inPointEditorPtr = NSRef<TimecodeEditorClass>::adopt(new TimecodeEditorClass(next(150)));
    content->addSubview(m_inPointEditorPtr);
    m_takeInButton = addButton(content, "Set In", next(64), [this](id sender) { takeInPointButtonPressed(sender); });
    addButton(content, "Go to In", next(76), [this](id sender) { gotoInPointButtonPressed(sender); });
    m_outPointEditorPtr = NSRef<TimecodeEditorClass>::adopt(new TimecodeEditorClass(next(150)));
    content->addSubview(m_outPointEditorPtr);
    m_takeOutButton = addButton(content, "Set Out", next(70), [this](id sender) { takeOutPointButtonPressed(sender); });
    addButton(content, "Go to Out", next(84), [this](id sender) { gotoOutPointButtonPressed(sender); });
    // Tab from the in point's frames goes on at the out point's hours; past the out point it goes on through the
    // window's other controls (the chain is not closed, or the keys would stay in the two editors).
    m_inPointEditorPtr->setNextKeyView(m_outPointEditorPtr);
    m_currentTimecodeField = NSRef<NSTextField>::adopt(new NSTextField(NSMakeRect(x + 10, y, 170, 30)));
    m_currentTimecodeField->setEditable(false);
    m_currentTimecodeField->setBezeled(false);
    m_currentTimecodeField->setDrawsBackground(false);
    m_currentTimecodeField->setTextColor(NSColor::whiteColor());
    m_currentTimecodeField->setFont(m_bigFontPtr);
    content->addSubview(m_currentTimecodeField);
}

void MainWindowClass::buildAudioControls(NSView* content)
{
    m_volumeSlider = NSRef<NSSlider>::adopt(new NSSlider(NSMakeRect(10, 90, 200, 20)));
    m_volumeSlider->setMinValue(0);
    // The slider's range is in stored volume units; _getVolumeFromSlider turns them into the gain
    // for the engine.
    m_volumeSlider->setMaxValue(PlayerDefaults::kMaxVolume);
    m_volumeSlider->setCell(NSRef<SliderCellClass>::adopt(new SliderCellClass));
    m_volumeSlider->setAction([this](id sender) { setMasterVolume(static_cast<NSSlider*>(sender)->doubleValue()); });
    content->addSubview(m_volumeSlider);
    m_muteButton = addButton(content, "Mute", NSMakeRect(220, 84, 70, 30), [this](id sender) {
        m_muteAudio = m_muteButton->state() == NSOnState;
        muteAudioButtonPressed(sender);
    });
    m_muteButton->setButtonType(NSPushOnPushOffButton);
    // Wraps a setter as a button action, so that the setter receives the box's new state as a
    // bool.
    auto checkBox = [&](const char* title, NSRect frame, std::function<void(bool)> set) {
        NSButton* box = addButton(content, title, frame, [set = std::move(set)](id sender) {
            set(static_cast<NSButton*>(sender)->state() == NSOnState);
        });
        box->setButtonType(NSSwitchButton);
        return box;
    };
    m_ccCheckBox = checkBox("Captions on track", NSMakeRect(10, 50, 150, 24), [this](bool on) { setUseCCAudioTrack(on); });
    m_ccPopUp = NSRef<NSPopUpButton>::adopt(new NSPopUpButton(NSMakeRect(164, 48, 70, 26)));
    // The tag is the track number that fillTrackPopUp gave the item, counted from 1.
    m_ccPopUp->setAction([this](id) { setCcAudioTrack(int32_t(m_ccPopUp->selectedItem()->tag())); });
    content->addSubview(m_ccPopUp);
    m_afdCheckBox = checkBox("AFD on track", NSMakeRect(250, 50, 120, 24), [this](bool on) { setUseAFDAudioTrack(on); });
    m_afdPopUp = NSRef<NSPopUpButton>::adopt(new NSPopUpButton(NSMakeRect(374, 48, 70, 26)));
    m_afdPopUp->setAction([this](id) { setAfdAudioTrack(int32_t(m_afdPopUp->selectedItem()->tag())); });
    content->addSubview(m_afdPopUp);
}

// Builds the whole window, and has to run before updateFromDocument, which uses the views made
// here without checking them.
NSWindow* MainWindowClass::loadWindow()
{
    auto* window = new NSWindow(NSMakeRect(100, 100, kContentWidth, kContentHeight),
                                NSTitledWindowMask | NSClosableWindowMask | NSMiniaturizableWindowMask);
    auto content = NSRef<BackgroundViewClass>::adopt(new BackgroundViewClass(NSMakeRect(0, 0, kContentWidth, kContentHeight)));
    window->setContentView(content);
    m_liveWindowPtr = NSRef<VlnOpenGLView>::adopt(new VlnOpenGLView(kPreviewFrame));
    m_liveWindowPtr->setMainWindow(this);
    content->addSubview(m_liveWindowPtr);
    m_vuMeterPtr = NSRef<VuMeterClass>::adopt(new VuMeterClass(NSMakeRect(640, 250, 250, 340)));
    content->addSubview(m_vuMeterPtr);
    m_scrubingBarPtr = NSRef<ScrubingBarClass>::adopt(new ScrubingBarClass(NSMakeRect(10, 216, 880, 24)));
    m_scrubingBarPtr->setAppDelegatePtr(this);
    content->addSubview(m_scrubingBarPtr);
    buildTransport(content);
    buildAudioControls(content);
    m_jogBarPtr = NSRef<JogBarClass>::adopt(new JogBarClass(NSMakeRect(800, 10, 90, 90)));
    m_jogBarPtr->setAppDelegatePtr(this);
    content->addSubview(m_jogBarPtr);
    // The two editors are created in buildTransport, so this has to come after it.
    m_inPointEditorPtr->setMainWindow(this);
    m_outPointEditorPtr->setMainWindow(this);
    // The grab delegate switches the grab button on and off through this callback.
    m_frameGrabDelegatePtr = NSRef<FrameGrabDelegate>::adopt(
        new FrameGrabDelegate([this](bool enabled) { setIsGrabEnabled(enabled); }));
    m_fileInfoDelegate = NSRef<FileInfoDelegate>::adopt(new FileInfoDelegate);
    return window;
}

// Rebuilds the menu with tracks 1 to max, title and tag being the same number. A movie without
// audio channels leaves it empty and disabled.
void MainWindowClass::fillTrackPopUp(NSPopUpButton* popUp, int32_t max, int32_t selected)
{
    popUp->removeAllItems();
    for (int32_t track = 1; track <= max; ++track) {
        popUp->addItemWithTitle(NSString::stringWithFormat("%d", track));
        popUp->lastItem()->setTag(track);
    }
    popUp->selectItemWithTag(selected);
    popUp->setEnabled(max > 0);
}

// Connects the window to a movie and its engine. The frame count and rate come first because the
// points and the position are derived from them, and the saved settings come last because they
// have to reach the engine.
void MainWindowClass::updateFromDocument(PlaylistClass* playlist, PlaybackEngineClass* engine, int32_t width,
                                         int32_t height)
{
    m_outputWidth = width;
    m_outputHeight = height;
    // Set before the points, so that setInPointFrame and setOutPointFrame also write them into the
    // movie.
    m_playlistPtr = playlist;
    PlaylistElementClass* movie = playlist->getMovieByIndex(0);
    m_frameCount = movie->sampleCount();
    m_frameRate = playlist->frameRate();
    setInPointFrame(0);
    setCurrentFrame(0);
    setOutPointFrame(m_frameCount - 1);
    m_scrubingBarPtr->setFrameCount(m_frameCount);
    m_inPointEditorPtr->setDelegateSelector(&PlayerWindowProtocol::setInPointFrame);
    m_outPointEditorPtr->setDelegateSelector(&PlayerWindowProtocol::setOutPointFrame);
    // The ranges keep the in point at least one frame before the out point: with 100 frames, in
    // may be 0 to 98 and out 1 to 99.
    m_inPointEditorPtr->setMinIndex(0);
    m_inPointEditorPtr->setMaxIndex(m_frameCount - 2);
    m_outPointEditorPtr->setMinIndex(1);
    m_outPointEditorPtr->setMaxIndex(m_frameCount - 1);
    // Copied straight into the fields: the setters would write the same values back to the movie
    // and could make the engine reload it.
    m_useCCAudioTrack = movie->useCCAudioTrack();
    m_ccAudioTrack = movie->ccAudioTrack();
    m_useAFDAudioTrack = movie->useAFDAudioTrack();
    m_afdAudioTrack = movie->afdAudioTrack();
    m_ccAudioTrackMax = m_afdAudioTrackMax = movie->audioChannelCount();
    fillTrackPopUp(m_ccPopUp, m_ccAudioTrackMax, m_ccAudioTrack);
    fillTrackPopUp(m_afdPopUp, m_afdAudioTrackMax, m_afdAudioTrack);
    m_ccCheckBox->setState(m_useCCAudioTrack ? NSOnState : NSOffState);
    m_afdCheckBox->setState(m_useAFDAudioTrack ? NSOnState : NSOffState);
    // From here on the setters reach the engine, which the volume, mute and loop settings at the
    // end rely on.
    m_enginePtr = engine;
    // A picture up to 720 wide that is not anamorphic gets a 4:3 preview, centred in the old
    // frame: a height of 340 gives a width of about 453, and x moves from 10 to about 93.
    if (width <= 720 && !movie->isSdAnamorphic()) {
        NSRect frame = m_liveWindowPtr->frame();
        double narrowed = frame.size.height * 4 / 3;
        m_liveWindowPtr->setFrame(NSMakeRect(frame.origin.x + (frame.size.width - narrowed) / 2, frame.origin.y,
                                             narrowed, frame.size.height));
    }
    m_liveWindowPtr->setupOpenGL(uint32_t(width), uint32_t(height));
    m_vuMeterPtr->setTrackCount(movie->audioChannelCount());
    m_fileInfoDelegate->setFileElement(movie);
    NSWindow* w = window();
    w->setTitle(movie->filePath() ? movie->filePath()->lastPathComponent() : NSSTR("Velnor LoPaKi Playback"));
    NSSize content = w->contentView()->frame().size;
    w->setContentAspectRatio(NSMakeSize(content.width, content.height + 20));
    m_fastForwardPtr->setSpeed(1);
    m_fastForwardPtr->setFrameRate(m_frameRate);
    m_fastForwardPtr->setFrameCount(m_frameCount);
    // The shuttle's callback holds its own reference to the engine, which lasts until
    // windowWillClose clears the callback.
    NSRef<PlaybackEngineClass> shown = engine;
    // Each of the shuttle's frames reaches the box before the next is asked for: a scrub overtaken by the next one
    // would be skipped, and a run held up by the box (a busy computer) would jump frames when it went on.
    m_fastForwardPtr->setEngineScrub([shown](int64_t frame) {
        shown->scrubAtFrame(frame);
        shown->waitForScrub(frame);
    });
    // These calls come after the engine is set, so each value reaches both the control and the
    // engine.
    setMasterVolume(PlayerDefaults::volume());
    setMuteAudio(PlayerDefaults::boolValue(PlayerDefaults::kMuteAudio, false));
    setIsLooping(PlayerDefaults::boolValue(PlayerDefaults::kIsLooping, true));
    setShowFileInfo(PlayerDefaults::boolValue(PlayerDefaults::kShowFileInfo, false));
}

// Without an application delegate the timecode counts as non-drop.
bool MainWindowClass::isDropFrame() const
{
    MyApplicationDelegate* application = MyApplicationDelegate::shared();
    return application && application->isDropFrame();
}

bool MainWindowClass::shuttleRuns() const
{
    return m_fastForwardPtr && m_fastForwardPtr->isPlaying();
}

// Sends the frame to the engine only; the window's position is left to the caller.
void MainWindowClass::showFrame(int64_t frame)
{
    if (m_enginePtr)
        m_enginePtr->scrubAtFrame(frame);
}

// Carries out the state already in m_isPlaying, so callers have to set that first.
void MainWindowClass::playButtonPressed(id)
{
    if (!m_enginePtr)
        return;
    if (m_isPlaying) {
        m_enginePtr->play();
        // Tells scrubAtFrame that something is running and has to be stopped before a single frame
        // is shown.
        m_sendStopBeforeScrub = true;
    } else {
        m_sendStopBeforeScrub = false;
        // Either the shuttle or the engine's own play is running. For the shuttle, ending its run
        // is enough; the engine needs the preview flushed, the stop, and then the frame shown
        // again.
        if (shuttleRuns()) {
            m_fastForwardPtr->stop();
        } else {
            m_liveWindowPtr->flushBuffer();
            stopEngine();
            // stopEngine may have moved m_currentFrame to the last frame on the box, so it is read
            // only now.
            showFrame(m_currentFrame);
        }
    }
    silenceMeters();
}

// Ends whichever run is active, play or shuttle, and brings the button, the flags and the meters
// in line. Unlike playButtonPressed it sets m_isPlaying itself.
void MainWindowClass::stopPlayback()
{
    if (!NSThread::isMainThread()) {
        // The shuttle at an end of the movie: its run ends here (it shows the end frame itself), the window's
        // state follows on the main thread.
        m_fastForwardPtr->stop();
        // The button and the meters are views, so they are changed on the main thread.
        onMainThread([this] {
            m_sendStopBeforeScrub = false;
            setIsPlaying(false);
            silenceMeters();
        });
        return;
    }
    m_sendStopBeforeScrub = false;
    setIsPlaying(false);
    if (shuttleRuns()) {
        m_fastForwardPtr->stop();
    } else if (m_enginePtr) {
        // Flushed before the frame is shown, as the play button does: a flush after it could drop that frame from
        // the preview while the box shows it.
        m_liveWindowPtr->flushBuffer();
        stopEngine();
        showFrame(m_currentFrame);
    }
    silenceMeters();
}

// Positions the preview reported before the stop and still on their way to the main thread are dropped, and the
// position, which may lag what the box already showed, takes the box's last frame: the window stays on the frame
// the stop shows on the box.
void MainWindowClass::stopEngine()
{
    m_enginePtr->stop();
    // Position reports carry the count they were made under. Raising it here makes
    // updateCurrentFrameNumber drop those still queued.
    ++m_stops;
    // A negative number means there is no frame to take over, and the position stays. Otherwise a
    // window at 118 with 121 on the box moves to 121.
    if (const int64_t onBox = m_enginePtr->lastFrameOnBox(); onBox >= 0)
        setCurrentFrame(onBox);
}

// Plays the range between the points, first ending a play or shuttle that is already running.
void MainWindowClass::playFromToButtonPressed(id)
{
    if (!m_enginePtr)
        return;
    if (m_sendStopBeforeScrub) {
        // With the state set to false, playButtonPressed takes its stopping branch.
        setIsPlaying(false);
        playButtonPressed(nullptr);
        m_fastForwardPtr->stop();
    }
    m_enginePtr->playFromInPointToOutPoint();
    setIsPlaying(true);
    // Set after the stop above, which clears it.
    m_sendStopBeforeScrub = true;
}

// The buttons, the jog knob and the go-to-point actions come through here, so stopping a run and
// keeping the frame in range are handled in one place.
void MainWindowClass::scrubAtFrame(int64_t frame)
{
    if (m_sendStopBeforeScrub)
        stopPlayback();
    // With 100 frames, 120 becomes 99 and -1 becomes 0. The inner max keeps the upper bound from
    // falling below the lower one when the movie has no frames.
    frame = std::clamp<int64_t>(frame, 0, std::max<int64_t>(m_frameCount - 1, 0));
    showFrame(frame);
    // The shuttle keeps its own position, which has to follow the window's.
    m_fastForwardPtr->setCurrentFrame(frame);
    setCurrentFrame(frame);
}

void MainWindowClass::gotoPrevButtonPressed(id)
{
    scrubAtFrame(m_currentFrame - 1);
}

void MainWindowClass::gotoNextButtonPressed(id)
{
    scrubAtFrame(m_currentFrame + 1);
}

// A negative step goes back; scrubAtFrame limits the result to the movie.
void MainWindowClass::incrementCurrentFrame(int64_t step)
{
    scrubAtFrame(m_currentFrame + step);
}

void MainWindowClass::gotoInPointButtonPressed(id)
{
    scrubAtFrame(m_inPointFrame);
}

void MainWindowClass::gotoOutPointButtonPressed(id)
{
    scrubAtFrame(m_outPointFrame);
}

// setInPointFrame ignores a frame at or after the out point, the same condition under which the
// button is disabled.
void MainWindowClass::takeInPointButtonPressed(id)
{
    setInPointFrame(m_currentFrame);
}

void MainWindowClass::takeOutPointButtonPressed(id)
{
    setOutPointFrame(m_currentFrame);
}

void MainWindowClass::fastForwardButtonPressed(id)
{
    doFastMoving(+2);
}

void MainWindowClass::fastReverseButtonPressed(id)
{
    doFastMoving(-2);
}

// The first press starts the shuttle at twice the speed in the given direction. While it runs, the
// sign only chooses between lowering and raising the speed.
void MainWindowClass::doFastMoving(int32_t speed)
{
    if (shuttleRuns()) {
        if (speed < 0)
            m_fastForwardPtr->decreaseSpeed();
        else
            m_fastForwardPtr->increaseSpeed();
        return;
    }
    // An ordinary play ends first, which also moves m_currentFrame to the box's last frame, and
    // the shuttle starts from there.
    if (m_isPlaying)
        stopPlayback();
    // Has to follow stopPlayback, which clears both this flag and m_isPlaying.
    m_sendStopBeforeScrub = true;
    setIsPlaying(true);
    m_fastForwardPtr->setSpeed(speed);
    m_fastForwardPtr->setCurrentFrame(m_currentFrame);
    m_fastForwardPtr->start();
}

// The button has already stored the new state. The application delegate gets it if there is one;
// otherwise the window applies it itself.
void MainWindowClass::loopButtonPressed(id)
{
    if (MyApplicationDelegate* application = MyApplicationDelegate::shared())
        application->setIsLooping(m_isLooping);
    else
        setIsLooping(m_isLooping);
}

void MainWindowClass::muteAudioButtonPressed(id)
{
    if (MyApplicationDelegate* application = MyApplicationDelegate::shared())
        application->setMuteAudio(m_muteAudio);
    else
        setMuteAudio(m_muteAudio);
}

void MainWindowClass::takeFrameGrab(id)
{
    if (m_enginePtr)
        m_frameGrabDelegatePtr->askForFrameGrab(m_enginePtr);
}

// Records and shows the state without starting or stopping anything; the callers drive the engine
// or the shuttle.
void MainWindowClass::setIsPlaying(bool playing)
{
    m_isPlaying = playing;
    // A new play may show an error alert again, after stopForEngineError limited the last one to a
    // single alert.
    if (playing)
        m_playErrorShown = false;
    if (m_playButton)
        m_playButton->setState(playing ? NSOnState : NSOffState);
    if (MyApplicationDelegate* application = MyApplicationDelegate::shared())
        application->setIsPlaying(playing);
}

void MainWindowClass::setIsLooping(bool looping)
{
    m_isLooping = looping;
    if (m_loopButton)
        m_loopButton->setState(looping ? NSOnState : NSOffState);
    // Before updateFromDocument and after closing there is no engine, and only the field and the
    // button change.
    if (m_enginePtr)
        m_enginePtr->setIsLoopingEnabled(looping);
}

// Moves the window's position without scrubbing the engine, so the engine's own reports can use it
// without causing another scrub. Calls from other threads are queued to the main one.
void MainWindowClass::setCurrentFrame(int64_t frame)
{
    if (!NSThread::isMainThread()) {
        onMainThread([this, frame] { setCurrentFrame(frame); });
        return;
    }
    m_currentFrame = frame;
    m_scrubingBarPtr->setCurrentFrame(frame);
    // If the formatter gives no text, the field keeps its old one.
    if (m_currentTimecodeField)
        if (NSString* text = m_formatter->stringForObjectValue(NSNumber::numberWithLongLong(frame)))
            m_currentTimecodeField->setStringValue(text);
    // Whether the current frame may become a point depends on the position, so both buttons are
    // checked at each move.
    disableInPointIfAfterOutFrame(frame, m_outPointFrame);
    disableOutPointIfBeforeInFrame(frame, m_inPointFrame);
}

// A frame at or after the out point is ignored, which keeps in below out. An accepted one goes to
// the bar, both editors and the movie.
void MainWindowClass::setInPointFrame(int64_t frame)
{
    if (frame >= m_outPointFrame)
        return;
    m_inPointFrame = frame;
    m_scrubingBarPtr->setInPoint(frame);
    m_inPointEditorPtr->setFrameIndex(frame);
    // The out point's editor may not go below the frame after the new in point.
    m_outPointEditorPtr->setMinIndex(frame + 1);
    // Both ends count: in 10 and out 20 give 11 frames.
    m_inToOutDuration = m_outPointFrame - frame + 1;
    if (m_playlistPtr) {
        m_playlistPtr->getMovieByIndex(0)->setInPoint(frame);
        // The duration is worked out again after the movie has its new point.
        m_playlistPtr->computeDuration();
    }
    disableOutPointIfBeforeInFrame(m_currentFrame, frame);
}

// The mirror of setInPointFrame: a frame at or before the in point is ignored, and the in point's
// editor is limited to the frame before the new out point.
void MainWindowClass::setOutPointFrame(int64_t frame)
{
    if (frame <= m_inPointFrame)
        return;
    m_outPointFrame = frame;
    m_scrubingBarPtr->setOutPoint(frame);
    m_outPointEditorPtr->setFrameIndex(frame);
    m_inPointEditorPtr->setMaxIndex(frame - 1);
    m_inToOutDuration = frame + 1 - m_inPointFrame;
    if (m_playlistPtr) {
        m_playlistPtr->getMovieByIndex(0)->setOutPoint(frame);
        m_playlistPtr->computeDuration();
    }
    disableInPointIfAfterOutFrame(m_currentFrame, frame);
}

// Enables Set In only while the current frame lies before the out point; on the out point itself
// it is off. The button is touched only when the answer changes.
void MainWindowClass::disableInPointIfAfterOutFrame(int64_t current, int64_t out)
{
    bool can = current < out;
    if (can != m_canSetInPoint) {
        m_canSetInPoint = can;
        if (m_takeInButton)
            m_takeInButton->setEnabled(can);
    }
}

// Enables Set Out only while the current frame lies after the in point.
void MainWindowClass::disableOutPointIfBeforeInFrame(int64_t current, int64_t in)
{
    bool can = current > in;
    if (can != m_canSetOutPoint) {
        m_canSetOutPoint = can;
        if (m_takeOutButton)
            m_takeOutButton->setEnabled(can);
    }
}

void MainWindowClass::setIsGrabEnabled(bool enabled)
{
    m_isGrabEnabled = enabled;
    if (m_grabButton)
        m_grabButton->setEnabled(enabled);
}

// Up to 400 the gain rises evenly from 0 to 1, above that seven times as fast: 200 gives 0.5, 400
// gives 1, 600 gives 4.5 and 800 gives 8. Both parts meet at 1, so there is no jump.
double MainWindowClass::_getVolumeFromSlider(double value)
{
    if (value <= 400)
        return value / 400;
    return (value - 400) / 400 * 7 + 1;
}

// The one place that sends a volume to the engine, so mute and slider cannot overrule each other.
void MainWindowClass::applyVolume()
{
    if (m_enginePtr)
        m_enginePtr->setMasterVolume(m_muteAudio ? 0.0 : _getVolumeFromSlider(m_masterVolume));
}

// While muted the value is stored and the movie stays silent until unmuted.
void MainWindowClass::setMasterVolume(double value)
{
    m_masterVolume = value;
    if (m_volumeSlider)
        m_volumeSlider->setDoubleValue(value);
    // Stored in slider units, not as gain, because updateFromDocument passes it back through this
    // method.
    PlayerDefaults::setReal(PlayerDefaults::kVolume, value);
    applyVolume();
}

// The slider's value is left alone, so unmuting brings back the volume set last, even if it was
// changed while muted.
void MainWindowClass::setMuteAudio(bool muted)
{
    m_muteAudio = muted;
    if (m_muteButton)
        m_muteButton->setState(muted ? NSOnState : NSOffState);
    applyVolume();
}

void MainWindowClass::setUseCCAudioTrack(bool use)
{
    m_useCCAudioTrack = use;
    if (m_playlistPtr)
        m_playlistPtr->getMovieByIndex(0)->setUseCCAudioTrack(use);
    // Switching the use of the track on or off reloads the element in the engine, after the movie
    // has the new setting.
    if (m_enginePtr)
        m_enginePtr->reloadElement();
}

void MainWindowClass::setCcAudioTrack(int32_t track)
{
    m_ccAudioTrack = track;
    if (m_playlistPtr)
        m_playlistPtr->getMovieByIndex(0)->setCcAudioTrack(track);
    // A new track number matters to the engine only while the track is in use; otherwise it is
    // just stored for later.
    if (m_useCCAudioTrack && m_enginePtr)
        m_enginePtr->reloadElement();
}

void MainWindowClass::setUseAFDAudioTrack(bool use)
{
    m_useAFDAudioTrack = use;
    if (m_playlistPtr)
        m_playlistPtr->getMovieByIndex(0)->setUseAFDAudioTrack(use);
    // As with the captions, the movie is changed before the engine reloads it.
    if (m_enginePtr)
        m_enginePtr->reloadElement();
}

void MainWindowClass::setAfdAudioTrack(int32_t track)
{
    m_afdAudioTrack = track;
    if (m_playlistPtr)
        m_playlistPtr->getMovieByIndex(0)->setAfdAudioTrack(track);
    if (m_useAFDAudioTrack && m_enginePtr)
        m_enginePtr->reloadElement();
}

// The choice is kept in the field even when there is no panel to show.
void MainWindowClass::setShowFileInfo(bool shown)
{
    m_showFileInfo = shown;
    NSWindow* panel = m_fileInfoDelegate ? m_fileInfoDelegate->fileInfoWindowPtr() : nullptr;
    if (!panel)
        return;
    if (shown)
        panel->orderFront(nullptr);
    else
        panel->orderOut(nullptr);
}

// Gives the editors and the position their own values again, so that their timecode texts are made
// anew, then redraws the content. The argument is ignored.
void MainWindowClass::setNeedsDisplay(bool)
{
    m_inPointEditorPtr->setFrameIndex(m_inPointEditorPtr->frameIndex());
    m_outPointEditorPtr->setFrameIndex(m_outPointEditorPtr->frameIndex());
    setCurrentFrame(m_currentFrame);
    if (NSWindow* w = window())
        w->contentView()->setNeedsDisplay(true);
}

// The main window holds the hardware. Taking it can fail, and then the window reports the error
// and closes.
void MainWindowClass::windowDidBecomeMain(NSWindow*)
{
    if (!m_enginePtr)
        return;
    int32_t result = m_enginePtr->takeHardwareControl();
    // Set before displayError, which reads it: without the hardware the alert runs modally, so it
    // has been dismissed before the close below is queued.
    m_hardwarePresent = result == 0;
    if (m_hardwarePresent) {
        // Puts this window's frame on the box once it has control.
        showFrame(m_currentFrame);
        return;
    }
    displayError(result);
    NSRef<MainWindowClass> self(this);
    // The close waits for the run loop, so the window is not closed inside its own notification;
    // self keeps the controller alive until then.
    NSRunLoop::mainRunLoop()->perform([self] {
        if (NSWindow* w = self->window())
            w->close();
    }, false);
}

void MainWindowClass::windowDidResignMain(NSWindow*)
{
    if (!m_enginePtr)
        return;
    // The stop comes first because it still shows a frame through the engine. The shuttle is
    // covered too, since doFastMoving sets m_isPlaying.
    if (m_isPlaying)
        stopPlayback();
    m_enginePtr->resignHardwareControl();
}

// Takes the window apart once; the flag makes a second call return at once. Clearing it first also
// stops queued effects from touching what is ended below.
void MainWindowClass::windowWillClose(NSWindow* window)
{
    if (!*m_open)
        return;
    *m_open = false;
    if (MyApplicationDelegate* application = MyApplicationDelegate::shared())
        application->setShowFileInfo(false);
    else
        setShowFileInfo(false);
    // The shuttle scrubs through the engine: it ends first.
    m_fastForwardPtr->stop();
    // Drops the reference to the engine that the callback holds.
    m_fastForwardPtr->setEngineScrub(nullptr);
    if (m_enginePtr)
        m_enginePtr->terminateObject();
    // The null checks in the other methods now turn late calls into no-ops.
    m_enginePtr = nullptr;
    m_playlistPtr = nullptr;
    m_liveWindowPtr->terminateObject();
    NSWindowController::windowWillClose(window);
}

// A report from another thread takes the stop count with it: if it was made under 3 and a stop has
// raised the count to 4, it is dropped.
void MainWindowClass::updateCurrentFrameNumber(int64_t frameNumber)
{
    if (NSThread::isMainThread()) {
        setCurrentFrame(frameNumber);
        return;
    }
    uint64_t stops = m_stops;
    onMainThread([this, frameNumber, stops] {
        if (stops == m_stops)
            setCurrentFrame(frameNumber);
    });
}

void MainWindowClass::updateLiveWindow(int32_t playingMode)
{
    if (*m_open)
        m_liveWindowPtr->updateLiveWindow(playingMode);
}

void MainWindowClass::sendBufferToLiveWindow(DecompressedBuffer* buffer)
{
    m_liveWindowPtr->addBuffer(buffer);  // gives the hold back itself once the window closed
}

// Levels measured before the latest silence (blocks the feeder had sent when the play stopped) and those of the
// single blocks a stopped window's scrubs play would stay on the meter: only a play's levels are shown.
void MainWindowClass::updateVuMeter(AudioVuMeterValueMono* values)
{
    // The values are copied because the effect runs after this call has returned. The caller has
    // to supply kColumns of them.
    std::array<AudioVuMeterValueMono, VuMeterClass::kColumns> copy;
    std::copy(values, values + VuMeterClass::kColumns, copy.begin());
    const uint64_t silences = m_meterSilences;
    onMainThread([this, copy, silences] {
        if (silences == m_meterSilences && m_isPlaying)
            m_vuMeterPtr->setData(copy.data());
    });
}

// Raising the count makes levels still queued stale; without it they would light the meter again
// after it was cleared.
void MainWindowClass::silenceMeters()
{
    ++m_meterSilences;
    m_vuMeterPtr->setSilence();
}

// On another thread the error goes through stopForEngineError, which ends the play and calls this
// method again on the main thread.
void MainWindowClass::displayError(int32_t code)
{
    if (!NSThread::isMainThread()) {
        onMainThread([this, code] { stopForEngineError(code); });
        return;
    }
    NSRef<NSAlert> alert = NSRef<NSAlert>::adopt(new NSAlert);
    alert->setAlertStyle(NSCriticalAlertStyle);
    alert->setMessageText(UtilityClass::localizedStringForKey("ErrorTitle"));
    alert->setInformativeText(errorText(code));
    NSWindow* w = window();
    // A sheet needs a visible window, and is used only while this one has the hardware. In the
    // other cases runModal blocks until the alert is dismissed.
    if (w && w->isVisible() && m_hardwarePresent)
        alert->beginSheetModalForWindow(w, [](NSModalResponse) {});
    else
        alert->runModal();
}

// A movie that could not be read to its end names the file and the frame that failed below the code's text.
NSString* MainWindowClass::errorText(int32_t code)
{
    // The engine is asked for details only for a movie error; for other codes the text stays empty
    // and the general message is used.
    const std::string failure =
        code == PlaybackEngineClass::kErrorMovie && m_enginePtr ? m_enginePtr->readFailure() : std::string();
    if (failure.empty() || !m_playlistPtr)
        return UtilityClass::errorToString(code);
    return MyDocument::unusableFile(m_playlistPtr->getMovieByIndex(0)->filePath(), failure);
}

// A play that already stopped (each of the engine's threads asks once it reported an error) stays as it is.
void MainWindowClass::sendStopRequest()
{
    onMainThread([this] {
        // Tested when the effect runs, so of several requests queued together only the first finds
        // a play to stop.
        if (m_isPlaying)
            stopPlayback();
    });
}

// An error of the engine ends its play: the play stops first, so that the box, the preview and the position show
// one frame while the alert is up, and the alert is put up once however many of the engine's threads report it.
void MainWindowClass::stopForEngineError(int32_t code)
{
    if (m_isPlaying)
        stopPlayback();
    if (m_playErrorShown)
        return;
    // Stays set until setIsPlaying starts the next play. It is set before the alert, because a
    // modal alert keeps the run loop going and further reports can arrive meanwhile.
    m_playErrorShown = true;
    displayError(code);
}

void MainWindowClass::setupLiveWindow(uint32_t width, uint32_t height, bool mode, float pixelAspectRatio)
{
    m_liveWindowPtr->setupCodecInfo(width, height, mode, pixelAspectRatio);
}

void MainWindowClass::sendFrameGrab(CIImage* image)
{
    // Holds the image until the main thread has handled it.
    NSRef<CIImage> kept(image);
    onMainThread([this, kept] {
        CIImage* saved = kept;
        double width = saved ? saved->extent().size.width : 0;
        // Only the width is scaled, to the output's: an image 1440 wide for an output of 1920 is
        // stretched by 1.333 and its height stays. A missing or empty image skips this and is
        // passed on as it is.
        if (saved && width > 0 && width != double(m_outputWidth)) {
            NSAffineTransform* scale = NSAffineTransform::transform();
            scale->scaleXBy(double(m_outputWidth) / width, 1.0);
            saved = saved->imageByApplyingTransform(scale);
        }
        m_frameGrabDelegatePtr->saveFrameGrabImage(saved);
    });
}
