// Save and open panels over Qt's own (not the desktop's) file dialog, so that a script can answer them.
#include <AppKit/NSSavePanel.h>

#include "EventDispatcher.h"
#include "Script.h"
#include "WindowWidget.h"

#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QVariant>

namespace {

constexpr const char* kModalPanelMode = "NSModalPanelRunLoopMode";

QString qt(NSString* text)
{
    return QString::fromStdString(text ? text->utf8() : std::string());
}

}  // namespace

NSSavePanel::NSSavePanel() : NSSavePanel(false) {}

NSSavePanel::NSSavePanel(bool opening) : m_dialog(std::make_unique<QFileDialog>())
{
    m_dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    m_dialog->setAcceptMode(opening ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    m_dialog->setFileMode(opening ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
}

NSSavePanel::~NSSavePanel() = default;

NSSavePanel* NSSavePanel::savePanel()
{
    NSApplication::sharedApplication();
    return NSAutoreleased<NSSavePanel>();
}

void NSSavePanel::setTitle(NSString* title)
{
    m_dialog->setWindowTitle(qt(title));
}

void NSSavePanel::setMessage(NSString* message)
{
    m_dialog->setLabelText(QFileDialog::LookIn, qt(message));
}

void NSSavePanel::setPrompt(NSString* prompt)
{
    m_dialog->setLabelText(QFileDialog::Accept, qt(prompt));
}

void NSSavePanel::setAllowedFileTypes(NSArray* types)
{
    m_types.clear();
    QStringList patterns;
    for (NSUInteger i = 0; types && i < types->count(); ++i) {
        if (auto* type = dynamic_cast<NSString*>(types->objectAtIndex(i))) {
            m_types.push_back(type->utf8());
            patterns << "*." + qt(type);
        }
    }
    m_dialog->setNameFilter(patterns.isEmpty() ? QString() : patterns.join(' '));
    if (!m_types.empty())
        m_dialog->setDefaultSuffix(QString::fromStdString(m_types.front()));
}

void NSSavePanel::setDirectory(NSString* path)
{
    if (path)
        m_dialog->setDirectory(qt(path->stringByExpandingTildeInPath()));
}

void NSSavePanel::setNameFieldStringValue(NSString* name)
{
    m_dialog->selectFile(qt(name));
}

NSInteger NSSavePanel::run()
{
    Machine::Clock::ThreadScope mainThread;
    AppKit::mainDispatcher()->pushMode(kModalPanelMode);
    int result = m_dialog->exec();
    AppKit::mainDispatcher()->popMode();
    return result == QDialog::Accepted ? NSFileHandlingPanelOKButton : NSFileHandlingPanelCancelButton;
}

NSInteger NSSavePanel::runModal()
{
    return run();
}

NSInteger NSSavePanel::runModalForDirectory(NSString* path, NSString* name)
{
    setDirectory(path);
    if (name)
        setNameFieldStringValue(name);
    return run();
}

void NSSavePanel::beginSheetModalForWindow(NSWindow* window, std::function<void(NSInteger)> completionHandler)
{
    if (window)
        m_dialog->setWindowModality(Qt::WindowModal);
    retain();  // the panel lives until its sheet ends
    QObject::connect(m_dialog.get(), &QDialog::finished, m_dialog.get(), [this, completionHandler](int result) {
        if (completionHandler)
            completionHandler(result == QDialog::Accepted ? NSFileHandlingPanelOKButton
                                                          : NSFileHandlingPanelCancelButton);
        autorelease();
    }, Qt::SingleShotConnection);
    m_dialog->open();
}

std::vector<std::string> NSSavePanel::chosenPaths() const
{
    std::vector<std::string> paths;
    if (m_dialog->result() != QDialog::Accepted)
        return paths;
    QVariant scripted = m_dialog->property(AppKit::kScriptAnswerProperty);
    if (scripted.isValid()) {
        QString path = QDir::cleanPath(scripted.toString());
        bool typed = !QFileInfo(path).suffix().isEmpty();
        if (!typed && !m_types.empty() && m_dialog->acceptMode() == QFileDialog::AcceptSave)
            path += "." + QString::fromStdString(m_types.front());
        paths.push_back(path.toStdString());
        return paths;
    }
    for (const QString& file : m_dialog->selectedFiles())
        paths.push_back(QDir::cleanPath(file).toStdString());
    return paths;
}

NSString* NSSavePanel::filename() const
{
    std::vector<std::string> paths = chosenPaths();
    return paths.empty() ? nullptr : NSString::string(paths.front());
}
