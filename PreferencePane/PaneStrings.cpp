/*
 * Looks a key up in a built-in English table, then asks the pane's bundle for a translation with
 * that English text as the fallback. The bundle is shared state behind paneBundle(): setBundle()
 * replaces it and text() reads it at each call, so a text fetched before the bundle is set is the
 * English one.
 */
#include "PaneStrings.h"

#include <cstring>

namespace {

struct Default {
    const char* key;
    const char* english;
};

const Default kDefaults[] = {
    {"NoPListForCalibration",
     "There is no Velnor HDMI calibration settings file loaded in the system. You must run the Velnor HDMI "
     "Calibration utility to either create a calibration file or load a previously saved calibration file."},
    {"SuperBwEnabledForCalibration",
     "Super Black and Super White affect your calibration. They should be left unchecked in the general tab."},
    {"UnsupportedFirmware",
     "The HL40 software detected an unsupported firmware version on your HL40 hardware. To update the HL40 "
     "firmware, make sure your HL40 hardware is powered and connected to your computer, and then click Launch "
     "firmware updater. You\u2019ll be required to shut down your system to complete the update."},
    {"PowerCycle",
     "The firmware on your Velnor hardware was successfully updated. To complete the firmware update, you must "
     "shut down your computer with your Velnor hardware connected."},
    {"NoHardwareFound",
     "No Velnor hardware was found. Make sure your Velnor hardware is powered and connected to your computer."},
    {"OkButton", "OK"},
    {"SDIVideo",
     "The video input source that you\u2019ve selected is not compatible with the selected SDI embedded audio "
     "input source. Therefore, the audio input source has been changed to analog balanced XLR, but you can select "
     "any audio input source other than SDI."},
    {"SDIAudio",
     "The SDI embedded audio input option can be used only with an SDI video input source. Therefore, the video "
     "input source has been changed to SDI."},
    {"LockedStatus", "(Locked)"},
    {"UnlockedStatus", "(Not locked)"},
    {"NotPolledStatus", "(External reference not in use)"},
    {"SaveError", "The file could not be saved."},
    {"LoadError", "The file could not be opened."},
};

// A function-local static is built at first use, so nothing depends on the order in which other
// files' static objects are built.
NSRef<NSBundle>& paneBundle()
{
    static NSRef<NSBundle> bundle;
    return bundle;
}

}  // namespace

namespace PaneStrings {

void setBundle(NSBundle* bundle) { paneBundle() = bundle; }
NSBundle* bundle() { return paneBundle(); }

NSString* text(const char* key)
{
    // A key missing from the table stands for itself: with no bundle, text("OkButton") gives "OK"
    // while an unlisted "Foo" gives "Foo".
    NSString* english = NSString::string(key);
    for (const Default& entry : kDefaults) {
        if (std::strcmp(entry.key, key) == 0)
            english = NSString::string(entry.english);
    }
    if (!paneBundle())
        return english;
    // The English text is passed as the value to return for a key the bundle lacks, so the raw key
    // does not show for a listed text.
    return paneBundle()->localizedStringForKey(NSString::string(key), english, nullptr);
}

}  // namespace PaneStrings
