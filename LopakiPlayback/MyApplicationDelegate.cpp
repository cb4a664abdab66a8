// The application's delegate: the user's preferences, the main menu's actions and titles, the preferences panel.
#include "MyApplicationDelegate.h"

#include "MainWindowClass.h"
#include "PlayerDefaults.h"
#include "UtilityClass.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSDocument.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSavePanel.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/NSValue.h>

#include <limits>

namespace {

// Tags of the menu items whose titles follow the delegate's state.
enum : int { kPlayStopTag = 1, kLoopTag = 2, kMuteTag = 3, kFileInfoTag = 4 };

// Set by the constructor and cleared by the destructor; it owns nothing, so it is valid only while
// the delegate lives.
MyApplicationDelegate* g_shared = nullptr;

NSString* text(const char* key)
{
    return UtilityClass::localizedStringForKey(key);
}

// Searches depth first: each item is tested, then its submenu is searched before the next item. A
// null menu ends the loop at once, so an item with no submenu and a menu bar not yet built both
// give nullptr.
NSMenuItem* findItem(NSMenu* menu, int tag)
{
    for (NSInteger i = 0; menu && i < menu->numberOfItems(); ++i) {
        NSMenuItem* item = menu->itemAtIndex(i);
        // Items that hold a submenu are passed over even on a tag match, since only the choices
        // themselves carry a title that changes. Tags 1 to 4 are looked up; addItem() leaves 0 on
        // the rest, so 0 can't be used as a search key.
        if (item->tag() == tag && !item->hasSubmenu())
            return item;
        if (NSMenuItem* inside = findItem(item->submenu(), tag))
            return inside;
    }
    return nullptr;
}

}  // namespace

MyApplicationDelegate* MyApplicationDelegate::shared()
{
    return g_shared;
}

// The order matters: the field initializers are registered as defaults first, then the stored
// values replace them, and the titles and flags that depend on those values come last.
// makeMainMenu() copies the titles, so it has to run after this.
MyApplicationDelegate::MyApplicationDelegate()
{
    using namespace PlayerDefaults;
    g_shared = this;
    m_menuTitleShowFileInfo = text("MenuItemShowFileInfo");
    m_menuTitlePlayStop = text("MenuItemPlay");
    // Needed before the registration below, which puts this path in the dictionary, and later the
    // fallback when the stored path is read.
    m_grabPath = defaultGrabPath();
    // Registered values only answer for keys the user has never set; they are not written to the
    // preferences file. The volume is registered here too, although the delegate keeps no field
    // for it.
    NSUserDefaults::standardUserDefaults()->registerDefaults(NSDictionary::dictionaryWithObjectsAndKeys({
        {NSSTR("timecodeFormat"), NSNumber::numberWithInt(m_timecodeFormat)},
        {NSSTR("useCCAudioTrack"), NSNumber::numberWithBool(m_useCCAudioTrack)},
        {NSSTR("ccAudioTrack"), NSNumber::numberWithInt(m_ccAudioTrack)},
        {NSSTR("useAFDAudioTrack"), NSNumber::numberWithBool(m_useAFDAudioTrack)},
        {NSSTR("afdAudioTrack"), NSNumber::numberWithInt(m_afdAudioTrack)},
        {NSSTR("displayFrameGrabOptions"), NSNumber::numberWithBool(m_displayFrameGrab)},
        {NSSTR("grabFileFormat"), NSNumber::numberWithInt(m_grabFileFormat)},
        {NSSTR("grabQuality"), NSNumber::numberWithDouble(m_grabQuality)},
        {NSSTR("grabSuffixType"), NSNumber::numberWithInt(m_grabSuffixType)},
        {NSSTR("grabPath"), m_grabPath.get()},
        {NSSTR("isLooping"), NSNumber::numberWithBool(m_isLooping)},
        {NSSTR("muteAudio"), NSNumber::numberWithBool(m_muteAudio)},
        {NSSTR("volume"), NSNumber::numberWithDouble(kUnityVolume)},
        {NSSTR("showFileInfo"), NSNumber::numberWithBool(m_showFileInfo)},
    }));
    // The bound is 2147483647 on either side of zero, so a grab format within it passes the cast
    // to int32_t unchanged.
    constexpr int64_t kAnyInteger = std::numeric_limits<int32_t>::max();
    // Reading the value as a bool leaves just 0 or 1, the two tags of the timecode pop-up: true
    // gives 1 (non-drop frame), false gives 0 (drop frame).
    m_timecodeFormat = boolValue(kTimecodeFormat, true) ? 1 : 0;
    m_useCCAudioTrack = boolValue(kUseCCAudioTrack, false);
    m_ccAudioTrack = int32_t(integerValue(kCcAudioTrack, 16, 0, 16));
    m_useAFDAudioTrack = boolValue(kUseAFDAudioTrack, false);
    m_afdAudioTrack = int32_t(integerValue(kAfdAudioTrack, 15, 0, 16));
    m_displayFrameGrab = boolValue(kDisplayFrameGrabOptions, true);
    // A format outside 0 to 5 is kept: the grab writes JPEG for it.
    m_grabFileFormat = int32_t(integerValue(kGrabFileFormat, 4, -kAnyInteger, kAnyInteger));
    m_grabQuality = realValue(kGrabQuality, 100.0, 0.0, 100.0);
    m_grabSuffixType = int32_t(integerValue(kGrabSuffixType, 0, 0, 2));
    m_grabPath = stringValue(kGrabPath, m_grabPath);
    m_muteAudio = boolValue(kMuteAudio, false);
    m_isLooping = boolValue(kIsLooping, true);
    m_showFileInfo = boolValue(kShowFileInfo, false);
    // A toggle's title names what choosing it will do, not the present state: with the audio muted
    // the item offers to unmute.
    m_menuTitleMuteAudio = text(m_muteAudio ? "MenuItemUnmuteAudio" : "MenuItemMuteAudio");
    m_menuTitleIsLooping = text(m_isLooping ? "MenuItemNotLooping" : "MenuItemIsLooping");
    // Derived from the suffix type and not stored itself; setGrabSuffixType() keeps the two in
    // step afterwards.
    m_enableStartAt = m_grabSuffixType == 1;
}

