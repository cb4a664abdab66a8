// Saves the frame on show as an image file.
#include "FrameGrabDelegate.h"

#include "MyApplicationDelegate.h"
#include "PlayerDefaults.h"
#include "UtilityClass.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSPanel.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSavePanel.h>
#include <AppKit/NSSlider.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSValue.h>

namespace {

// Takes a grab from request to file in two halves. askForFrameGrab loads the settings from the
// application object, runs the options window if wanted, fixes the target path, asks about
// overwriting and queues the grab with the engine. saveFrameGrabImage later encodes the image and
// writes it to that path. The path and format are held in fields between the halves, so they must
// stay unchanged until the image arrives. The format setting is an index shared by the extension
// table, the file type table and the format menu.
const char* const kExtensions[] = {"tiff", "bmp", "gif", "jpg", "png", "jp2"};
// In the same order as kExtensions: an entry moved in one table alone would write one format under
// another's extension.
const NSBitmapImageFileType kFileTypes[] = {NSTIFFFileType, NSBMPFileType, NSGIFFileType,
                                            NSJPEGFileType, NSPNGFileType, NSJPEG2000FileType};
// Must equal the length of both tables and of the menu names in frameGrabWindow, as it bounds the
// indexing of all three.
constexpr int32_t kFormats = 6;
// These button tags double as the modal result that runOptionsSheet compares.
enum : NSInteger { kOkTag = 1, kCancelTag = 0 };

bool validFormat(int32_t format)
{
    return format >= 0 && format < kFormats;
}

// The length is compared first because the subtraction is unsigned and would wrap round for a text
// shorter than the ending. Case counts: "a.JPG" does not end with ".jpg".
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// The application pointer is taken once, here. It is not owned and may be null, so the other
// methods test it before use.
FrameGrabDelegate::FrameGrabDelegate(GrabEnabler setIsGrabEnabled)
    : m_setIsGrabEnabled(std::move(setIsGrabEnabled)), m_appPtr(MyApplicationDelegate::shared())
{
}

FrameGrabDelegate::~FrameGrabDelegate() = default;

const char* FrameGrabDelegate::extensionOf(int32_t fileFormat)
{
    // The fallback matches the JPEG type that saveFrameGrabImage uses for the same bad indexes, so
    // name and contents agree.
    return validFormat(fileFormat) ? kExtensions[fileFormat] : "jpg";
}

// With base "/tmp/shot.png", format 3, suffix type 1 and number 7, the old extension is cut and
// the result is "/tmp/shot+007.jpg". A null path counts as an empty one and gives an empty result.
std::string FrameGrabDelegate::nextFileName(NSString* path, int32_t fileFormat, int32_t suffixType,
                                            int32_t suffixNumber, std::time_t now)
{
    std::string base = path ? path->utf8() : std::string();
    // One pass in table order, without stopping at the first match: "shot.png.tiff" loses ".tiff"
    // and then ".png".
    for (const char* extension : kExtensions) {
        std::string dotted = std::string(".") + extension;
        if (endsWith(base, dotted))
            base.resize(base.size() - dotted.size());
    }
    // Standardizing expands a leading tilde, so a path in the home folder passes the test for an
    // absolute path below.
    base = NSString::string(base)->stringByStandardizingPath()->utf8();
    if (base.empty() || base[0] != '/')
        return std::string();
    char suffix[64] = "";
    if (suffixType == 1) {
        // Three digits are a minimum, not a limit: 1000 becomes "+1000". Suffix types other than 1
        // and 2 leave the suffix empty.
        std::snprintf(suffix, sizeof suffix, "+%03d", suffixNumber);
    } else if (suffixType == 2) {
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(suffix, sizeof suffix, " %Y-%m-%d %H.%M.%S", &local);
    }
    return base + suffix + "." + extensionOf(fileFormat);
}

// Like the setters for format, quality, suffix type and suffix number, this one writes through to
// the application object at once, so the next grab loads the new value.
void FrameGrabDelegate::setAskOptions(bool ask)
{
    m_askOptions = ask;
    if (m_appPtr)
        m_appPtr->setDisplayFrameGrab(ask);
}

void FrameGrabDelegate::setFileFormat(int32_t format)
{
    m_fileFormat = format;
    if (m_appPtr)
        m_appPtr->setGrabFileFormat(format);
}

void FrameGrabDelegate::setQuality(double quality)
{
    m_quality = quality;
    if (m_appPtr)
        m_appPtr->setGrabQuality(quality);
}

void FrameGrabDelegate::setSuffixType(int32_t type)
{
    m_suffixType = type;
    if (m_appPtr)
        m_appPtr->setGrabSuffixType(type);
    // Only numbered names have a number to start at.
    m_enableStartAt = type == 1;
}

void FrameGrabDelegate::setSuffixNumber(int32_t number)
{
    m_suffixNumber = number;
    if (m_appPtr)
        m_appPtr->setGrabSuffixNumber(number);
}

void FrameGrabDelegate::askForFrameGrab(PlaybackEngineClass* engine)
{
    m_enginePtr = engine;
    if (!m_appPtr)
        return;
    // Read before the setters below run, because they write to the application object; the saved
    // answer is put back once they are done.
    bool askedOverwrite = m_appPtr->askGrabOverwrite();
    setAskOptions(m_appPtr->displayFrameGrab());
    setFileFormat(m_appPtr->grabFileFormat());
    setQuality(m_appPtr->grabQuality());
    setSuffixType(m_appPtr->grabSuffixType());
    setSuffixNumber(m_appPtr->grabSuffixNumber());
    setPath(m_appPtr->grabPath());
    // Loading the fields is no change of the settings.
    m_appPtr->setAskGrabOverwrite(askedOverwrite);
    // Cancel drops the grab, but a format, suffix or quality already chosen stays, because the
    // controls call the setters as they are used.
    if (m_askOptions && !runOptionsSheet())
        return;
    overwriteCheck();
}

void FrameGrabDelegate::overwriteCheck()
{
    // The name is fixed once, so the file asked about below is the one written later, even with a
    // time in its name.
    m_pathToSave = NSString::string(nextFileName(m_path, m_fileFormat, m_suffixType, m_suffixNumber, std::time(nullptr)));
    // The application's flag is a one-time request to start asking again: it turns the question
    // back on and is then cleared.
    if (m_appPtr && m_appPtr->askGrabOverwrite()) {
        m_askConfirmation = true;
        m_appPtr->setAskGrabOverwrite(false);
    }
    if (m_askConfirmation && m_pathToSave->length() > 0 &&
        NSFileManager::defaultManager()->fileExistsAtPath(m_pathToSave)) {
        NSRef<NSAlert> alert = NSRef<NSAlert>::adopt(new NSAlert);
        alert->setAlertStyle(NSWarningAlertStyle);
        alert->setMessageText(UtilityClass::localizedStringForKey("ConfirmGrab"));
        alert->setInformativeText(m_pathToSave);
        alert->setShowsSuppressionButton(true);
        alert->suppressionButton()->setTitle(UtilityClass::localizedStringForKey("DoNotAskOverwrite"));
        alert->addButtonWithTitle(NSSTR("Overwrite"));
        alert->addButtonWithTitle(NSSTR("Cancel"));
        // Leaving here skips the line below, so a ticked suppression box counts only together with
        // Overwrite.
        if (alert->runModal() != NSAlertFirstButtonReturn)
            return;
        m_askConfirmation = alert->suppressionButton()->state() != NSOnState;
    }
    requestGrab();
}

void FrameGrabDelegate::requestGrab()
{
    // The button is disabled before the grab is queued, so the enabling in saveFrameGrabImage
    // comes second however soon the image arrives.
    if (m_setIsGrabEnabled)
        m_setIsGrabEnabled(false);
    if (m_enginePtr)
        m_enginePtr->queueFrameGrabImage();
}

void FrameGrabDelegate::saveFrameGrabImage(CIImage* image)
{
    if (image) {
        NSBitmapImageRep* bitmap = NSBitmapImageRepWithCIImage(image);
        NSBitmapImageFileType type = validFormat(m_fileFormat) ? kFileTypes[m_fileFormat] : NSJPEGFileType;
        // The slider's 0 to 100 becomes the 0 to 1 that the compression factor expects: 85 gives
        // 0.85.
        NSDictionary* properties = NSDictionary::dictionaryWithObjectsAndKeys(
            {{NSImageCompressionFactor, NSNumber::numberWithDouble(m_quality / 100.0)}});
        NSData* data = bitmap ? bitmap->representationUsingType(type, properties) : nullptr;
        // Must come before the write, which does not create folders.
        makeDefaultFolder();
        NSError* error = nullptr;
        // Missing data is tested first, so the error stays null and the log reports an encoding
        // failure. The true argument asks for an atomic write, so a write that breaks off leaves
        // no partial file under the final name.
        if (!data || !data->writeToFile(m_pathToSave, true, &error))
            NSLog("Frame grab not written to \"%s\": %s", m_pathToSave ? m_pathToSave->UTF8String() : "",
                  error ? error->localizedDescription()->UTF8String() : "the image could not be encoded");
        // Advances the application's number, say from 7 to 8; m_suffixNumber follows when
        // askForFrameGrab next loads the settings.
        if (m_suffixType == 1 && m_appPtr)
            m_appPtr->setGrabSuffixNumber(m_appPtr->grabSuffixNumber() + 1);
    }
    // Outside the image test, so that a grab that gave no image also frees the button.
    if (m_setIsGrabEnabled)
        m_setIsGrabEnabled(true);
}

// A new account may have no Documents folder yet: the default grab goes there all the same. A folder the person
// named is theirs to make.
void FrameGrabDelegate::makeDefaultFolder()
{
    NSString* folder = m_pathToSave ? m_pathToSave->stringByDeletingLastPathComponent() : nullptr;
    NSFileManager* files = NSFileManager::defaultManager();
    // Only an exact match with the default folder counts; a subfolder of it is not created. No
    // error is collected here, as a folder that could not be made shows up in the write that
    // follows.
    if (folder && folder->isEqualToString(PlayerDefaults::defaultGrabPath()->stringByDeletingLastPathComponent()) &&
        !files->fileExistsAtPath(folder))
        files->createDirectoryAtPath(folder, true, nullptr);
}

// Returns false and leaves the current path alone when the text names no file. On success it
// updates both this object and the application.
bool FrameGrabDelegate::_splitValidPath(NSString* typed)
{
    // The closing slash must be looked for before standardizing, which removes it: "/tmp/" is
    // refused as a folder, while "/tmp" would pass as a file name.
    NSString* trimmedTyped = typed ? typed->stringByTrimmingWhitespace() : NSSTR("");
    if (trimmedTyped->length() == 0 || trimmedTyped->hasSuffix(NSSTR("/")))
        return false;
    NSString* path = trimmedTyped->stringByStandardizingPath()->stringByTrimmingWhitespace();
    if (path->length() == 0)
        return false;
    // Used until the application quits; the stored preference stays.
    m_path = path;
    if (m_appPtr)
        m_appPtr->setGrabPath(path);
    return true;
}

void FrameGrabDelegate::browseButtonPressed(id)
{
    NSSavePanel* panel = NSSavePanel::savePanel();
    panel->setTitle(UtilityClass::localizedStringForKey("grabFrameBrowseTitle"));
    panel->setPrompt(UtilityClass::localizedStringForKey("grabFrameBrowsePrompt"));
    panel->setMessage(UtilityClass::localizedStringForKey("grabFrameBrowseNameLabel"));
    panel->setAllowedFileTypes(NSArray::arrayWithObjects(
        {NSSTR("tiff"), NSSTR("bmp"), NSSTR("gif"), NSSTR("jpg"), NSSTR("png"), NSSTR("jp2")}));
    NSString* start = m_path ? m_path.get() : NSSTR("");
    if (panel->runModalForDirectory(start->stringByDeletingLastPathComponent(), start->lastPathComponent()) !=
        NSFileHandlingPanelOKButton)
        return;
    _splitValidPath(panel->filename());
    // The field is refilled from m_path, not from the panel's answer, so it shows the path in
    // effect even if the answer was refused.
    if (m_pathEditControl)
        m_pathEditControl->setStringValue(m_path);
}

void FrameGrabDelegate::OkCancelButtonPressed(id sender)
{
    auto* button = dynamic_cast<NSButton*>(sender);
    // A sender that is not a button counts as Cancel.
    NSApp->stopModalWithCode(button && button->tag() == kOkTag ? kOkTag : kCancelTag);
}

bool FrameGrabDelegate::runOptionsSheet()
{
    // Fetched first because building the window also creates m_pathEditControl, used on the next
    // line.
    NSWindow* sheet = frameGrabWindow();
    m_pathEditControl->setStringValue(m_path ? m_path.get() : NSSTR(""));
    NSModalResponse response = NSApp->runModalForWindow(sheet);
    sheet->makeFirstResponder(nullptr);  // ends editing in the sheet
    sheet->orderOut(nullptr);
    return response == kOkTag;
}

// Built once and then reused. The format, suffix and quality controls take their starting values
// from the fields only at that time; the path is refilled on each run by runOptionsSheet. The
// control actions capture this object, so it must outlive their use.
NSWindow* FrameGrabDelegate::frameGrabWindow()
{
    if (m_frameGrabWindowPtr)
        return m_frameGrabWindowPtr;
    // A panel: the player window stays main under it, and so keeps the box and the frame on it.
    m_frameGrabWindowPtr = NSRef<NSWindow>::adopt(new NSPanel(NSMakeRect(240, 240, 420, 200), NSTitledWindowMask));
    m_frameGrabWindowPtr->setTitle(NSSTR("Frame Grab"));
    NSView* content = m_frameGrabWindowPtr->contentView();
    // Each control's name, to its left (the path's above its field).
    const struct {
        const char* text;
        NSRect frame;
    } labels[] = {{"Format:", NSMakeRect(20, 160, 95, 17)},
                  {"Suffix:", NSMakeRect(20, 126, 95, 17)},
                  {"Quality:", NSMakeRect(20, 94, 95, 17)},
                  {"Save as:", NSMakeRect(20, 74, 95, 17)}};
    for (const auto& label : labels) {
        NSTextField* field = NSTextField::labelWithString(NSString::string(label.text));
        field->setFrame(label.frame);
        content->addSubview(field);
    }
    auto format = NSRef<NSPopUpButton>::adopt(new NSPopUpButton(NSMakeRect(120, 156, 140, 26)));
    const char* names[] = {"TIFF", "BMP", "GIF", "JPEG", "PNG", "JPEG 2000"};
    for (int32_t i = 0; i < kFormats; ++i) {
        format->addItemWithTitle(NSString::string(names[i]));
        // The tag is the index into the format tables, and the action passes it straight to
        // setFileFormat.
        format->lastItem()->setTag(i);
    }
    format->selectItemWithTag(validFormat(m_fileFormat) ? m_fileFormat : 3);
    format->setAction([this](id sender) { setFileFormat(int32_t(static_cast<NSPopUpButton*>(sender)->selectedItem()->tag())); });
    content->addSubview(format);
    auto suffix = NSRef<NSPopUpButton>::adopt(new NSPopUpButton(NSMakeRect(120, 122, 160, 26)));
    const char* suffixes[] = {"None", "Number", "Date and time"};
    for (int32_t i = 0; i < 3; ++i) {
        suffix->addItemWithTitle(NSString::string(suffixes[i]));
        // Tags 0, 1 and 2 are the suffix types that nextFileName tests.
        suffix->lastItem()->setTag(i);
    }
    suffix->selectItemWithTag(m_suffixType);
    suffix->setAction([this](id sender) { setSuffixType(int32_t(static_cast<NSPopUpButton*>(sender)->selectedItem()->tag())); });
    content->addSubview(suffix);
    auto quality = NSRef<NSSlider>::adopt(new NSSlider(NSMakeRect(120, 92, 200, 20)));
    quality->setMinValue(0);
    quality->setMaxValue(100);
    quality->setDoubleValue(m_quality);
    quality->setAction([this](id sender) { setQuality(static_cast<NSSlider*>(sender)->doubleValue()); });
    content->addSubview(quality);
    m_pathEditControl = NSRef<NSTextField>::adopt(new NSTextField(NSMakeRect(20, 50, 290, 22)));
    m_pathEditControl->setLineBreakMode(NSLineBreakByTruncatingMiddle);  // a long path keeps both its ends
    m_pathEditControl->setAction([this](id sender) {
        auto* field = static_cast<NSTextField*>(sender);
        // A refused path puts the cursor back in the field so that it can be corrected.
        if (!_splitValidPath(field->stringValue()))
            m_frameGrabWindowPtr->makeFirstResponder(field);
    });
    content->addSubview(m_pathEditControl);
    // The lambda captures by reference, which holds because it is used only within this call.
    auto addButton = [&](const char* title, NSRect frame, SEL action, NSInteger tag, const char* key) {
        auto button = NSRef<NSButton>::adopt(new NSButton(frame));
        button->setTitle(NSString::string(title));
        button->setTag(tag);
        button->setAction(std::move(action));
        button->setKeyEquivalent(NSString::string(key));
        content->addSubview(button);
    };
    // Browse shares tag 0 with Cancel without harm, since its action never reads the tag or ends
    // the modal run.
    addButton("Browse…", NSMakeRect(320, 46, 80, 30), [this](id sender) { browseButtonPressed(sender); }, 0, "");
    addButton("Cancel", NSMakeRect(220, 10, 90, 30), [this](id sender) { OkCancelButtonPressed(sender); }, kCancelTag,
        "\x1b");
    // Return presses OK, and Escape presses Cancel above.
    addButton("OK", NSMakeRect(320, 10, 80, 30), [this](id sender) { OkCancelButtonPressed(sender); }, kOkTag, "\r");
    return m_frameGrabWindowPtr;
}
