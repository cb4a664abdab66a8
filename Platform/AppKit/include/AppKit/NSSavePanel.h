// The save panel: a file name in a folder, of the allowed types; run modally or as a sheet.
#pragma once

#include <AppKit/NSApplication.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // What the person may choose: a new or existing file, several existing ones, or a folder.
    enum class Choice { NewFile, ExistingFile, ExistingFiles, Folder };

    explicit NSSavePanel(bool opening);
    void setChoice(Choice choice) { m_choice = choice; }
    // The chosen paths once the panel was confirmed.
    const std::vector<std::string>& chosenPaths() const { return m_chosen; }

private:
    // The dialog lists, makes, renames and removes files with the rights of the process's real user, from its making
    // to its end, whatever rights the process has besides.
    struct Shown;

    std::unique_ptr<QFileDialog> makeDialog() const;
    void keepChoice(const QFileDialog& dialog);
    NSInteger run();

    std::string m_title, m_message, m_prompt, m_directory, m_name;
    std::vector<std::string> m_types;
    Choice m_choice;
    std::vector<std::string> m_chosen;
    std::unique_ptr<Shown> m_sheet;  // while it shows as a sheet
    bool m_extensionHidden = false;
};
