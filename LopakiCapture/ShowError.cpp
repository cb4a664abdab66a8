// The application's alert and the table of every alert text.
#include "ShowError.h"

#include <AppKit/AppKit.h>

#include <cstring>

namespace {

const char* const kBundleIdentifier = "com.velnor.kdt.Lopaki_Capture";

struct AlertText {
    const char* key;
    const char* text;
};

const AlertText kAlertTexts[] = {
    {"NoInputFound", "No valid input found!  Please check that your Velnor product is properly connected."},
    {"DroppedFrames", "One or more frames were dropped during capture."},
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
    {"FrameGrabError", "Unable to write the frame grab file."},
    {"OkButton", "OK"},
};

std::function<void(const std::string&)>& observer()
{
    static std::function<void(const std::string&)> current;
    return current;
}

NSBundle* applicationBundle()
{
    NSBundle* bundle = NSBundle::bundleWithIdentifier(NSString::string(kBundleIdentifier));
    return bundle ? bundle : NSBundle::mainBundle();
}

}  // namespace

NSString* alertText(const char* key)
{
    const char* builtIn = key;
    for (const AlertText& entry : kAlertTexts)
        if (strcmp(entry.key, key) == 0)
            builtIn = entry.text;
    NSBundle* bundle = applicationBundle();
    return bundle ? bundle->localizedStringForKey(NSString::string(key), NSString::string(builtIn), nullptr)
                  : NSString::string(builtIn);
}

void showError(NSString* message)
{
    if (observer()) {
        observer()(message ? message->UTF8String() : "");
        return;
    }
    NSAlert* alert = new NSAlert();
    alert->autorelease();
    alert->setInformativeText(message);
    alert->addButtonWithTitle(alertText("OkButton"));
    NSBundle* bundle = NSBundle::mainBundle();
    NSString* iconPath = bundle ? bundle->pathForResource(NSSTR("HL4_Icons"), NSSTR("icns")) : nullptr;
    if (NSImage* icon = iconPath ? NSImage::imageWithContentsOfFile(iconPath) : nullptr)
        alert->setIcon(icon);
    alert->beginSheetModalForWindow(NSApp ? NSApp->mainWindow() : nullptr, nullptr);
}

void showErrorForKey(const char* key)
{
    showError(alertText(key));
}

void setShowErrorObserver(std::function<void(const std::string&)> newObserver)
{
    observer() = std::move(newObserver);
}
