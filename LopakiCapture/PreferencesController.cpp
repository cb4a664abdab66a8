// The capture settings in the defaults domain "com.velnor.kdt.Lopaki_Capture", checked as they are read.
#include "PreferencesController.h"

#include <AppKit/AppKit.h>
#include <Foundation/Foundation.h>

#include <algorithm>

namespace {

// Holds the capture settings in one Preferences struct and moves them between the defaults domain,
// that struct and the controls of a sheet. OK copies the controls into the struct and then stores
// it; Cancel reloads the struct from the store. Resolution, track count and the anamorphic setting
// enter the struct as they are picked and run the ImmediateActions, so a cancel has to run those
// again to undo them. setIsTesk belongs before loadUserDefaults, because the load's track limit
// depends on it. The sheet is optional: loading, saving and cancelling also work before
// makePreferenceWindow has run.
constexpr uint32_t kMaxTracks = 16, kTeskTracks = 8;
// Must stay in ascending order: fillTrackCounts stops at the first count above the Tesk's 8, so a
// smaller count placed after it would be lost there.
constexpr NSInteger kTrackCounts[] = {2, 4, 8, 16};
constexpr double kSheetWidth = 580, kRowHeight = 32, kLabelWidth = 150, kFirstRowFromTop = 44;
constexpr int kSheetRows = 12;
constexpr float kMaxGain = 8.0f;
// The last index of the sheet's format list (TIFF 0 to PNG 4). A format added there needs this
// raised too, or its stored value loads as 0.
constexpr int32_t kMaxGrabFormat = 4;

NSString* key(const char* name)
{
    return NSString::string(name);
}

// A key with neither a stored nor a registered value gives null, and building a std::string from a
// null pointer is undefined, so null becomes the empty string.
std::string stringOf(NSString* value)
{
    return value ? std::string(value->UTF8String()) : std::string();
}

// Registered values are fallbacks: they answer reads of keys that have nothing stored and are not
// saved themselves. Settings left out here, such as movieResolution and the filename formats, read
// as 0, the first choice of their pop-ups.
void registerDefaults(NSUserDefaults* defaults)
{
    NSMutableDictionary* registered = NSMutableDictionary::dictionary();
    registered->setObject(NSString::string(PreferencesController::defaultMoviePath()), key("moviePath"));
    registered->setObject(NSSTR("untitled"), key("movieName"));
    registered->setObject(NSSTR("~/Pictures/untitled"), key("frameGrabBaseFilePath"));
    registered->setObject(NSNumber::numberWithInteger(16), key("numberOfAudioTracks"));
    registered->setObject(NSNumber::numberWithBool(true), key("reportDroppedFrames"));
    registered->setObject(NSNumber::numberWithBool(false), key("captureVideoOnly"));
    registered->setObject(NSNumber::numberWithBool(false), key("isSDAnamorphic"));
    // Without these an unset track would read as 0, which loadVolumeForTrack accepts as a valid
    // gain, and the track would be silent instead of at 1.0.
    for (int track = 1; track <= 16; ++track)
        registered->setObject(NSNumber::numberWithFloat(1.0f), key(PreferencesController::trackToString(track).c_str()));
    defaults->registerDefaults(registered);
}

// A path as the sheet shows it: whole (the label elides it in the middle), in one form (the home folder spelled out).
void showPath(NSTextField* field, const std::string& path)
{
    // For display alone: "~/Pictures/untitled" appears with the home folder in place of the tilde,
    // while the struct and the store keep the path as it was.
    NSString* whole = NSString::string(path)->stringByStandardizingPath();
    field->setStringValue(whole);
    field->setToolTip(whole);
}

// A window that would reach past the screen's top moves down by as much, never past the screen's bottom.
NSRect keptOnScreen(NSRect frame)
{
    NSScreen* screen = NSScreen::mainScreen();
    if (!screen)
        return frame;
    const NSRect bounds = screen->frame();
    // The origin is the bottom left corner and y grows upward. On a screen 1080 high, a frame at y
    // 500 and 700 high tops out at 1200, is 120 over and moves to y 380. One 1200 high at y 0
    // would go to -120, so it stays at 0 and still passes the top.
    double over = frame.origin.y + frame.size.height - (bounds.origin.y + bounds.size.height);
    if (over > 0)
        frame.origin.y = std::max(bounds.origin.y, frame.origin.y - over);
    return frame;
}

// The sheet hangs from the top of its window, centred across it.
NSRect sheetFrameOn(NSRect window, NSRect sheet)
{
    sheet.origin.x = window.origin.x + (window.size.width - sheet.size.width) / 2;
    sheet.origin.y = window.origin.y + window.size.height - sheet.size.height;
    return sheet;
}

}  // namespace