MyApplicationDelegate::~MyApplicationDelegate()
{
    // The test keeps an old delegate's destruction from clearing the pointer when a newer one has
    // already taken its place.
    if (g_shared == this)
        g_shared = nullptr;
}

void MyApplicationDelegate::applicationDidFinishLaunching(NSApplication*)
{
    // The constructor doesn't work out m_isDropFrame, so this call sets it for the first time: a
    // stored format of 0 turns it true here.
    sendPreferences();
}

// Makes the timecode format take effect: it works out the drop frame flag, then has the player
// windows redraw. setTimecodeFormat() only records the choice, and closePreferences() calls this
// to apply it.
void MyApplicationDelegate::sendPreferences()
{
    // Set ahead of the loop, so that a window asking isDropFrame() while it redraws gets the new
    // answer.
    m_isDropFrame = m_timecodeFormat == 0;
    NSArray* windows = NSApp ? NSApp->windows() : nullptr;
    for (NSUInteger i = 0; windows && i < windows->count(); ++i) {
        auto* window = static_cast<NSWindow*>(windows->objectAtIndex(i));
        // The application's list holds other windows too, such as the preferences. The cast gives
        // nullptr for a window with no delegate or one of another class, and that window is
        // skipped.
        if (auto* controller = dynamic_cast<MainWindowClass*>(window->delegate()))
            controller->setNeedsDisplay(true);
    }
}

// Looked up afresh for each action, so a command goes to the window that is key at that moment.
// With no application, no key window or a key window of another kind it returns nullptr, which
// every caller must test.
MainWindowClass* MyApplicationDelegate::keyWindowController() const
{
    NSWindow* key = NSApp ? NSApp->keyWindow() : nullptr;
    return key ? dynamic_cast<MainWindowClass*>(key->delegate()) : nullptr;
}

// The field is taken by reference so that the getter and the menu item get the same text. Before
// makeMainMenu() has run the search finds nothing and only the field changes; the menu then picks
// it up when it is built.
void MyApplicationDelegate::setMenuTitle(NSRef<NSString>& field, const char* key, int tag)
{
    field = text(key);
    if (NSMenuItem* item = findItem(m_mainMenu, tag))
        item->setTitle(field);
}

