// Documents, window controllers and the document controller.
#include <AppKit/NSDocument.h>

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSOpenPanel.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>

#include <algorithm>
#include <cerrno>

namespace {

// Opens files as documents, shows them in windows and takes them down again when a window closes.
// The document controller holds a reference to each document it lists, a document to its window
// controllers, and a window controller to its window, whose delegate it is. Closing runs the other
// way: windowWillClose tells the document, which closes its other visible windows and leaves the
// list. The m_closing flags stop that circle from going round again.
constexpr NSInteger kNoSuchFileError = 260;  // the system's "no such file" when reading

// The system's own error for a file that is not there, naming it, as a document is never asked to read it.
NSError* noSuchFileError(NSString* path)
{
    NSString* text = NSString::stringWithFormat(
        "The file \u201c%s\u201d couldn\u2019t be opened because there is no such file.",
        path->lastPathComponent()->UTF8String());
    return NSError::errorWithDomain(
        NSCocoaErrorDomain, kNoSuchFileError,
        NSDictionary::dictionaryWithObjectsAndKeys(
            {{NSLocalizedDescriptionKey, text},
             {NSFilePathErrorKey, path},
             {NSUnderlyingErrorKey, NSError::errorWithDomain(NSPOSIXErrorDomain, ENOENT, nullptr)}}));
}

}  // namespace

NSWindowController::NSWindowController(NSWindow* window)
{
    setWindow(window);
}

NSWindowController::~NSWindowController()
{
    if (m_window) {
        // The window may be held elsewhere and outlive this controller, so it must not keep it as
        // its delegate.
        m_window->setDelegate(nullptr);
        m_window->release();
    }
}

void NSWindowController::setWindow(NSWindow* window)
{
    if (window == m_window)
        return;
    // Retained before the old window is released, in case the old one holds the last other
    // reference to it.
    if (window)
        window->retain();
    if (m_window) {
        m_window->setDelegate(nullptr);
        m_window->release();
    }
    m_window = window;
    if (m_window)
        m_window->setDelegate(this);
}

NSWindow* NSWindowController::window()
{
    if (!m_window) {
        NSWindow* loaded = loadWindow();
        if (!loaded)
            return nullptr;
        // The window is stored before windowDidLoad runs, so a call to window() from there finds
        // it and does not load a second one. The document hears of it last. A failed load is not
        // remembered: the next call tries again.
        setWindow(loaded);
        // loadWindow hands over a reference and setWindow has taken its own, so the extra one is
        // given back.
        loaded->release();
        windowDidLoad();
        if (m_document)
            m_document->windowControllerDidLoadNib(this);
    }
    return m_window;
}

void NSWindowController::showWindow(id)
{
    if (NSWindow* w = window())
        w->makeKeyAndOrderFront(nullptr);
}

void NSWindowController::close()
{
    // A window not yet loaded is not loaded just to be closed, and one that is not visible is left
    // alone; in both cases the document is not told.
    if (m_window && m_window->isVisible())
        m_window->close();  // comes back through windowWillClose
}

void NSWindowController::windowWillClose(NSWindow*)
{
    if (m_closing)
        return;
    // Set before the document is told, since its close() calls back into this controller, whose
    // window may still count as visible.
    m_closing = true;
    if (m_document)
        m_document->windowControllerClosed(this);
}

NSDocument::NSDocument() = default;

NSDocument::~NSDocument()
{
    for (NSWindowController* controller : m_controllers) {
        // A controller held elsewhere lives on, so its link back to the document is cut before the
        // reference goes.
        controller->setDocument(nullptr);
        controller->release();
    }
}

bool NSDocument::readFromFile(NSString*, NSString*, NSError** error)
{
    // The base class reads nothing: unless a subclass overrides this, opening a file ends with
    // this error.
    if (error)
        *error = NSError::errorWithDomain(NSCocoaErrorDomain, 256, nullptr);  // a file that cannot be read
    return false;
}

NSData* NSDocument::dataOfType(NSString*, NSError** error)
{
    if (error)
        *error = NSError::errorWithDomain(NSOSStatusErrorDomain, -4, nullptr);  // not implemented
    return nullptr;
}

void NSDocument::addWindowController(NSWindowController* controller)
{
    if (!controller || std::find(m_controllers.begin(), m_controllers.end(), controller) != m_controllers.end())
        return;
    // This reference lasts until the document's destructor. The test above keeps a controller from
    // being listed, and so retained, twice.
    controller->retain();
    controller->setDocument(this);
    m_controllers.push_back(controller);
}

NSArray* NSDocument::windowControllers() const
{
    NSMutableArray* controllers = NSMutableArray::array();
    for (NSWindowController* controller : m_controllers)
        controllers->addObject(controller);
    return controllers;
}

void NSDocument::showWindows()
{
    for (NSWindowController* controller : m_controllers)
        controller->showWindow(nullptr);
}

NSString* NSDocument::displayName() const
{
    return m_fileName ? m_fileName->lastPathComponent() : NSSTR("Untitled");
}

