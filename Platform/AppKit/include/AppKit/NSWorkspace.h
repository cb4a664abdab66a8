// The workspace: launching applications by the path of their bundle.
#pragma once

#include <Foundation/NSString.h>

class NSWorkspace : public NSObject {
public:
    static NSWorkspace* sharedWorkspace();
    // Starts the application bundle's program (its Info.plist names it) with no arguments, through no shell, and
    // does not wait for it; false when the bundle has no program or it could not be started.
    bool launchApplication(NSString* path);
};