PreferencesController::PreferencesController()
{
    // Called for its effect: the shared object exists with its fallbacks from here on. The struct
    // keeps its own initial values until loadUserDefaults is called.
    userDefaults();
}

PreferencesController::~PreferencesController()
{
    // The sheet's window was made with new, so this object owns a reference to it. The main window
    // is only pointed at and is not released here.
    if (m_preferenceWindow)
        m_preferenceWindow->release();
}

NSUserDefaults* PreferencesController::userDefaults()
{
    // Made once, on the first call, and shared by all controllers and static callers. The
    // fallbacks are registered inside the initializer, so no caller can get the object without
    // them.
    static NSUserDefaults* defaults = [] {
        auto* made = new NSUserDefaults(NSString::string(kDomain));
        registerDefaults(made);
        return made;
    }();
    return defaults;
}

// Overwrites the struct's stored settings, unsaved edits included. The file numbers and
// showVolumeControl are not kept in the domain and stay as they are.
void PreferencesController::loadUserDefaults()
{
    NSUserDefaults* defaults = userDefaults();
    Preferences& p = m_capturePreferences;
    p.movieResolution = static_cast<uint32_t>(defaults->integerForKey(key("movieResolution")));
    p.moviePath = stringOf(defaults->stringForKey(key("moviePath")));
    p.movieName = stringOf(defaults->stringForKey(key("movieName")));
    p.movieFilenameFormat = static_cast<int32_t>(defaults->integerForKey(key("movieFilenameFormat")));
    // A stored value the program cannot use loads as its default rather than reaching the audio layout.
    uint32_t maxTracks = m_isTesk ? kTeskTracks : kMaxTracks;
    // Read as a signed NSInteger so that a negative value fails the range check below instead of
    // turning into a huge unsigned count. A stored 0 or 40 loads as 16, or as 8 on a Tesk.
    NSInteger tracks = defaults->integerForKey(key("numberOfAudioTracks"));
    if (m_isTesk && tracks == 16)
        tracks = 8;
    p.numberOfAudioTracks = tracks >= 1 && tracks <= NSInteger(maxTracks) ? uint32_t(tracks) : maxTracks;
    p.reportDroppedFrames = defaults->boolForKey(key("reportDroppedFrames"));
    p.captureVideoOnly = defaults->boolForKey(key("captureVideoOnly"));
    p.isSDAnamorphic = defaults->boolForKey(key("isSDAnamorphic"));
    p.frameGrabBaseFilePath = stringOf(defaults->stringForKey(key("frameGrabBaseFilePath")));
    p.frameGrabFilenameFormat = static_cast<int32_t>(defaults->integerForKey(key("frameGrabFilenameFormat")));
    // Checked before narrowing to 32 bits, so a large stored number cannot wrap into the valid
    // range; anything outside 0 to 4 loads as 0, TIFF.
    NSInteger grabFormat = defaults->integerForKey(key("frameGrabFileFormat"));
    p.frameGrabFileFormat = grabFormat >= 0 && grabFormat <= kMaxGrabFormat ? int32_t(grabFormat) : 0;
}