void MyApplicationDelegate::togglePlayStop(id sender)
{
    // The controller's state is flipped first and playButtonPressed() follows in both directions,
    // as if its button had been clicked: a button that changes state on a click has already done
    // so when its action runs. Keep this order.
    if (MainWindowClass* controller = keyWindowController()) {
        controller->setIsPlaying(!controller->isPlaying());
        controller->playButtonPressed(sender);
    }
}

void MyApplicationDelegate::stop(id)
{
    if (MainWindowClass* controller = keyWindowController())
        controller->stopPlayback();
}

void MyApplicationDelegate::playfromInToOut(id sender)
{
    if (MainWindowClass* controller = keyWindowController())
        controller->playFromToButtonPressed(sender);
}

void MyApplicationDelegate::previousFrame(id sender)
{
    if (MainWindowClass* controller = keyWindowController())
        controller->gotoPrevButtonPressed(sender);
}

void MyApplicationDelegate::nextFrame(id sender)
{
    if (MainWindowClass* controller = keyWindowController())
        controller->gotoNextButtonPressed(sender);
}

void MyApplicationDelegate::gotoInPoint(id sender)
{
    if (MainWindowClass* controller = keyWindowController())
        controller->gotoInPointButtonPressed(sender);
}

void MyApplicationDelegate::gotoOutPoint(id sender)
{
    if (MainWindowClass* controller = keyWindowController())
        controller->gotoOutPointButtonPressed(sender);
}

// The controller decides whether the current position may become the in point. A refusal and the
// lack of a player window both end in a beep, so the user hears that nothing was set.
void MyApplicationDelegate::setInPoint(id sender)
{
    MainWindowClass* controller = keyWindowController();
    if (controller && controller->canSetInPoint())
        controller->takeInPointButtonPressed(sender);
    else
        NSBeep();
}

// Works as setInPoint() does, but asks about the out point, whose permission is separate: one of
// the two can be refused while the other is allowed.
void MyApplicationDelegate::setOutPoint(id sender)
{
    MainWindowClass* controller = keyWindowController();
    if (controller && controller->canSetOutPoint())
        controller->takeOutPointButtonPressed(sender);
    else
        NSBeep();
}

// The sign gives the direction: -1 here runs backwards and +1 in fastForwardFromL() forwards.
void MyApplicationDelegate::fastReverseFromJ(id)
{
    if (MainWindowClass* controller = keyWindowController())
        controller->doFastMoving(-1);
}

void MyApplicationDelegate::fastForwardFromL(id)
{
    if (MainWindowClass* controller = keyWindowController())
        controller->doFastMoving(+1);
}

// Only the key window's controller is told; other player windows are not. The choice is saved and
// the title changed even with no player window, so the setting can be made before a file is open.
void MyApplicationDelegate::setIsLooping(bool looping)
{
    m_isLooping = looping;
    if (MainWindowClass* controller = keyWindowController())
        controller->setIsLooping(looping);
    PlayerDefaults::setBool(PlayerDefaults::kIsLooping, looping);
    // With looping on, the item offers to turn it off, as at start-up.
    setMenuTitle(m_menuTitleIsLooping, looping ? "MenuItemNotLooping" : "MenuItemIsLooping", kLoopTag);
}

void MyApplicationDelegate::setMuteAudio(bool muted)
{
    m_muteAudio = muted;
    if (MainWindowClass* controller = keyWindowController())
        controller->setMuteAudio(muted);
    PlayerDefaults::setBool(PlayerDefaults::kMuteAudio, muted);
    setMenuTitle(m_menuTitleMuteAudio, muted ? "MenuItemUnmuteAudio" : "MenuItemMuteAudio", kMuteTag);
}

// Same path as setIsLooping(): field, key window, stored preference, menu title. A new toggle
// should go through all four steps, or the menu and the next launch will disagree with the window.
void MyApplicationDelegate::setShowFileInfo(bool shown)
{
    m_showFileInfo = shown;
    if (MainWindowClass* controller = keyWindowController())
        controller->setShowFileInfo(shown);
    PlayerDefaults::setBool(PlayerDefaults::kShowFileInfo, shown);
    setMenuTitle(m_menuTitleShowFileInfo, shown ? "MenuItemHideFileInfo" : "MenuItemShowFileInfo", kFileInfoTag);
}

