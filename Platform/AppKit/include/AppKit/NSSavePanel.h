// The save panel: a file name in a folder, of the allowed types; run modally or as a sheet.
#pragma once

#include <AppKit/NSApplication.h>

#include <functional>
#include <memory>

class NSWindow;
class QFileDialog;

enum : NSInteger { NSFileHandlingPanelCancelButton = 0, NSFileHandlingPanelOKButton = 1 };

class NSSavePanel : public NSObject {
public:
    NSSavePanel();
    ~NSSavePanel() override;
    static NSSavePanel* savePanel();

    void setTitle(NSString* title);
    void setMessage(NSString* message);
    void setPrompt(NSString* prompt);
    // Extensions without the dot ("plist"); a chosen name without one gets the first.
    void setAllowedFileTypes(NSArray* types);
    void setDirectory(NSString* path);
    void setNameFieldStringValue(NSString* name);
    void setCanCreateDirectories(bool can) { (void)can; }
    void setExtensionHidden(bool hidden) { m_extensionHidden = hidden; }
    bool isExtensionHidden() const { return m_extensionHidden; }

    // NSFileHandlingPanelOKButton or NSFileHandlingPanelCancelButton.
    NSInteger runModal();
    // The older form: starts in the folder with the file name given.
    NSInteger runModalForDirectory(NSString* path, NSString* name);
    void beginSheetModalForWindow(NSWindow* window, std::function<void(NSInteger)> completionHandler);
    // The chosen path, standardized; nil before a choice.
    NSString* filename() const;

protected:
    explicit NSSavePanel(bool opening);
    QFileDialog& dialog() const { return *m_dialog; }
    // The chosen paths once the dialog was accepted.
    std::vector<std::string> chosenPaths() const;

private:
    NSInteger run();
    std::unique_ptr<QFileDialog> m_dialog;
    std::vector<std::string> m_types;
    bool m_extensionHidden = false;
};