// Writes the struct and not the controls, so readControls must have run for edits in the sheet to
// be included. The keys have to match those in loadUserDefaults, or a setting would not come back.
void PreferencesController::saveUserDefaults()
{
    NSUserDefaults* defaults = userDefaults();
    const Preferences& p = m_capturePreferences;
    defaults->setInteger(NSInteger(p.movieResolution), key("movieResolution"));
    defaults->setObject(NSString::string(p.moviePath), key("moviePath"));
    defaults->setObject(NSString::string(p.movieName), key("movieName"));
    defaults->setInteger(p.movieFilenameFormat, key("movieFilenameFormat"));
    defaults->setInteger(NSInteger(p.numberOfAudioTracks), key("numberOfAudioTracks"));
    defaults->setBool(p.reportDroppedFrames, key("reportDroppedFrames"));
    defaults->setBool(p.captureVideoOnly, key("captureVideoOnly"));
    defaults->setBool(p.isSDAnamorphic, key("isSDAnamorphic"));
    defaults->setObject(NSString::string(p.frameGrabBaseFilePath), key("frameGrabBaseFilePath"));
    defaults->setInteger(p.frameGrabFilenameFormat, key("frameGrabFilenameFormat"));
    defaults->setInteger(p.frameGrabFileFormat, key("frameGrabFileFormat"));
    defaults->synchronize();
}

// Stored as given; the range is checked when loadVolumeForTrack reads it. Volumes bypass the
// struct, so neither OK nor Cancel affects them.
void PreferencesController::saveVolume(float value, int track)
{
    userDefaults()->setFloat(value, key(trackToString(track).c_str()));
    userDefaults()->synchronize();
}

float PreferencesController::loadVolumeForTrack(int track)
{
    float gain = userDefaults()->floatForKey(key(trackToString(track).c_str()));
    // A gain from 0 to 8 is kept, so a muted track stays muted. A stored 9 or -1 gives 1.0, and so
    // does a NaN, since it fails both comparisons.
    return gain >= 0.0f && gain <= kMaxGain ? gain : 1.0f;
}

// Track 3 gives "track3Volume"; 0 and 17 give the empty string. These names are the stored keys,
// so changing their form would lose the volumes people have saved.
std::string PreferencesController::trackToString(int track)
{
    return track >= 1 && track <= 16 ? "track" + std::to_string(track) + "Volume" : std::string();
}

std::string PreferencesController::defaultMoviePath()
{
    return std::string(NSHomeDirectory()->UTF8String()) + "/Movies";
}

std::string PreferencesController::defaultFrameGrabFolder()
{
    return std::string(NSHomeDirectory()->UTF8String()) + "/Pictures";
}

// Turning the flag on sets the count to 8 whatever it was; turning it off leaves the count alone.
// The pop-up is refilled afterwards so that its choices and selection follow. Before the sheet
// exists the refill does nothing, and makePreferenceWindow does it later.
void PreferencesController::setIsTesk(bool flag)
{
    m_isTesk = flag;
    if (flag)
        m_capturePreferences.numberOfAudioTracks = kTeskTracks;
    fillTrackCounts();
}

void PreferencesController::activateCallbacks()
{
    if (m_actions.resolution)
        m_actions.resolution();
}

void PreferencesController::cancelPreferences(id)
{
    // Has to be a copy: the load writes into the same struct, and a reference would compare the
    // new values with themselves.
    Preferences before = m_capturePreferences;
    loadUserDefaults();
    const Preferences& now = m_capturePreferences;
    // The pick already took effect when it was made. With 8 tracks stored and 4 picked, the load
    // puts 8 back and the action runs again with 8 in place. Settings that did not change run
    // nothing.
    if (before.movieResolution != now.movieResolution && m_actions.resolution)
        m_actions.resolution();
    if (before.numberOfAudioTracks != now.numberOfAudioTracks && m_actions.numberOfAudioTracks)
        m_actions.numberOfAudioTracks();
    if (before.isSDAnamorphic != now.isSDAnamorphic && m_actions.anamorphic)
        m_actions.anamorphic();
    // Also resets the fields whose edits had not reached the struct, such as the movie name, so
    // they do not reappear at the next showing.
    updateControls();
    closeSheet();
}

// --- The sheet ---------------------------------------------------------------------------------------------------