// Records the state and changes the menu title, and nothing more: no controller is called and
// nothing is saved. Playback itself is started and stopped through togglePlayStop() and the
// controller.
void MyApplicationDelegate::setIsPlaying(bool playing)
{
    m_isPlaying = playing;
    setMenuTitle(m_menuTitlePlayStop, playing ? "MenuItemStop" : "MenuItemPlay", kPlayStopTag);
}

// m_isDropFrame keeps its old value until sendPreferences() runs, so picking an entry in the
// pop-up doesn't yet change the timecodes shown.
void MyApplicationDelegate::setTimecodeFormat(int32_t format)
{
    m_timecodeFormat = format;
    PlayerDefaults::setInteger(PlayerDefaults::kTimecodeFormat, format);
}

void MyApplicationDelegate::setUseCCAudioTrack(bool use)
{
    m_useCCAudioTrack = use;
    PlayerDefaults::setBool(PlayerDefaults::kUseCCAudioTrack, use);
}

void MyApplicationDelegate::setCcAudioTrack(int32_t track)
{
    m_ccAudioTrack = track;
    PlayerDefaults::setInteger(PlayerDefaults::kCcAudioTrack, track);
}

void MyApplicationDelegate::setUseAFDAudioTrack(bool use)
{
    m_useAFDAudioTrack = use;
    PlayerDefaults::setBool(PlayerDefaults::kUseAFDAudioTrack, use);
}

void MyApplicationDelegate::setAfdAudioTrack(int32_t track)
{
    m_afdAudioTrack = track;
    PlayerDefaults::setInteger(PlayerDefaults::kAfdAudioTrack, track);
}

// Like the other setters for frame grabs, this raises m_askGrabOverwrite: once an option has
// changed, an earlier answer about overwriting no longer counts.
void MyApplicationDelegate::setDisplayFrameGrab(bool display)
{
    m_displayFrameGrab = display;
    PlayerDefaults::setBool(PlayerDefaults::kDisplayFrameGrabOptions, display);
    m_askGrabOverwrite = true;
}

void MyApplicationDelegate::setGrabFileFormat(int32_t format)
{
    m_grabFileFormat = format;
    PlayerDefaults::setInteger(PlayerDefaults::kGrabFileFormat, format);
    m_askGrabOverwrite = true;
}

// The value is stored as given; the range 0 to 100 is applied when it is read back in the
// constructor.
void MyApplicationDelegate::setGrabQuality(double quality)
{
    m_grabQuality = quality;
    PlayerDefaults::setReal(PlayerDefaults::kGrabQuality, quality);
    m_askGrabOverwrite = true;
}

void MyApplicationDelegate::setGrabSuffixType(int32_t type)
{
    m_grabSuffixType = type;
    PlayerDefaults::setInteger(PlayerDefaults::kGrabSuffixType, type);
    m_askGrabOverwrite = true;
    // The start number has a use only with type 1, the "Number" entry of the suffix pop-up; types
    // 0 and 2 turn it off.
    m_enableStartAt = type == 1;
}

// Not written to the preferences, unlike the other grab options, so numbering begins at 0 again in
// each run.
void MyApplicationDelegate::setGrabSuffixNumber(int32_t number)
{
    m_grabSuffixNumber = number;
    m_askGrabOverwrite = true;
}

// Takes the path only if it still names a file after tidying. On false nothing has changed,
// neither the field nor the preference, so the caller can simply let the user go on typing.
bool MyApplicationDelegate::_splitValidPath(NSString* typed)
{
    NSString* trimmedTyped = typed ? typed->stringByTrimmingWhitespace() : NSSTR("");
    // A folder alone is no grab path: the path must end in a file name (standardizing would drop the slash).
    if (trimmedTyped->length() == 0 || trimmedTyped->hasSuffix(NSSTR("/")))
        return false;
    // Standardizing can itself leave a bare folder, hence the second test: "/grabs/.." has no
    // final slash and passes the first, but becomes "/" and is refused here. "/grabs/x/../a.png"
    // becomes "/grabs/a.png" and is taken.
    NSString* path = trimmedTyped->stringByStandardizingPath()->stringByTrimmingWhitespace();
    if (path->length() == 0 || path->hasSuffix(NSSTR("/")))
        return false;
    PlayerDefaults::setString(PlayerDefaults::kGrabPath, path);
    m_grabPath = path;
    m_askGrabOverwrite = true;
    return true;
}

