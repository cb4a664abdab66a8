// The open panel: one or more files or folders, of the allowed types.
#pragma once

#include <AppKit/NSSavePanel.h>

class NSOpenPanel : public NSSavePanel {
public:
    NSOpenPanel();
    static NSOpenPanel* openPanel();

    void setCanChooseFiles(bool can);
    void setCanChooseDirectories(bool can);
    void setAllowsMultipleSelection(bool allows);
    // The older form: starts in the folder, shows only files of the types.
    NSInteger runModalForDirectory(NSString* path, NSString* name, NSArray* types);
    // The chosen paths.
    NSArray* filenames() const;

private:
    void updateChoice();

    bool m_files = true;
    bool m_directories = false;
    bool m_multiple = false;
};