void NSDocument::close()
{
    if (m_closing)
        return;
    m_closing = true;
    // removeDocument may give up the last reference, so this one keeps the document alive until
    // the function ends.
    NSRef<NSDocument> keep(this);
    // Runs over a copy, so that a change to m_controllers while the windows close cannot upset the
    // loop.
    for (NSWindowController* controller : std::vector<NSWindowController*>(m_controllers))
        controller->close();
    NSDocumentController::sharedDocumentController()->removeDocument(this);
}

// The document ends with the last of its windows, as a document with one window does.
void NSDocument::windowControllerClosed(NSWindowController*)
{
    close();
}

NSDocumentController* NSDocumentController::sharedDocumentController()
{
    static NSDocumentController* shared = new NSDocumentController;
    return shared;
}

NSArray* NSDocumentController::documents() const
{
    NSMutableArray* documents = NSMutableArray::array();
    for (NSDocument* document : m_documents)
        documents->addObject(document);
    return documents;
}

NSDocument* NSDocumentController::currentDocument() const
{
    NSWindow* main = NSApp ? NSApp->mainWindow() : nullptr;
    for (NSDocument* document : m_documents) {
        NSArray* controllers = document->windowControllers();
        for (NSUInteger i = 0; i < controllers->count(); ++i) {
            if (static_cast<NSWindowController*>(controllers->objectAtIndex(i))->window() == main)
                return document;
        }
    }
    return nullptr;
}

NSDocument* NSDocumentController::openDocumentWithContentsOfFile(NSString* path, bool display, NSError** error)
{
    if (!path)
        return nullptr;
    for (NSDocument* document : m_documents) {
        // Paths are compared as text: a file already open under the same spelling is shown again,
        // not read a second time.
        if (document->fileName() && document->fileName()->isEqualToString(path)) {
            if (display)
                document->showWindows();
            return document;
        }
    }
    if (!NSFileManager::defaultManager()->fileExistsAtPath(path)) {
        if (error)
            *error = noSuchFileError(path);
        return nullptr;
    }
    // The factory hands over a document with one reference, which this holder gives up on each way
    // out. When reading fails, the document therefore goes without having been listed.
    NSRef<NSDocument> document = NSRef<NSDocument>::adopt(m_factory ? m_factory() : nullptr);
    if (!document) {
        if (error)
            *error = NSError::errorWithDomain(NSCocoaErrorDomain, 256, nullptr);
        return nullptr;
    }
    NSString* type = path->pathExtension();
    if (!document->readFromFile(path, type, error))
        return nullptr;
    // Name and type are set before the window controllers are made, so that displayName already
    // answers with the file's name, notes.txt for /a/notes.txt.
    document->setFileName(path);
    document->setFileType(type);
    // The list's own reference, given back by removeDocument. It also keeps the returned pointer
    // valid once the local holder is gone.
    document->retain();
    m_documents.push_back(document);
    document->makeWindowControllers();
    if (display)
        document->showWindows();
    return document;
}

void NSDocumentController::openDocument(id)
{
    NSOpenPanel* panel = NSOpenPanel::openPanel();
    panel->setAllowsMultipleSelection(true);
    if (panel->runModal() != NSFileHandlingPanelOKButton)
        return;
    NSArray* files = panel->filenames();
    for (NSUInteger i = 0; i < files->count(); ++i) {
        // Cleared for each file, so an earlier failure is not shown again; the files after a
        // failed one are still tried.
        NSError* error = nullptr;
        if (!openDocumentWithContentsOfFile(static_cast<NSString*>(files->objectAtIndex(i)), true, &error) && error)
            presentError(error);
    }
}

void NSDocumentController::presentError(NSError* error)
{
    if (!error)
        return;
    NSRef<NSAlert> alert = NSRef<NSAlert>::adopt(new NSAlert);
    alert->setAlertStyle(NSCriticalAlertStyle);
    alert->setMessageText(error->localizedDescription());
    if (NSString* suggestion = error->localizedRecoverySuggestion())
        alert->setInformativeText(suggestion);
    alert->runModal();
}

void NSDocumentController::removeDocument(NSDocument* document)
{
    // A document that is not listed has no reference to give back here, so nothing is released for
    // it.
    auto found = std::find(m_documents.begin(), m_documents.end(), document);
    if (found == m_documents.end())
        return;
    // Off the list first, since the release may destroy the document.
    m_documents.erase(found);
    document->release();
}

// A file named on the command line or by the script: the application's documents open it, unless the delegate
// opens files itself.
bool NSApplicationDelegate::applicationOpenFile(NSApplication*, NSString* filename)
{
    NSDocumentController* controller = NSDocumentController::sharedDocumentController();
    NSError* error = nullptr;
    // The error is shown here, so the caller learns only success or failure. A null filename fails
    // without an alert, as no error is set for it.
    if (controller->openDocumentWithContentsOfFile(filename, true, &error))
        return true;
    if (error)
        controller->presentError(error);
    return false;
}
