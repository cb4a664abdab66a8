/*
 * Shows the player's preferences in a modal window and reports whether OK ended it. The window is
 * built on first use, and its controls are bound by key to this object's properties. An edit
 * passes through the property table, which unboxes and checks the value, to a setter that
 * announces the change so that bound controls follow. Edits therefore reach the fields before a
 * button is pressed, and Cancel restores nothing here: the result of entryEditIn is what tells the
 * caller whether to keep them.
 */
#include "PreferencesControllerClass.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSString.h>
#include <Foundation/NSValue.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// The button tags double as the modal session's result codes, so entryEditIn can compare the code
// with kOKTag.
constexpr NSInteger kOKTag = 1;
constexpr NSInteger kCancelTag = 0;

// The content view keeps the button alive once it is added; the returned pointer is for further
// setup and carries no ownership.
NSButton* addButton(NSView* content, NSRect frame, const char* title)
{
    auto* button = NSAutoreleased<NSButton>(frame);
    button->setTitle(NSString::string(title));
    content->addSubview(button);
    return button;
}

NSButton* addCheckBox(NSView* content, NSRect frame, const char* title, id owner, const char* key)
{
    auto* box = NSAutoreleased<NSButton>(frame);
    box->setButtonType(NSSwitchButton);  // before the title, which the check box's own widget takes
    box->setTitle(NSString::string(title));
    content->addSubview(box);
    box->bind(NSSTR("value"), owner, NSString::string(key), nullptr);
    return box;
}

// Only the origin and height of the frame count. With x at 20 the caption spans 20 to 130 and the
// field 135 to 195, which leaves room for the reset button at 205.
NSTextField* addRollField(NSView* content, NSRect frame, const char* label, id owner, const char* key)
{
    NSTextField* caption = NSTextField::labelWithString(NSString::string(label));
    caption->setFrame(NSMakeRect(frame.origin.x, frame.origin.y, 110, frame.size.height));
    content->addSubview(caption);
    auto* field = NSAutoreleased<NSTextField>(NSMakeRect(frame.origin.x + 115, frame.origin.y, 60, frame.size.height));
    field->bind(NSSTR("value"), owner, NSString::string(key), nullptr);
    content->addSubview(field);
    return field;
}

}  // namespace

PreferencesControllerClass::PreferencesControllerClass() = default;

// The window exists only if loadProperties has run.
PreferencesControllerClass::~PreferencesControllerClass()
{
    if (mWindow)
        mWindow->release();
}

const NSPropertyTable* PreferencesControllerClass::propertyTable() const
{
    using P = PreferencesControllerClass;
    // Built once and shared by all instances. The first caller's this serves only to fetch the
    // base table; the accessors work on the object passed as s and must not capture this.
    static const NSPropertyTable table = [this] {
        NSPropertyTable t(NSObject::propertyTable());
        auto flag = [&t](const char* key, bool (P::*get)() const, void (P::*set)(bool)) {
            t.add(key, [get](NSObject* s) -> id { return NSNumber::numberWithBool((static_cast<P*>(s)->*get)()); },
                  [set](NSObject* s, id value) {
                      // Null or anything that is not a number counts as off.
                      auto* number = dynamic_cast<NSNumber*>(value);
                      (static_cast<P*>(s)->*set)(number && number->boolValue());
                  });
        };
        auto roll = [&t](const char* key, int32_t (P::*get)() const, void (P::*set)(int32_t)) {
            t.add(key, [get](NSObject* s) -> id { return NSNumber::numberWithInt((static_cast<P*>(s)->*get)()); },
                  [set, get](NSObject* s, id value) {
                      // The setter runs even when the text is refused, with the current value,
                      // because its change notice is what makes the field reload.
                      int32_t frames = 0;
                      auto* self = static_cast<P*>(s);
                      // Text that is no whole number from 0 leaves the value, and the field shows it again.
                      (self->*set)(rollValue(value, frames) ? frames : (self->*get)());
                  });
        };
        flag("reportDropFrame", &P::reportDropFrame, &P::setReportDropFrame);
        flag("postRollOnStop", &P::postRollOnStop, &P::setPostRollOnStop);
        flag("useSystemSound", &P::useSystemSound, &P::setUseSystemSound);
        roll("audioPostRoll", &P::audioPostRoll, &P::setAudioPostRoll);
        roll("audioPreRoll", &P::audioPreRoll, &P::setAudioPreRoll);
        return t;
    }();
    return &table;
}

// Reads a roll length from a number or from typed text. It writes frames only on success, so a
// refused value leaves the caller's variable alone.
bool PreferencesControllerClass::rollValue(id value, int32_t& frames)
{
    if (auto* number = dynamic_cast<NSNumber*>(value)) {
        NSInteger whole = number->integerValue();
        // Checked in the wider type before narrowing: 2147483648 is refused rather than wrapped to
        // a negative count.
        if (whole < 0 || whole > INT32_MAX)
            return false;
        frames = int32_t(whole);
        return true;
    }
    auto* text = dynamic_cast<NSString*>(value);
    if (!text)
        return false;
    std::string digits = text->UTF8String();
    size_t first = digits.find_first_not_of(' '), last = digits.find_last_not_of(' ');
    // The text is empty or holds only spaces.
    if (first == std::string::npos)
        return false;
    // Trims the outer spaces: for "  12 " first is 2 and last is 3, which gives "12".
    digits = digits.substr(first, last - first + 1);
    // Digits only, so "-5", "1.5" and "1 2" are refused, and the parsed value needs no test for
    // being negative.
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoll reports overflow through errno but does not clear it on success, so an older error
    // would otherwise refuse a good number.
    errno = 0;
    long long parsed = strtoll(digits.c_str(), nullptr, 10);
    if (errno || parsed > INT32_MAX)
        return false;
    frames = int32_t(parsed);
    return true;
}