// Stores the path itself instead of going through _splitValidPath(), as a save panel already
// returns a folder with a file name. Cancelling leaves everything as it was.
void MyApplicationDelegate::choosePathFromPanel(NSString* startPath, NSWindow*)
{
    NSSavePanel* panel = NSSavePanel::savePanel();
    panel->setTitle(text("grabFrameBrowseTitle"));
    panel->setPrompt(text("grabFrameBrowsePrompt"));
    panel->setMessage(text("grabFrameBrowseNameLabel"));
    panel->setAllowedFileTypes(NSArray::arrayWithObjects(
        {NSSTR("tiff"), NSSTR("bmp"), NSSTR("gif"), NSSTR("jpg"), NSSTR("png"), NSSTR("jp2")}));
    // The start path is split for the panel: "/grabs/a.png" opens the folder "/grabs" with "a.png"
    // filled in as the name. The call blocks until the panel is answered.
    if (panel->runModalForDirectory(startPath->stringByDeletingLastPathComponent(), startPath->lastPathComponent()) !=
        NSFileHandlingPanelOKButton)
        return;
    NSString* chosen = panel->filename()->stringByStandardizingPath();
    PlayerDefaults::setString(PlayerDefaults::kGrabPath, chosen);
    m_grabPath = chosen;
    m_askGrabOverwrite = true;
    // The field exists only once the preferences window has been built. Setting its text from code
    // doesn't run its action, so the path had to be saved above.
    if (m_pathEditControl)
        m_pathEditControl->setStringValue(chosen);
}

void MyApplicationDelegate::grabFrameBrowseButtonPressed(id)
{
    choosePathFromPanel(m_grabPath, m_prefWindowPtr);
}

void MyApplicationDelegate::openPreferences(id)
{
    preferencesWindow()->makeKeyAndOrderFront(nullptr);
}

void MyApplicationDelegate::closePreferences(id)
{
    if (m_prefWindowPtr) {
        // Ends editing in the path field before the window is hidden, so no half-finished edit
        // stays behind in it.
        m_prefWindowPtr->makeFirstResponder(nullptr);
        m_prefWindowPtr->orderOut(nullptr);
    }
    // Runs even if the window was never built; this is where a newly picked timecode format
    // reaches the player windows.
    sendPreferences();
}

namespace {

// The menu keeps its own reference to the item, so the returned pointer stays valid after the
// local one is released, for as long as the item is in the menu.
NSMenuItem* addItem(NSMenu* menu, NSString* title, SEL action, const char* key = "", int tag = 0)
{
    auto item = NSRef<NSMenuItem>::adopt(new NSMenuItem(title, std::move(action), NSString::string(key)));
    item->setTag(tag);
    menu->addItem(item);
    return item;
}

NSMenu* addSubmenu(NSMenu* bar, const char* title)
{
    auto menu = NSRef<NSMenu>::adopt(new NSMenu(NSString::string(title)));
    // A menu can't be put in a bar directly: it hangs from an item, which has no action of its own
    // and keeps the tag 0.
    NSMenuItem* holder = addItem(bar, NSString::string(title), nullptr);
    holder->setSubmenu(menu);
    return menu;
}

NSTextField* addLabel(NSView* content, const char* title, NSRect frame)
{
    NSTextField* label = NSTextField::labelWithString(NSString::string(title));
    label->setFrame(frame);
    content->addSubview(label);
    return label;
}

// The setter passed in is moved into the action and lives as long as the button does. It runs on a
// click and gets the new state; the starting state is set without calling it.
NSButton* addCheckBox(NSView* content, const char* title, NSRect frame, bool on, std::function<void(bool)> set)
{
    auto box = NSRef<NSButton>::adopt(new NSButton(frame));
    box->setButtonType(NSSwitchButton);
    box->setTitle(NSString::string(title));
    box->setState(on ? NSOnState : NSOffState);
    box->setAction([set = std::move(set)](id sender) { set(static_cast<NSButton*>(sender)->state() == NSOnState); });
    content->addSubview(box);
    return box;
}

NSPopUpButton* addPopUp(NSView* content, NSRect frame, std::initializer_list<std::pair<const char*, int>> items,
                        int selected, std::function<void(int)> set)
{
    auto popUp = NSRef<NSPopUpButton>::adopt(new NSPopUpButton(frame));
    // The value travels in the item's tag, not its position, so entries can be reordered without
    // changing what is stored: "JPEG" gives 3 wherever it stands.
    for (auto [title, tag] : items) {
        popUp->addItemWithTitle(NSString::string(title));
        popUp->lastItem()->setTag(tag);
    }
    popUp->selectItemWithTag(selected);
    popUp->setAction([set = std::move(set)](id sender) {
        if (NSMenuItem* item = static_cast<NSPopUpButton*>(sender)->selectedItem())
            set(int(item->tag()));
    });
    content->addSubview(popUp);
    return popUp;
}

}  // namespace