void PreferencesController::makePreferenceWindow()
{
    // 44 + 12 * 32 + 60 = 488 high. Rows are placed downward from 444, the twelfth landing at y
    // 60, just above the buttons at y 16 that are 30 high. A further row needs kSheetRows raised,
    // or it would overlap them.
    double height = kFirstRowFromTop + kSheetRows * kRowHeight + 60;
    m_preferenceWindow = new NSWindow(NSMakeRect(0, 0, kSheetWidth, height), NSTitledWindowMask);
    m_preferenceWindow->setTitle(NSSTR("Preferences"));
    m_nextRow = height - kFirstRowFromTop;
    m_moviePathTextField = addTextField("Movie folder:", false);
    // m_nextRow still holds the row of the field just added, so the button lands beside it. The
    // path label ends at x 420 and the button starts at 430.
    addButton(NSMakeRect(kSheetWidth - 150, m_nextRow - 2, 130, 26), "Movie Folder…",
        [this](id sender) { selectMovieBaseFilePath(sender); });
    m_movieNameTextField = addTextField("Movie name:", true);
    m_fileSuffixButton
        = addPopUp("Movie file suffix:", {"None", "Number", "Date and Time"},
            [this](id sender) { fileSuffixHasChanged(sender); });
    m_movieStartAtTextField = addTextField("Numbers start at:", true);
    m_frameGrabPathTextField = addTextField("Frame grab base:", false);
    addButton(NSMakeRect(kSheetWidth - 150, m_nextRow - 2, 130, 26), "Frame Grab Folder…",
        [this](id sender) { selectFrameGrabBaseFilePath(sender); });
    // No action here: this pop-up, the format pop-up and the last two check boxes are read by
    // readControls when OK is pressed.
    m_frameGrabSuffixButton = addPopUp("Frame grab suffix:", {"None", "Number", "Date and Time"}, {});
    m_frameGrabFormatButton = addPopUp("Frame grab format:", {"TIFF", "BMP", "GIF", "JPEG", "PNG"}, {});
    m_resolutionButton = addPopUp("Resolution:", {"Full Size"}, [this](id) {
        m_capturePreferences.movieResolution = uint32_t(m_resolutionButton->selectedTag());
        activateCallbacks();
    });
    m_numberOfAudioTrackButton = addPopUp("Audio tracks:", {}, [this](id) {
        // With no item selected the tag would not be a channel count, so the struct keeps the
        // count it had.
        if (m_numberOfAudioTrackButton->selectedItem())
            m_capturePreferences.numberOfAudioTracks = uint32_t(m_numberOfAudioTrackButton->selectedTag());
        if (m_actions.numberOfAudioTracks)
            m_actions.numberOfAudioTracks();
    });
    // Must come after the member is assigned, since fillTrackCounts returns early while the pop-up
    // is null.
    fillTrackCounts();
    m_isSDAnamorphicButton = addCheckBox("SD Anamorphic", [this](id) {
        m_capturePreferences.isSDAnamorphic = m_isSDAnamorphicButton->state() == NSOnState;
        if (m_actions.anamorphic)
            m_actions.anamorphic();
    });
    m_reportDroppedFramesButton = addCheckBox("Report dropped frames", {});
    m_captureVideoOnlyButton = addCheckBox("Capture video only", {});
    NSButton* ok = addButton(NSMakeRect(kSheetWidth - 120, 16, 100, 30), "OK",
        [this](id sender) { acceptPreferences(sender); });
    ok->setKeyEquivalent(NSSTR("\r"));
    addButton(NSMakeRect(kSheetWidth - 230, 16, 100, 30), "Cancel", [this](id sender) { cancelPreferences(sender); })
        ->setKeyEquivalent(NSSTR("\x1b"));
    updateControls();
}

// A new row, with its label on the left.
void PreferencesController::addRow(const char* label)
{
    // Moves down before placing, so m_nextRow stays the current row's y and the caller can put its
    // control on the same line.
    m_nextRow -= kRowHeight;
    NSTextField* title = NSTextField::labelWithString(NSString::string(label));
    title->setFrame(NSMakeRect(20, m_nextRow, kLabelWidth, 22));
    m_preferenceWindow->contentView()->addSubview(title);
}

