// The application's alert and the table of every alert text.
#include "ShowError.h"

#include "ScriptReport.h"

#include <AppKit/AppKit.h>

#include <algorithm>
#include <cstring>

namespace {

// Turns alert keys into text and shows the alerts, or holds them back while a FirstAlertOnly is
// alive. The showErrorForKey forms look their text up with alertText and pass it through showError
// to hold, which shows it at once or keeps it; showCause enters at the same place with a higher
// rank. When the last holder goes, the one kept message is shown. An alert that is shown is first
// reported to the script, then goes to the observer if one is set and otherwise to an NSAlert. The
// observer and the held state are shared by the whole program.
const char* const kBundleIdentifier = "com.velnor.kdt.Lopaki_Capture";

struct AlertText {
    const char* key;
    const char* text;
};

// The wording used when the bundle has no string for the key. The keys are also the ones looked up
// in the bundle's strings, so renaming one cuts it off from its translation.
const AlertText kAlertTexts[] = {
    {"NoInputFound", "No valid input found!  Please check that your Velnor product is properly connected."},
    {"DroppedFrames", "One or more frames were dropped during capture."},
    {"DroppedSound", "Some of the sound was lost during capture."},
    {"AudioInitializationError", "Unable to intialize the audio on the selected device."},
    {"InputUnavailable", "Failed to set the desired input."},
    {"MovieDestination", "Your movie destination file is invalid.\nPlease verify the base path."},
    {"MovieCreationError",
        "Unable to create the movie file, please make sure the destination file isn't used by another application."},
    {"CompressionSessionFailed", "Failed to create the decompression session, please verify your codec settings."},
    {"ShaderError",
        "Unable to setup the pixel shaders, please make sure your graphic card support this extension."},
    {"CloseMovieHandle", "The movie duration is invalid. Unable to write the movie on the hard drive."},
    {"WriteError", "Unable to write the movie on the hard drive. The recording was stopped."},
    {"NothingRecorded",
        "Nothing was recorded: no picture and no sound came from the input. The previous movie of that name, if any, "
        "was kept."},
    {"SoundOnlyRecorded",
        "No picture came from the input (no signal, or another video standard than the one chosen): the movie holds "
        "only its sound."},
    {"MovieFolderMissing", "Your movie folder does not exist or is not a folder.\nPlease verify the base path."},
    {"InputStopped",
        "No picture came from the input for a second: the recording was stopped there."},
    {"NoSignal",
        "The input lost its signal (no picture, or the cable pulled): the recording was stopped. The movie holds what "
        "came before."},
    {"BoxRemoved",
        "The Velnor box was removed: the recording was stopped. The movie holds what came before."},
    {"KernelHostGone",
        "The kernel host (kernelhostd) that serves the Velnor box went away: the recording was stopped. The movie "
        "holds what came before."},
    {"MovieFolderReadOnly", "The movie folder is read-only: this user cannot make files in it."},
    {"UnfinishedRecordingKept",
        "A recording that was never finished (the program ended during it) was found under the movie's temporary "
        "name. It cannot be played as it is, and was kept as:"},
    {"MovieNotPutInPlace", "Unable to put the finished movie in place. It was kept under its temporary name."},
    {"ComponentsNotFound",
        "The Velnor QuickTime components were not found. Please reinstall the Velnor software; they were looked for "
        "in:"},
    {"FrameGrabError", "Unable to write the frame grab file."},
    {"FrameGrabNoPath", "The frame grab base is not a full path (it must begin with \"/\")."},
    {"FrameGrabFolderMissing", "Its folder does not exist or is not a folder."},
    {"FrameGrabFolderReadOnly", "Its folder is read-only: this user cannot make files in it."},
    {"FrameGrabNotWritten", "The picture could not be written (the disk full, or the file not writable)."},
    {"RecordFailed", "The recording could not start: nothing was recorded."},
    {"RecordNoInput",
        "No input is ready to record from. Please check that your Velnor product is properly connected."},
    {"RecordNoDevice", "The input's device is gone: the Velnor box was removed, or another program uses it."},
    {"RecordError", "The sequence grabber could not start recording."},
    {"OkButton", "OK"},
};

// Returns a reference so that setShowErrorObserver can assign through it. As a local static it is
// constructed on first use, whatever the order in which other statics are initialized.
std::function<void(const std::string&)>& observer()
{
    static std::function<void(const std::string&)> current;
    return current;
}

// Alerts held by a living FirstAlertOnly, the first of them kept.
struct HeldAlerts {
    // Counts living FirstAlertOnly objects, which may be nested; above 0, alerts are kept and not
    // shown.
    int holders = 0;
    // Whether a message is kept, and whether that message came from showCause. The second has
    // meaning only while the first is true.
    bool any = false, cause = false;
    // A copy of the text, since the NSString passed in may be gone by the time the last holder
    // ends.
    std::string first;
};

HeldAlerts& held()
{
    static HeldAlerts alerts;
    return alerts;
}

void show(NSString* message)
{
    std::string line = message ? message->UTF8String() : "";
    // The report is one line per alert: "invalid.\nPlease" is written as "invalid. Please". The
    // observer and the alert still get the text with its line breaks.
    std::replace(line.begin(), line.end(), '\n', ' ');
    reportToScript("alert: " + line);
    // An observer takes the place of the alert, so nothing waits for a person to press OK.
    if (observer()) {
        observer()(message ? message->UTF8String() : "");
        return;
    }
    NSAlert* alert = new NSAlert();
    alert->autorelease();
    alert->setInformativeText(message);
    alert->addButtonWithTitle(alertText("OkButton"));
    NSBundle* bundle = NSBundle::mainBundle();
    // Without a bundle, the icon file or a readable image the alert keeps its usual icon.
    NSString* iconPath = bundle ? bundle->pathForResource(NSSTR("HL4_Icons"), NSSTR("icns")) : nullptr;
    if (NSImage* icon = iconPath ? NSImage::imageWithContentsOfFile(iconPath) : nullptr)
        alert->setIcon(icon);
    alert->beginSheetModalForWindow(NSApp ? NSApp->mainWindow() : nullptr, nullptr);
}

NSBundle* applicationBundle()
{
    NSBundle* bundle = NSBundle::bundleWithIdentifier(NSString::string(kBundleIdentifier));
    return bundle ? bundle : NSBundle::mainBundle();
}

}  // namespace

