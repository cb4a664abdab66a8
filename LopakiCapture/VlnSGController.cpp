// The capture window and its controller: start-up, record/stop, inputs, codec, frame grabs and window focus.
#include "VlnSGController.h"

#include "CapturePaths.h"
#include "ShowError.h"
#include "SliderCellClass.h"
#include "VlnOpenGLView.h"
#include "VolumeControlTransformer.h"
#include "VuMeterClass.h"

#include <QuickTime/FileReplacement.h>

// The player's slider cell, as the capture application names it.
using SliderCell = SliderCellClass;

namespace {

// The window without the volume controls, which take the bottom of a taller window when shown.
constexpr double kWindowWidth = 1000, kWindowHeight = 630;

// The button comes back with the reference that new gave it. The controller keeps that reference
// and gives it up in its destructor.
NSButton* makeButton(NSRect frame, const char* title, std::function<void(id)> action)
{
    auto* button = new NSButton(frame);
    button->setTitle(NSString::string(title));
    button->setAction(std::move(action));
    return button;
}

}  // namespace

// Both path makers take the time from m_clock, so replacing it changes the time used for movies
// and frame grabs alike.
VlnSGController::VlnSGController() : m_clock([] { return time(nullptr); }) {}

VlnSGController::~VlnSGController()
{
    // The grabber goes first, because it was given pointers to this controller, the live view, the
    // volume control and the compressor, all of which still exist at this point.
    m_pSG.reset();
    // The list holds the controls whose reference from new was kept. Sliders and labels are not in
    // it, as the content view holds those. Entries are null if the window was never made.
    for (NSObject* object : std::initializer_list<NSObject*>{m_recordStopButton, m_escapeButton, m_codecButton,
             m_grabButton, m_preferencesButton, m_volumeButton, m_InputButtonPtr, m_liveWindowPtr, m_vuMeter})
        if (object)
            object->release();
    if (m_mainWindow)
        m_mainWindow->release();
}

void VlnSGController::applicationDidFinishLaunching(NSApplication*)
{
    // What start-up finds missing is told once, on the window.
    FirstAlertOnly startUp;
    // The window comes first because awakeFromNib fills its menu and sets its controls.
    makeWindow();
    awakeFromNib();
    m_mainWindow->makeKeyAndOrderFront(nullptr);
}

void VlnSGController::makeWindow()
{
    m_mainWindow
        = new NSWindow(NSMakeRect(100, 100, kWindowWidth, kWindowHeight), NSTitledWindowMask | NSClosableWindowMask);
    m_mainWindow->setTitle(NSSTR("Velnor Lopaki Capture"));
    m_mainWindow->setDelegate(this);
    NSView* content = m_mainWindow->contentView();
    m_liveWindowPtr = new VlnOpenGLView(NSMakeRect(20, 100, 960, 520));
    m_InputButtonPtr = new NSPopUpButton(NSMakeRect(20, 50, 300, 26));
    m_InputButtonPtr->setAction([this](id sender) { selectInput(sender); });
    m_recordStopButton = makeButton(NSMakeRect(340, 50, 90, 30), "Record", [this](id sender) { recordStop(sender); });
    m_escapeButton = makeButton(NSMakeRect(440, 50, 90, 30), "Escape", [this](id sender) { recordStop(sender); });
    // The Escape key presses this button. It shares recordStop with the Record button, which
    // ignores it unless a recording is running.
    m_escapeButton->setKeyEquivalent(NSSTR("\x1b"));
    m_codecButton = makeButton(NSMakeRect(540, 50, 110, 30), "Compression", [this](id sender) { setCodec(sender); });
    m_grabButton = makeButton(NSMakeRect(660, 50, 110, 30), "Grab Frame", [this](id sender) { grabFrame(sender); });
    m_preferencesButton
        = makeButton(NSMakeRect(780, 50, 110, 30), "Preferences…", [this](id sender) { showPreferences(sender); });
    m_volumeButton
        = makeButton(NSMakeRect(900, 50, 80, 30), "Volume", [this](id sender) { showHideVolumeControl(sender); });
    m_capturingFileNameTextField = NSTextField::labelWithString(NSSTR(""));
    m_capturingFileNameTextField->setFrame(NSMakeRect(20, 14, 960, 22));
    m_capturingFileNameTextField->setHidden(true);
    for (NSView* view : std::initializer_list<NSView*>{m_liveWindowPtr, m_InputButtonPtr, m_recordStopButton,
             m_escapeButton, m_codecButton, m_grabButton, m_preferencesButton, m_volumeButton,
             m_capturingFileNameTextField})
        content->addSubview(view);
    makeVolumeControls(content);
    // Comes last because the preferences need the finished main window.
    makePreferences();
}

