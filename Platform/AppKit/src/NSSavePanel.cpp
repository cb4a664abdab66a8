// Save and open panels over Qt's own (not the desktop's) file dialog, so that a script can answer them; the dialog
// is made for each showing.
#include <AppKit/NSSavePanel.h>

#include "EventDispatcher.h"
#include "Script.h"
#include "WindowWidget.h"

#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QVariant>

namespace {

constexpr const char* kModalPanelMode = "NSModalPanelRunLoopMode";

// Null becomes an empty string, which makeDialog takes as not set, so passing null to a setter
// restores Qt's own text.
std::string utf8(NSString* text)
{
    return text ? text->utf8() : std::string();
}

}  // namespace

// Owns the dialog for one showing: on the stack in run, in m_sheet while a sheet is open.
struct NSSavePanel::Shown {
    std::unique_ptr<QFileDialog> dialog;
};

NSSavePanel::NSSavePanel() : NSSavePanel(false) {}

NSSavePanel::NSSavePanel(bool opening) : m_choice(opening ? Choice::ExistingFile : Choice::NewFile) {}

// Defined here, where Shown is complete, because destroying m_sheet needs its full type.
NSSavePanel::~NSSavePanel() = default;

NSSavePanel* NSSavePanel::savePanel()
{
    NSApplication::sharedApplication();
    return NSAutoreleased<NSSavePanel>();
}

void NSSavePanel::setTitle(NSString* title)
{
    m_title = utf8(title);
}

void NSSavePanel::setMessage(NSString* message)
{
    m_message = utf8(message);
}

void NSSavePanel::setPrompt(NSString* prompt)
{
    m_prompt = utf8(prompt);
}

void NSSavePanel::setAllowedFileTypes(NSArray* types)
{
    // Each call replaces the whole list; null or an empty array removes the filter. Elements that
    // are not strings are skipped.
    m_types.clear();
    for (NSUInteger i = 0; types && i < types->count(); ++i) {
        if (auto* type = dynamic_cast<NSString*>(types->objectAtIndex(i)))
            m_types.push_back(type->utf8());
    }
}

void NSSavePanel::setDirectory(NSString* path)
{
    // A null path keeps the directory set before.
    if (path)
        m_directory = path->stringByExpandingTildeInPath()->utf8();
}

void NSSavePanel::setNameFieldStringValue(NSString* name)
{
    m_name = utf8(name);
}

// Builds a dialog from the stored settings, so a setter called while one is showing takes effect
// at the next showing only.
std::unique_ptr<QFileDialog> NSSavePanel::makeDialog() const
{
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(m_choice == Choice::NewFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    const QFileDialog::FileMode modes[] = {QFileDialog::AnyFile, QFileDialog::ExistingFile, QFileDialog::ExistingFiles,
                                           QFileDialog::Directory};  // in the order of Choice
    // The array is indexed by the value of Choice, so a change in the order of either must be made
    // in both.
    dialog->setFileMode(modes[int(m_choice)]);
    if (!m_title.empty())
        dialog->setWindowTitle(QString::fromStdString(m_title));
    if (!m_message.empty())
        dialog->setLabelText(QFileDialog::LookIn, QString::fromStdString(m_message));
    if (!m_prompt.empty())
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(m_prompt));
    QStringList patterns;
    for (const std::string& type : m_types)
        patterns << "*." + QString::fromStdString(type);
    if (!patterns.isEmpty()) {
        // The types "png" and "jpg" become the single filter "*.png *.jpg", and the first of them
        // is the suffix Qt adds to a name typed without one.
        dialog->setNameFilter(patterns.join(' '));
        dialog->setDefaultSuffix(QString::fromStdString(m_types.front()));
    }
    // The directory is set before the name, which is selected within it.
    if (!m_directory.empty())
        dialog->setDirectory(QString::fromStdString(m_directory));
    if (!m_name.empty())
        dialog->selectFile(QString::fromStdString(m_name));
    return dialog;
}

// Shows the dialog and blocks until it is answered. The chosen paths are read while the dialog
// still exists, as it goes with the local Shown on return.
NSInteger NSSavePanel::run()
{
    Machine::Clock::ThreadScope mainThread;
    m_chosen.clear();
    Shown shown;
    shown.dialog = makeDialog();
    // The mode covers just the dialog's own event loop; each push needs its pop.
    AppKit::mainDispatcher()->pushMode(kModalPanelMode);
    int result = shown.dialog->exec();
    AppKit::mainDispatcher()->popMode();
    keepChoice(*shown.dialog);
    return result == QDialog::Accepted ? NSFileHandlingPanelOKButton : NSFileHandlingPanelCancelButton;
}

NSInteger NSSavePanel::runModal()
{
    return run();
}

// A null path or name keeps what was set before.
NSInteger NSSavePanel::runModalForDirectory(NSString* path, NSString* name)
{
    setDirectory(path);
    if (name)
        setNameFieldStringValue(name);
    return run();
}

// Returns at once, with the choice still empty; the paths are there by the time the completion
// handler runs.
void NSSavePanel::beginSheetModalForWindow(NSWindow* window, std::function<void(NSInteger)> completionHandler)
{
    m_chosen.clear();
    m_sheet = std::make_unique<Shown>();
    m_sheet->dialog = makeDialog();
    if (window)
        m_sheet->dialog->setWindowModality(Qt::WindowModal);
    retain();  // the panel lives until its sheet ends
    // Queued, so that the dialog is no longer in its own call when it goes.
    QObject::connect(m_sheet->dialog.get(), &QDialog::finished, QCoreApplication::instance(),
        [this, completionHandler](int result) {
            // The choice is copied out before the dialog is destroyed. The sheet is gone before
            // the handler runs, so the handler may start another one on the same panel.
            keepChoice(*m_sheet->dialog);
            m_sheet.reset();
            if (completionHandler)
                completionHandler(result == QDialog::Accepted ? NSFileHandlingPanelOKButton
                                                              : NSFileHandlingPanelCancelButton);
            // Balances the retain made when the sheet began, and comes last because the panel may
            // have no other owner.
            autorelease();
        }, Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    m_sheet->dialog->open();
}

// Refills the chosen paths from a finished dialog; anything but acceptance leaves them empty.
void NSSavePanel::keepChoice(const QFileDialog& dialog)
{
    m_chosen.clear();
    if (dialog.result() != QDialog::Accepted)
        return;
    // An answer set by a script as a property on the dialog takes the place of the dialog's own
    // selection.
    QVariant scripted = dialog.property(AppKit::kScriptAnswerProperty);
    if (scripted.isValid()) {
        QString path = QDir::cleanPath(scripted.toString());
        // When saving, a scripted "out" with the first type "png" becomes "out.png", while
        // "out.txt" already has a suffix and stays as it is.
        bool typed = !QFileInfo(path).suffix().isEmpty();
        if (!typed && !m_types.empty() && m_choice == Choice::NewFile)
            path += "." + QString::fromStdString(m_types.front());
        m_chosen.push_back(path.toStdString());
        return;
    }
    for (const QString& file : dialog.selectedFiles())
        m_chosen.push_back(QDir::cleanPath(file).toStdString());
}

// The first path when several were chosen, and null after a cancel.
NSString* NSSavePanel::filename() const
{
    return m_chosen.empty() ? nullptr : NSString::string(m_chosen.front());
}