// The actions capture this, so the delegate must outlive the menu. The key equivalents are the
// short strings at the end of the calls; items without one can only be chosen from the menu.
NSMenu* MyApplicationDelegate::makeMainMenu()
{
    m_mainMenu = NSRef<NSMenu>::adopt(new NSMenu(NSSTR("Main Menu")));
    NSMenu* application = addSubmenu(m_mainMenu, "Velnor LoPaKi Playback");
    addItem(application, NSSTR("Preferences…"), [this](id sender) { openPreferences(sender); }, ",");
    addItem(application, NSSTR("Quit Velnor LoPaKi Playback"), [](id sender) { NSApp->terminate(sender); }, "q");
    NSMenu* file = addSubmenu(m_mainMenu, "File");
    addItem(file, NSSTR("Open…"), [](id sender) { NSDocumentController::sharedDocumentController()->openDocument(sender); },
            "o");
    addItem(file, NSSTR("Close"), [](id sender) {
        if (NSWindow* key = NSApp->keyWindow())
            key->performClose(sender);
    }, "w");
    NSMenu* controls = addSubmenu(m_mainMenu, "Controls");
    // This item and the three toggles at the end carry tags, because setMenuTitle() finds them by
    // tag when their state changes.
    addItem(controls, m_menuTitlePlayStop, [this](id sender) { togglePlayStop(sender); }, " ", kPlayStopTag);
    addItem(controls, NSSTR("Stop"), [this](id sender) { stop(sender); }, ".");
    addItem(controls, NSSTR("Play In to Out"), [this](id sender) { playfromInToOut(sender); }, "p");
    addItem(controls, NSSTR("Previous Frame"), [this](id sender) { previousFrame(sender); });
    addItem(controls, NSSTR("Next Frame"), [this](id sender) { nextFrame(sender); });
    addItem(controls, NSSTR("Go to In Point"), [this](id sender) { gotoInPoint(sender); });
    addItem(controls, NSSTR("Go to Out Point"), [this](id sender) { gotoOutPoint(sender); });
    addItem(controls, NSSTR("Set In Point"), [this](id sender) { setInPoint(sender); }, "i");
    addItem(controls, NSSTR("Set Out Point"), [this](id sender) { setOutPoint(sender); }, "o");
    addItem(controls, NSSTR("Fast Reverse"), [this](id sender) { fastReverseFromJ(sender); }, "j");
    addItem(controls, NSSTR("Fast Forward"), [this](id sender) { fastForwardFromL(sender); }, "l");
    // The state is read when the item is chosen, not when the menu is built, so each choice
    // reverses the current setting.
    addItem(controls, m_menuTitleIsLooping, [this](id) { setIsLooping(!m_isLooping); }, "", kLoopTag);
    addItem(controls, m_menuTitleMuteAudio, [this](id) { setMuteAudio(!m_muteAudio); }, "", kMuteTag);
    addItem(controls, m_menuTitleShowFileInfo, [this](id) { setShowFileInfo(!m_showFileInfo); }, "", kFileInfoTag);
    return m_mainMenu;
}

