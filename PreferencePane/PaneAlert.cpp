/*
 * Builds an alert from PaneStrings texts and starts it as a sheet, so the call returns before the
 * user answers.
 */
#include "PaneAlert.h"

#include "PaneStrings.h"

#include <AppKit/AppKit.h>

namespace PaneAlert {

void show(const char* textKey)
{
    NSAlert* alert = NSAutoreleased<NSAlert>();
    alert->setInformativeText(PaneStrings::text(textKey));
    alert->addButtonWithTitle(PaneStrings::text("OkButton"));
    // Without a bundle or its icon file, the alert keeps the default icon.
    if (NSBundle* bundle = PaneStrings::bundle()) {
        if (NSString* path = bundle->pathForResource(NSSTR("HL4_Icons"), NSSTR("icns")))
            alert->setIcon(NSImage::imageWithContentsOfFile(path));
    }
    alert->beginSheetModalForWindow(NSApp->mainWindow(), [](NSModalResponse) {});
}

}  // namespace PaneAlert