NSTextField* PreferencesController::addTextField(const char* label, bool editable)
{
    addRow(label);
    NSTextField* field = nullptr;
    if (editable) {
        field = new NSTextField(NSMakeRect(180, m_nextRow, 220, 22));
        field->autorelease();
    } else {
        field = NSTextField::labelWithString(NSSTR(""));
        field->setFrame(NSMakeRect(180, m_nextRow, kSheetWidth - 340, 22));
        field->setLineBreakMode(NSLineBreakByTruncatingMiddle);
    }
    m_preferenceWindow->contentView()->addSubview(field);
    return field;
}

// Tags follow the order of the items from 0, and the tag is what gets stored. Inserting or
// reordering items changes the meaning of settings already saved; "Date and Time" is 2, as in
// Preferences.
NSPopUpButton* PreferencesController::addPopUp(const char* label, std::initializer_list<const char*> items, SEL action)
{
    addRow(label);
    auto* popUp = new NSPopUpButton(NSMakeRect(180, m_nextRow - 2, 220, 26));
    NSInteger tag = 0;
    for (const char* item : items) {
        popUp->addItemWithTitle(NSString::string(item));
        popUp->lastItem()->setTag(tag++);
    }
    popUp->setAction(std::move(action));
    m_preferenceWindow->contentView()->addSubview(popUp);
    // The content view keeps its own reference, so the one from new is given up and the returned
    // pointer stays valid while the view is in the window.
    popUp->release();
    return popUp;
}

NSButton* PreferencesController::addCheckBox(const char* title, SEL action)
{
    // Takes its row without addRow, because a check box carries its own title and needs no label
    // on the left.
    m_nextRow -= kRowHeight;
    NSButton* box = addButton(NSMakeRect(180, m_nextRow, 300, 22), title, std::move(action));
    box->setButtonType(NSSwitchButton);
    return box;
}

NSButton* PreferencesController::addButton(NSRect frame, const char* title, SEL action)
{
    auto* button = new NSButton(frame);
    button->setTitle(NSString::string(title));
    button->setAction(std::move(action));
    m_preferenceWindow->contentView()->addSubview(button);
    button->release();
    return button;
}

// The pop-up's tags are the channel counts; the Tesk has 8 at most.
void PreferencesController::fillTrackCounts()
{
    if (!m_numberOfAudioTrackButton)
        return;
    m_numberOfAudioTrackButton->removeAllItems();
    for (NSInteger count : kTrackCounts) {
        if (m_isTesk && count > NSInteger(kTeskTracks))
            break;
        m_numberOfAudioTrackButton->addItemWithTitle(NSString::stringWithFormat("%ld", long(count)));
        m_numberOfAudioTrackButton->lastItem()->setTag(count);
    }
    // Emptying the list dropped the selection, so it is set again from the struct.
    m_numberOfAudioTrackButton->selectItemWithTag(NSInteger(m_capturePreferences.numberOfAudioTracks));
}

void PreferencesController::updateControls()
{
    // The controls are created together with the window, so this one check covers them all.
    if (!m_preferenceWindow)
        return;
    const Preferences& p = m_capturePreferences;
    showPath(m_moviePathTextField, p.moviePath);
    m_movieNameTextField->setStringValue(NSString::string(p.movieName));
    m_fileSuffixButton->selectItemWithTag(p.movieFilenameFormat);
    m_movieStartAtTextField->setStringValue(NSString::stringWithFormat("%u", p.currentFileNumber));
    showPath(m_frameGrabPathTextField, p.frameGrabBaseFilePath);
    m_frameGrabSuffixButton->selectItemWithTag(p.frameGrabFilenameFormat);
    m_frameGrabFormatButton->selectItemWithTag(p.frameGrabFileFormat);
    m_resolutionButton->selectItemWithTag(NSInteger(p.movieResolution));
    m_numberOfAudioTrackButton->selectItemWithTag(NSInteger(p.numberOfAudioTracks));
    m_isSDAnamorphicButton->setState(p.isSDAnamorphic ? NSOnState : NSOffState);
    m_reportDroppedFramesButton->setState(p.reportDroppedFrames ? NSOnState : NSOffState);
    m_captureVideoOnlyButton->setState(p.captureVideoOnly ? NSOnState : NSOffState);
    // Selecting an item from code does not run the pop-up's action, so the start number field is
    // enabled or disabled here.
    fileSuffixHasChanged(nullptr);
}

