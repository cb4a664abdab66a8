// The open panel: the save panel's dialog in its opening mode.
#include <AppKit/NSOpenPanel.h>

#include <Foundation/NSArray.h>

#include <QFileDialog>

NSOpenPanel::NSOpenPanel() : NSSavePanel(true) {}

NSOpenPanel* NSOpenPanel::openPanel()
{
    NSApplication::sharedApplication();
    return NSAutoreleased<NSOpenPanel>();
}

void NSOpenPanel::setCanChooseFiles(bool can)
{
    m_files = can;
    if (m_directories && !m_files)
        dialog().setFileMode(QFileDialog::Directory);
}

void NSOpenPanel::setCanChooseDirectories(bool can)
{
    m_directories = can;
    if (m_directories && !m_files)
        dialog().setFileMode(QFileDialog::Directory);
}

void NSOpenPanel::setAllowsMultipleSelection(bool allows)
{
    if (m_files)
        dialog().setFileMode(allows ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

NSInteger NSOpenPanel::runModalForDirectory(NSString* path, NSString* name, NSArray* types)
{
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
