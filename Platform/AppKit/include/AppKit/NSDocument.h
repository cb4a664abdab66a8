// Documents, their window controllers and the document controller: open from a panel or the command line,
// one window controller per window, the document closed with its window.
#pragma once

#include <AppKit/NSWindow.h>
#include <Foundation/NSData.h>
#include <Foundation/NSError.h>

#include <functional>

class NSDocument;

// Owns a document's window and is its delegate; a subclass builds the window (in place of a nib) and overrides
// the delegate's messages it wants, calling these for the closing.
class NSWindowController : public NSResponder, public NSWindowDelegate {
public:
    explicit NSWindowController(NSWindow* window = nullptr);
    ~NSWindowController() override;

    NSWindow* window();
    void setWindow(NSWindow* window);
    NSDocument* document() const { return m_document; }
    void setDocument(NSDocument* document) { m_document = document; }
    void showWindow(id sender);
    void close();
    // Makes the window when first asked for it; the default makes none.
    virtual NSWindow* loadWindow() { return nullptr; }
    virtual void windowDidLoad() {}

    void windowWillClose(NSWindow* window) override;

private:
    NSWindow* m_window = nullptr;      // retained
    NSDocument* m_document = nullptr;  // the document owns its controllers
    bool m_closing = false;
};

class NSDocument : public NSObject {
public:
    NSDocument();
    ~NSDocument() override;

    // Reads the file; false with the error set (when the caller gave a slot) when it cannot.
    virtual bool readFromFile(NSString* path, NSString* typeName, NSError** error);
    // Saving: the default refuses.
    virtual NSData* dataOfType(NSString* typeName, NSError** error);
    // Makes the window controllers (the default makes none) and hears when each has its window.
    virtual void makeWindowControllers() {}
    virtual void windowControllerDidLoadNib(NSWindowController* controller) {}

    void addWindowController(NSWindowController* controller);
    NSArray* windowControllers() const;
    void showWindows();
    // Closes the windows and leaves the document controller (which releases the document).
    virtual void close();

    NSString* fileName() const { return m_fileName; }
    void setFileName(NSString* path) { m_fileName = path; }
    NSString* fileType() const { return m_fileType; }
    void setFileType(NSString* type) { m_fileType = type; }
    NSString* displayName() const;

    // AppKit's own: a controller's window closed.
    void windowControllerClosed(NSWindowController* controller);

private:
    std::vector<NSWindowController*> m_controllers;  // retained
    NSRef<NSString> m_fileName;
    NSRef<NSString> m_fileType;
    bool m_closing = false;
};

class NSDocumentController : public NSObject {
public:
    static NSDocumentController* sharedDocumentController();

    // How the application makes its documents (its document class).
    void setDocumentFactory(std::function<NSDocument*()> factory) { m_factory = std::move(factory); }
    NSArray* documents() const;
    NSDocument* currentDocument() const;
    // Opens the file as a new document (an open one is brought to the front); nil with the error set when
    // reading fails. The file's type is its extension.
    NSDocument* openDocumentWithContentsOfFile(NSString* path, bool display, NSError** error);
    // The Open menu item: an open panel, then each chosen file (errors presented).
    void openDocument(id sender);
    // An alert with the error's description and recovery suggestion.
    void presentError(NSError* error);

    // AppKit's own.
    void removeDocument(NSDocument* document);

private:
    std::function<NSDocument*()> m_factory;
    std::vector<NSDocument*> m_documents;  // retained
};