// The folders, resolution, track count and anamorphic setting are taken as they change.
void PreferencesController::readControls()
{
    if (!m_preferenceWindow)
        return;
    Preferences& p = m_capturePreferences;
    p.movieName = stringOf(m_movieNameTextField->stringValue());
    p.movieFilenameFormat = int32_t(m_fileSuffixButton->selectedTag());
    // Text that is not a number reads as 0, and a negative one such as -5 becomes 0 instead of
    // wrapping to a huge unsigned number.
    NSInteger start = m_movieStartAtTextField->integerValue();
    p.currentFileNumber = start > 0 ? uint32_t(start) : 0;
    p.frameGrabFilenameFormat = int32_t(m_frameGrabSuffixButton->selectedTag());
    p.frameGrabFileFormat = int32_t(m_frameGrabFormatButton->selectedTag());
    p.reportDroppedFrames = m_reportDroppedFramesButton->state() == NSOnState;
    p.captureVideoOnly = m_captureVideoOnlyButton->state() == NSOnState;
}

// The controls are refreshed first because the struct can change while the sheet is closed,
// through capturePreferences() for instance.
void PreferencesController::showPreferences(id)
{
    updateControls();
    if (!m_mainWindow || !m_preferenceWindow)
        return;
    // Each showing starts with the keys in the first field a person types in.
    m_preferenceWindow->makeFirstResponder(m_movieNameTextField);
    m_mainWindow->beginSheet(m_preferenceWindow);
    // Placed once shown, when its frame holds its decorations.
    m_preferenceWindow->setFrame(sheetFrameOn(m_mainWindow->frame(), m_preferenceWindow->frame()), false);
}

void PreferencesController::acceptPreferences(id)
{
    // Controls to struct, then struct to store: saving first would store the values from before
    // the edits.
    readControls();
    saveUserDefaults();
    closeSheet();
}

void PreferencesController::closeSheet()
{
    if (m_mainWindow && m_preferenceWindow)
        m_mainWindow->endSheet(m_preferenceWindow, 0);
}

void PreferencesController::selectMovieBaseFilePath(id)
{
    // Goes into the struct at once but is stored with OK; Cancel brings the old folder back
    // through its reload.
    m_capturePreferences.moviePath = showPathPanel();
    if (m_moviePathTextField)
        showPath(m_moviePathTextField, m_capturePreferences.moviePath);
}

void PreferencesController::selectFrameGrabBaseFilePath(id)
{
    m_capturePreferences.frameGrabBaseFilePath = showPathPanel();
    if (m_frameGrabPathTextField)
        showPath(m_frameGrabPathTextField, m_capturePreferences.frameGrabBaseFilePath);
}

std::string PreferencesController::showPathPanel()
{
    NSOpenPanel* panel = NSOpenPanel::openPanel();
    panel->setTitle(NSSTR("Velnor Lopaki Capture"));
    panel->setAllowsMultipleSelection(false);
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    if (panel->runModal() != NSFileHandlingPanelOKButton)
        return std::string();
    return stringOf(panel->filename());
}

void PreferencesController::showHideVolumeControl(id)
{
    bool shown = !m_capturePreferences.showVolumeControl;
    m_capturePreferences.showVolumeControl = shown;
    NSRect frame = m_mainWindow ? m_mainWindow->frame() : NSZeroRect;
    // The bottom edge stays put and the top edge moves by 300, which is why a growing window may
    // need keptOnScreen. Hiding does not move back up a window that was moved down.
    frame.size.height += shown ? kVolumeControlHeight : -kVolumeControlHeight;
    if (m_mainWindow)
        m_mainWindow->setFrame(keptOnScreen(frame), true);
    // Runs after the resize, so the layout finds the window at its new height.
    if (m_volumeControlLayout)
        m_volumeControlLayout(shown);
}

void PreferencesController::fileSuffixHasChanged(id)
{
    // Index 1 is "Number" in the list given to makePreferenceWindow, so this depends on that
    // order.
    if (m_fileSuffixButton && m_movieStartAtTextField)
        m_movieStartAtTextField->setEnabled(m_fileSuffixButton->indexOfSelectedItem() == 1);
}