// The sheet holds the track-count pop-up and the anamorphic check box, whose actions are the window's.
void VlnSGController::makePreferences()
{
    // The sheet has to be built before its pop-up and check box can be fetched below.
    m_preferencesController.makePreferenceWindow();
    m_preferencesController.setMainWindow(m_mainWindow);
    m_preferencesController.setVolumeControlLayout([this](bool shown) { layOutVolumeControls(shown); });
    m_numberOfAudioTrackButton = m_preferencesController.numberOfAudioTrackButton();
    m_isSDAnamorphicButton = m_preferencesController.isSDAnamorphicButton();
    m_preferencesController.setImmediateActions({nullptr,
        [this] {
            // The control is brought in line with the preferences first, because
            // setNumberOfAudioTracks reads the count from the selected item, not from the
            // preferences.
            m_numberOfAudioTrackButton->selectItemWithTag(
                NSInteger(m_preferencesController.capturePreferences().numberOfAudioTracks));
            setNumberOfAudioTracks(m_numberOfAudioTrackButton);
        },
        [this] {
            // As with the track count, the check box must be set first: setIsSDAnamorphic reads
            // its state from there.
            m_isSDAnamorphicButton->setState(
                m_preferencesController.capturePreferences().isSDAnamorphic ? NSOnState : NSOffState);
            setIsSDAnamorphic(m_isSDAnamorphicButton);
        }});
}

// The level meter and one gain slider per track (0 to 800, unity at 400).
void VlnSGController::makeVolumeControls(NSView* content)
{
    m_vuMeter = new VuMeterClass(NSMakeRect(540, 110, 440, 80));
    m_vuMeter->setHidden(true);
    content->addSubview(m_vuMeter);
    m_volumeControl.setMeter({[this](int count) { m_vuMeter->setTrackCount(count); },
        [this](const AudioVuMeterValueMono* values, int count) { m_vuMeter->setData(values, count); }});
    for (int track = 1; track <= VolumeControl::kTracks; ++track) {
        // The gain as a number under its slider.
        NSTextField* gain = NSTextField::labelWithString(NSSTR("1.00"));
        gain->setFrame(NSMakeRect(18 + 31 * (track - 1), 2, 32, 16));
        gain->setFont(NSFont::systemFontOfSize(9));
        gain->setAlignment(NSCenterTextAlignment);
        gain->setHidden(true);
        content->addSubview(gain);
        m_gainLabels[track - 1] = gain;
        // Tracks count from 1 and stand 31 points apart: track 1 is at x 20, track 2 at 51. With a
        // width of 28, that leaves a gap of 3.
        auto* slider = new NSSlider(NSMakeRect(20 + 31 * (track - 1), 20, 28, 260));
        slider->setHidden(true);
        // The cell goes in before the range and the value, since a slider keeps those in its cell
        // and a later cell would replace them.
        slider->setCell(NSRef<SliderCell>::adopt(new SliderCell));
        slider->setMinValue(0);
        slider->setMaxValue(800);
        slider->setDoubleValue(400);
        // The track number is captured by value, as the loop variable is gone when the slider
        // moves. The position is turned into a gain for the volume control, and the label then
        // reads the slider again.
        slider->setAction([this, track](id sender) {
            auto* moved = dynamic_cast<NSSlider*>(sender);
            if (moved)
                m_volumeControl.setVolumeTrack(track, float(VolumeControlTransformer::gainForPosition(moved->doubleValue())));
            showGain(track);
        });
        content->addSubview(slider);
        // The content view now holds the slider, so m_sliders keeps a borrowed pointer that lasts
        // as long as the view does.
        slider->release();
        m_sliders[track - 1] = slider;
    }
}

