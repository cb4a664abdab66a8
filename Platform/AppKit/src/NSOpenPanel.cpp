// The open panel: the save panel's dialog in its opening mode.
#include <AppKit/NSOpenPanel.h>

#include <Foundation/NSArray.h>

// Turns the three settings for files, folders and multiple selection into the single choice that
// the save panel's code builds its dialog from. Each setter recomputes that choice.
NSOpenPanel::NSOpenPanel() : NSSavePanel(true) {}

NSOpenPanel* NSOpenPanel::openPanel()
{
    NSApplication::sharedApplication();
    return NSAutoreleased<NSOpenPanel>();
}

void NSOpenPanel::setCanChooseFiles(bool can)
{
    m_files = can;
    updateChoice();
}

void NSOpenPanel::setCanChooseDirectories(bool can)
{
    m_directories = can;
    updateChoice();
}

void NSOpenPanel::setAllowsMultipleSelection(bool allows)
{
    m_multiple = allows;
    updateChoice();
}

void NSOpenPanel::updateChoice()
{
    // Folder mode needs files switched off; with both allowed the panel picks files. Multiple
    // selection counts only in the file modes.
    if (m_directories && !m_files)
        setChoice(Choice::Folder);
    else
        setChoice(m_multiple ? Choice::ExistingFiles : Choice::ExistingFile);
}

NSInteger NSOpenPanel::runModalForDirectory(NSString* path, NSString* name, NSArray* types)
{
    // Null types leave the earlier filter in place, while an empty array clears it.
    if (types)
        setAllowedFileTypes(types);
    return NSSavePanel::runModalForDirectory(path, name);
}

NSArray* NSOpenPanel::filenames() const
{
    NSMutableArray* names = NSMutableArray::array();
    for (const std::string& path : chosenPaths())
        names->addObject(NSString::string(path));
    return names;
}