NSWindow* MyApplicationDelegate::preferencesWindow()
{
    // Built on first use and kept: closePreferences() only hides it. The controls take their
    // values while it is built, and later calls return the same window as it stands.
    if (m_prefWindowPtr)
        return m_prefWindowPtr;
    m_prefWindowPtr = NSRef<NSWindow>::adopt(
        new NSWindow(NSMakeRect(200, 200, 460, 300), NSTitledWindowMask | NSClosableWindowMask));
    m_prefWindowPtr->setTitle(NSSTR("Preferences"));
    NSView* content = m_prefWindowPtr->contentView();
    addLabel(content, "Timecode:", NSMakeRect(20, 260, 120, 20));
    addPopUp(content, NSMakeRect(150, 256, 200, 26), {{"Drop frame", 0}, {"Non-drop frame", 1}}, m_timecodeFormat,
             [this](int tag) { setTimecodeFormat(tag); });
    // A named list keeps its array alive to the end of this function, long enough for both track
    // pop-ups; addPopUp() copies the titles and tags out of it.
    std::initializer_list<std::pair<const char*, int>> tracks = {
        {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}, {"8", 8},
        {"9", 9}, {"10", 10}, {"11", 11}, {"12", 12}, {"13", 13}, {"14", 14}, {"15", 15}, {"16", 16}};
    addCheckBox(content, "Closed captions on audio track", NSMakeRect(20, 224, 240, 20), m_useCCAudioTrack,
                [this](bool on) { setUseCCAudioTrack(on); });
    addPopUp(content, NSMakeRect(280, 220, 70, 26), tracks, m_ccAudioTrack, [this](int tag) { setCcAudioTrack(tag); });
    addCheckBox(content, "AFD on audio track", NSMakeRect(20, 192, 240, 20), m_useAFDAudioTrack,
                [this](bool on) { setUseAFDAudioTrack(on); });
    addPopUp(content, NSMakeRect(280, 188, 70, 26), tracks, m_afdAudioTrack, [this](int tag) { setAfdAudioTrack(tag); });
    addCheckBox(content, "Show frame grab options", NSMakeRect(20, 156, 240, 20), m_displayFrameGrab,
                [this](bool on) { setDisplayFrameGrab(on); });
    addLabel(content, "Grab format:", NSMakeRect(20, 124, 120, 20));
    addPopUp(content, NSMakeRect(150, 120, 120, 26),
             {{"TIFF", 0}, {"BMP", 1}, {"GIF", 2}, {"JPEG", 3}, {"PNG", 4}, {"JPEG 2000", 5}}, m_grabFileFormat,
             [this](int tag) { setGrabFileFormat(tag); });
    addLabel(content, "File name suffix:", NSMakeRect(20, 92, 120, 20));
    addPopUp(content, NSMakeRect(150, 88, 160, 26), {{"None", 0}, {"Number", 1}, {"Date and time", 2}},
             m_grabSuffixType, [this](int tag) { setGrabSuffixType(tag); });
    addLabel(content, "Grab path:", NSMakeRect(20, 60, 120, 20));
    m_pathEditControl = NSRef<NSTextField>::adopt(new NSTextField(NSMakeRect(150, 58, 200, 22)));
    m_pathEditControl->setLineBreakMode(NSLineBreakByTruncatingMiddle);  // a long path keeps both its ends
    m_pathEditControl->setStringValue(m_grabPath);
    // Runs with the text as typed. When the path is accepted, m_grabPath holds the tidied form
    // while the field keeps the user's own text.
    m_pathEditControl->setAction([this](id sender) {
        auto* field = static_cast<NSTextField*>(sender);
        if (!_splitValidPath(field->stringValue()) && m_prefWindowPtr)
            m_prefWindowPtr->makeFirstResponder(field);  // refused: editing goes on
    });
    content->addSubview(m_pathEditControl);
    auto browse = NSRef<NSButton>::adopt(new NSButton(NSMakeRect(360, 54, 80, 30)));
    browse->setTitle(NSSTR("Browse…"));
    browse->setAction([this](id sender) { grabFrameBrowseButtonPressed(sender); });
    content->addSubview(browse);
    auto close = NSRef<NSButton>::adopt(new NSButton(NSMakeRect(360, 12, 80, 30)));
    close->setTitle(NSSTR("Close"));
    close->setAction([this](id sender) { closePreferences(sender); });
    content->addSubview(close);
    return m_prefWindowPtr;
}