// Shown, the volume controls take the bottom of the window and everything else moves up above them.
void VlnSGController::layOutVolumeControls(bool shown)
{
    // The move is relative to where the controls stand, so calls must alternate between shown and
    // hidden; two in a row with the same value would shift everything twice.
    double rise = shown ? PreferencesController::kVolumeControlHeight : -PreferencesController::kVolumeControlHeight;
    for (NSView* view : std::initializer_list<NSView*>{m_liveWindowPtr, m_InputButtonPtr, m_recordStopButton,
             m_escapeButton, m_codecButton, m_grabButton, m_preferencesButton, m_volumeButton,
             m_capturingFileNameTextField}) {
        NSRect frame = view->frame();
        frame.origin.y += rise;
        view->setFrame(frame);
    }
    m_vuMeter->setHidden(!shown);
    for (NSSlider* slider : m_sliders)
        slider->setHidden(!shown);
    for (NSTextField* gain : m_gainLabels)
        gain->setHidden(!shown);
}

void VlnSGController::showGain(int track)
{
    // The label is worked out from the slider's position, so the slider must exist and be set
    // before this is called. Position 400 reads 1.00.
    double gain = VolumeControlTransformer::gainForPosition(m_sliders[track - 1]->doubleValue());
    m_gainLabels[track - 1]->setStringValue(NSString::stringWithFormat("%.2f", gain));
}

void VlnSGController::awakeFromNib()
{
    // The grabber is set up first, because its video size decides the size the compressor is made
    // for.
    _setupSG();
    // A Rect lists top, left, bottom, right, so this is 1920 wide and 1080 high. It stands in when
    // there is no grabber or no video rectangle.
    Rect fallback{0, 0, 1080, 1920};
    Rect* rect = m_pSG ? m_pSG->getVideoRect() : nullptr;
    if (!rect)
        rect = &fallback;
    m_compressor = VlnCompressor::initWithWidth(rect->right, rect->bottom, 2997);
    if (m_pSG)
        m_pSG->setCompressor(m_compressor.get());
    m_preferencesController.loadUserDefaults();
    m_preferencesController.activateCallbacks();
    const Preferences& p = m_preferencesController.capturePreferences();
    m_numberOfAudioTrackButton->selectItemWithTag(NSInteger(p.numberOfAudioTracks));
    m_isSDAnamorphicButton->setState(p.isSDAnamorphic ? NSOnState : NSOffState);
    // Setting the controls does not run their actions, so the grabber is given the same values
    // directly.
    if (m_pSG) {
        m_pSG->setNumberOfAudioChannels(int(p.numberOfAudioTracks));
        m_pSG->isSDAnamorphic(p.isSDAnamorphic);
    }
    enableInputControls();
    loadDefaultVolumes();
}

void VlnSGController::_setupSG()
{
    m_pSG = VlnSequenceGrabber::initWithController(this);
    // Linked before the early return, so the volume control has its preferences even when no
    // grabber could be made.
    m_volumeControl.setPreferencesController(&m_preferencesController);
    if (!m_pSG)
        return;
    m_pSG->setupAVChannels();
    m_preferencesController.setIsTesk(m_pSG->m_bIsTeskEdition());
    fillInputMenu();
    m_pSG->setIdleFrequency(300);
    m_pSG->setLiveWindow(m_liveWindowPtr);
    m_pSG->setVolumeControl(&m_volumeControl);
}

void VlnSGController::fillInputMenu()
{
    m_InputButtonPtr->removeAllItems();
    // The items must stay in the order of the input list, because selectInput passes the menu's
    // index to the grabber as the input's index.
    for (const VlnInput& input : m_pSG->getAllAvailableInputs())
        m_InputButtonPtr->addItemWithTitle(NSString::string(input.getInputName()));
}

// Without an input there is nothing to record, set a codec for or grab from.
void VlnSGController::enableInputControls()
{
    const bool hasInput = m_pSG && m_InputButtonPtr->numberOfItems() > 0;
    for (NSButton* button : {m_recordStopButton, m_codecButton, m_grabButton})
        button->setEnabled(hasInput);
}

// A recording is finished as Stop finishes it before the grabber closes: quitting never leaves a movie that
// nothing can play.
void VlnSGController::applicationWillTerminate(NSApplication*)
{
    if (!m_pSG)
        return;
    if (m_pSG->isRecording())
        m_pSG->stop();
    m_pSG->finalize();
}