NSString* alertText(const char* key)
{
    // A key that is not in the table falls back to the key itself, so an alert never lacks text.
    // The bundle's string comes first, and this one serves as its default.
    const char* builtIn = key;
    for (const AlertText& entry : kAlertTexts)
        if (strcmp(entry.key, key) == 0)
            builtIn = entry.text;
    NSBundle* bundle = applicationBundle();
    return bundle ? bundle->localizedStringForKey(NSString::string(key), NSString::string(builtIn), nullptr)
                  : NSString::string(builtIn);
}

namespace {

// Held, an alert is kept when none is yet, or when it is a cause and no cause is yet.
void hold(NSString* message, bool cause)
{
    // Inside a holder, a plain "RecordFailed" followed by the cause "BoxRemoved" leaves
    // "BoxRemoved"; a later alert of either kind changes nothing. If the cause comes first, the
    // plain one is dropped.
    HeldAlerts& alerts = held();
    if (alerts.holders == 0) {
        show(message);
    } else if (!alerts.any || (cause && !alerts.cause)) {
        alerts.any = true;
        alerts.cause = cause;
        alerts.first = message ? message->UTF8String() : "";
    }
}

}  // namespace

void showError(NSString* message)
{
    hold(message, false);
}

void showCause(NSString* message)
{
    hold(message, true);
}

void showErrorForKey(const char* key)
{
    showError(alertText(key));
}

void showErrorForKey(const char* key, const std::string& path)
{
    // The path is passed as an argument and not joined to the format, so a percent sign in a
    // folder name is printed as it is.
    showError(NSString::stringWithFormat("%s\n%s", alertText(key)->UTF8String(), path.c_str()));
}

// Puts what failed, why, and where on three lines of a single alert. Despite the cause text it
// goes through showError, so within a holder a showCause message can still replace it.
void showErrorForKey(const char* key, const char* causeKey, const std::string& path)
{
    showError(NSString::stringWithFormat(
        "%s\n%s\n%s", alertText(key)->UTF8String(), alertText(causeKey)->UTF8String(), path.c_str()));
}

FirstAlertOnly::FirstAlertOnly()
{
    ++held().holders;
}

FirstAlertOnly::~FirstAlertOnly()
{
    HeldAlerts& alerts = held();
    // An inner holder ending leaves the message for the outer one, and the last holder shows
    // nothing if no alert came.
    if (--alerts.holders > 0 || !alerts.any)
        return;
    // Cleared before showing, so that a new holder created while the alert is being handled starts
    // empty. The old text may stay, as it is overwritten before it is used again.
    alerts.any = alerts.cause = false;
    show(NSString::string(alerts.first));
}

// Replaces the previous observer; an empty function brings the NSAlert back.
void setShowErrorObserver(std::function<void(const std::string&)> newObserver)
{
    observer() = std::move(newObserver);
}