// The two notices must enclose the assignment, so that observers see the old value before it and
// the new one after. The key has to be the one the property table gives this field.
void PreferencesControllerClass::setFlag(bool& field, const char* key, bool on)
{
    NSString* name = NSString::string(key);
    willChangeValueForKey(name);
    field = on;
    didChangeValueForKey(name);
}

// Does no range check: typed values have passed rollValue, and the reset buttons give 0.
void PreferencesControllerClass::setRoll(int32_t& field, const char* key, int32_t frames)
{
    NSString* name = NSString::string(key);
    willChangeValueForKey(name);
    field = frames;
    didChangeValueForKey(name);
}

void PreferencesControllerClass::setReportDropFrame(bool on) { setFlag(m_reportDropFrame, "reportDropFrame", on); }
void PreferencesControllerClass::setPostRollOnStop(bool on) { setFlag(m_postRollOnStop, "postRollOnStop", on); }
void PreferencesControllerClass::setUseSystemSound(bool on) { setFlag(m_useSystemSound, "useSystemSound", on); }
void PreferencesControllerClass::setAudioPostRoll(int32_t frames) { setRoll(m_audioPostRoll, "audioPostRoll", frames); }
void PreferencesControllerClass::setAudioPreRoll(int32_t frames) { setRoll(m_audioPreRoll, "audioPreRoll", frames); }

// The interface "Properties", built in code: three check boxes, the two roll fields with their reset buttons, OK
// and Cancel.
bool PreferencesControllerClass::loadProperties()
{
    // The window is kept between openings, so the controls are built and bound only once.
    if (mWindow)
        return true;
    // The style has a title bar but no close button, so the window offers OK and Cancel as the
    // ways out.
    mWindow = new NSWindow(NSMakeRect(0, 0, 360, 230), NSTitledWindowMask);
    mWindow->setTitle(NSSTR("Properties"));
    NSView* content = mWindow->contentView();
    addCheckBox(content, NSMakeRect(20, 190, 320, 22), "Report dropped frames", this, "reportDropFrame");
    addCheckBox(content, NSMakeRect(20, 165, 320, 22), "Post-roll on stop", this, "postRollOnStop");
    addCheckBox(content, NSMakeRect(20, 140, 320, 22), "Use system sound", this, "useSystemSound");
    NSTextField* preRoll = addRollField(content, NSMakeRect(20, 105, 0, 22), "Audio pre-roll", this, "audioPreRoll");
    NSTextField* postRoll = addRollField(content, NSMakeRect(20, 75, 0, 22), "Audio post-roll", this, "audioPostRoll");
    // The button actions hold a plain pointer to this controller and must not run after it is
    // destroyed.
    addButton(content, NSMakeRect(205, 105, 120, 24), "Default pre-roll")
        ->setAction([this](id sender) { defaultAudioPrerollButton(sender); });
    addButton(content, NSMakeRect(205, 75, 120, 24), "Default post-roll")
        ->setAction([this](id sender) { defaultAudioPostrollButton(sender); });
    NSButton* cancel = addButton(content, NSMakeRect(150, 20, 90, 28), "Cancel");
    cancel->setTag(kCancelTag);
    cancel->setAction([this](id sender) { okCancelButton(static_cast<NSButton*>(sender)); });
    NSButton* ok = addButton(content, NSMakeRect(250, 20, 90, 28), "OK");
    ok->setTag(kOKTag);
    ok->setAction([this](id sender) { okCancelButton(static_cast<NSButton*>(sender)); });
    // Tab moves from the pre-roll field to the post-roll field.
    preRoll->setNextKeyView(postRoll);
    mWindow->setInitialFirstResponder(preRoll);
    return true;
}

bool PreferencesControllerClass::entryEditIn(void*)
{
    if (!loadProperties())
        return false;
    mWindow->center();
    // Blocks here until okCancelButton stops the session; the window is then hidden, not released,
    // ready for the next opening.
    NSModalResponse code = NSApplication::sharedApplication()->runModalForWindow(mWindow);
    mWindow->orderOut(nullptr);
    return code == kOKTag;
}

void PreferencesControllerClass::okCancelButton(NSButton* button)
{
    // A null sender counts as Cancel.
    NSApplication::sharedApplication()->stopModalWithCode(button ? button->tag() : kCancelTag);
}

void PreferencesControllerClass::defaultAudioPrerollButton(id)
{
    // Goes through the setter, not the field, so that the bound text field shows the 0 at once.
    setAudioPreRoll(0);
}

void PreferencesControllerClass::defaultAudioPostrollButton(id)
{
    setAudioPostRoll(0);
}