void VlnSGController::setRecordImage(bool recording)
{
    // Remembers what the button offers, which can differ from what the grabber is doing.
    // recordStop compares the two to notice a recording that ended by itself.
    m_showsStop = recording;
    const char* name = recording ? "Stop" : "Record";
    NSImage* image = NSImage::imageNamed(NSString::string(name));
    if (image)
        m_recordStopButton->setImage(image);
    // The title is set whether or not an image was found, so the button can be read without one.
    m_recordStopButton->setTitle(NSString::string(name));
}

void VlnSGController::recordStop(id sender)
{
    // Escape can only stop: with no recording running it does nothing.
    if (!m_pSG || (sender == m_escapeButton && !m_pSG->isRecording()))
        return;
    // A Stop never starts a recording: one that ended unseen leaves the window ready to record.
    if (m_showsStop && !m_pSG->isRecording()) {
        setStopButton();
        return;
    }
    const Preferences& p = m_preferencesController.capturePreferences();
    // Both options are passed on at each press, before the branch, so the grabber has the current
    // preferences when it starts and when it stops.
    m_pSG->reportDroppedFrames(p.reportDroppedFrames);
    m_pSG->recordAudio(!p.captureVideoOnly);
    if (m_pSG->isRecording()) {
        m_pSG->stop();
        // After the stop the chosen input is selected again, and m_isSD with it, before the
        // preview resumes.
        selectInput(nullptr);
        setRecordImage(false);
        m_capturingFileNameTextField->setHidden(true);
        m_codecButton->setEnabled(true);
        m_pSG->preview();
        return;
    }
    // This also writes the file's name into the label, which stays hidden until record shows it.
    std::string path = createNextMovieFilePath();
    if (path.empty()) {
        showErrorForKey("MovieDestination");
        return;
    }
    // The default folder is the program's to make; a folder the person chose is not made up.
    if (p.moviePath == PreferencesController::defaultMoviePath())
        NSFileManager::defaultManager()->createDirectoryAtPath(NSString::string(p.moviePath), true, nullptr);
    if (OSErr error = m_pSG->setPath(path)) {
        showMovieCreationError(error, path);
        return;
    }
    // The window changes to its recording state before the grabber is asked to record; if that
    // fails, recordingNotStarted turns it back.
    setRecordImage(true);
    m_codecButton->setEnabled(false);
    if (OSErr error = record())
        recordingNotStarted(error);
}

// The movie set up for it is removed (nothing of it was written, and a file left under its temporary name would be
// kept as an unfinished recording by the next one), the window is as before Record, and the alert says why.
void VlnSGController::recordingNotStarted(OSErr error)
{
    // Compressor and writer can each be missing, so both are tested before the new file is
    // discarded.
    if (m_compressor && m_compressor->getMovieWriter())
        m_compressor->getMovieWriter()->discardNewFile();
    setStopButton();
    m_pSG->preview();
    const char* cause = error == cantDoThatInCurrentMode ? "RecordNoInput"
                        : error == noDeviceForChannel   ? "RecordNoDevice"
                                                        : "RecordError";
    showError(NSString::stringWithFormat("%s\n%s (error %d)", alertText("RecordFailed")->UTF8String(),
                                         alertText(cause)->UTF8String(), int(error)));
}

void VlnSGController::showMovieCreationError(OSErr error, const std::string& path)
{
    // For a missing folder the alert names the folder, not the movie: "/Movies/Clip.mov" is cut at
    // its last slash to "/Movies". A permission or write-protection error keeps the full path and
    // adds the read-only explanation.
    if (error == dirNFErr || error == fnfErr)
        showErrorForKey("MovieFolderMissing", path.substr(0, path.rfind('/')));
    else if (error == permErr || error == wPrErr)
        showErrorForKey("MovieCreationError", "MovieFolderReadOnly", path);
    else
        showErrorForKey("MovieCreationError", path);
}

OSErr VlnSGController::record()
{
    // Whatever the grabber is running, such as the preview, is stopped before the recording
    // starts. The error goes back to recordStop, which resets the window.
    m_pSG->stop();
    m_capturingFileNameTextField->setHidden(false);
    return m_pSG->record();
}

// Puts the window back to ready to record. The codec button is enabled through
// enableInputControls, so it stays off when there is no input.
void VlnSGController::setStopButton()
{
    setRecordImage(false);
    m_capturingFileNameTextField->setHidden(true);
    enableInputControls();
}

void VlnSGController::selectInput(id)
{
    if (!m_pSG)
        return;
    if (m_pSG->selectInput(m_InputButtonPtr->indexOfSelectedItem()) != noErr)
        showErrorForKey("InputUnavailable");
    // Without a rectangle m_isSD keeps its last value. A width of 720 counts as SD, 1920 does not.
    if (Rect* rect = m_pSG->getVideoRect())
        m_isSD = rect->right - rect->left <= 720;
}

void VlnSGController::grabFrame(id)
{
    if (!m_pSG)
        return;
    const std::string path = createNextFrameGrabFilePath();
    // The default folder is the program's to make, as the movie folder is; a folder the person chose is not.
    const std::string folder = PreferencesController::defaultFrameGrabFolder();
    // Only a file lying directly in the default folder has that folder made. With "/A/Grabs" as
    // the default, "/A/Grabs/1.tif" passes, while "/A/Grabs/Day/1.tif" has a further slash and
    // "/A/Grabs2/1.tif" fails the comparison.
    if (path.compare(0, folder.size() + 1, folder + "/") == 0 && path.find('/', folder.size() + 1) == std::string::npos)
        NSFileManager::defaultManager()->createDirectoryAtPath(NSString::string(folder), true, nullptr);
    m_pSG->grabFrame(path, m_preferencesController.capturePreferences().frameGrabFileFormat);
}

void VlnSGController::setNumberOfAudioTracks(id sender)
{
    auto* popUp = dynamic_cast<NSPopUpButton*>(sender);
    // The count is carried in the item's tag, not in its place in the menu. A sender that is no
    // pop-up, or one with nothing selected, changes nothing.
    if (m_pSG && popUp && popUp->selectedItem())
        m_pSG->setNumberOfAudioChannels(int(popUp->selectedItem()->tag()));
}

void VlnSGController::setCodec(id)
{
    if (m_pSG)
        m_pSG->setCodec();
}

void VlnSGController::setIsSDAnamorphic(id)
{
    // The state is read from the check box and not from the sender, so the preferences can call
    // this too. The live view is told even without a grabber.
    bool anamorphic = m_isSDAnamorphicButton->state() == NSOnState;
    if (m_pSG)
        m_pSG->isSDAnamorphic(anamorphic);
    m_liveWindowPtr->setSDAnamorphic(anamorphic);
}

// Back in front: the chosen input is selected again (after another one, so that the box is set up afresh).
void VlnSGController::windowDidBecomeMain(NSWindow*)
{
    if (!m_pSG || m_pSG->isRecording())
        return;
    long index = m_InputButtonPtr->indexOfSelectedItem();
    // From input 0 the detour goes to input 2, from any other to input 0. If the list is too short
    // for that, the chosen input is just selected again.
    long other = index != 0 ? 0 : 2;
    if (size_t(other) < m_pSG->getAllAvailableInputs().size())
        m_pSG->selectInput(other);
    m_pSG->selectInput(index);
}

void VlnSGController::windowDidResignMain(NSWindow*)
{
    // A running recording keeps its channel when the window loses focus; otherwise the channel is
    // released and windowDidBecomeMain selects the input again.
    if (m_pSG && !m_pSG->isRecording())
        m_pSG->releaseChannel();
}

std::string VlnSGController::createNextMovieFilePath()
{
    std::string shown;
    // The leading colons call the free function of the same name; without them the method would be
    // looked up instead. An empty result leaves the label as it was.
    std::string path = ::createNextMovieFilePath(m_preferencesController.capturePreferences(), m_clock(), &shown);
    if (!path.empty())
        m_capturingFileNameTextField->setStringValue(NSString::string(shown));
    return path;
}

std::string VlnSGController::createNextFrameGrabFilePath()
{
    return ::createNextFrameGrabFilePath(m_preferencesController.capturePreferences(), m_clock());
}

void VlnSGController::loadDefaultVolumes()
{
    for (int track = 1; track <= VolumeControl::kTracks; ++track) {
        float gain = m_preferencesController.loadVolumeForTrack(track);
        // The volume control is given the gain directly, since moving a slider from code does not
        // run its action. This also works before the sliders exist.
        m_volumeControl.setVolumeTrack(track, gain);
        if (m_sliders[track - 1]) {
            // positionForGain turns the saved gain into a slider position, and showGain then reads
            // that position for the label.
            m_sliders[track - 1]->setDoubleValue(VolumeControlTransformer::positionForGain(gain));
            showGain(track);
        }
    }
}
