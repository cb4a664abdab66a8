// Alerts: a message, buttons, an optional suppression check box; run modally or as a sheet on a window.
#pragma once

#include <AppKit/NSApplication.h>

#include <functional>
#include <memory>

class NSButton;
class NSImage;
class NSWindow;
class QMessageBox;

typedef NSUInteger NSAlertStyle;
enum : NSUInteger { NSWarningAlertStyle = 0, NSInformationalAlertStyle = 1, NSCriticalAlertStyle = 2 };
enum : NSInteger { NSAlertFirstButtonReturn = 1000, NSAlertSecondButtonReturn = 1001,
                   NSAlertThirdButtonReturn = 1002 };
// What runModal returns for an alert made by alertWithMessageText.
enum : NSInteger { NSAlertDefaultReturn = 1, NSAlertAlternateReturn = 0, NSAlertOtherReturn = -1 };

class NSAlert : public NSObject {
public:
    NSAlert();
    ~NSAlert() override;
    // The older form: a default button ("OK" when nil), and an alternate and other button when given.
    static NSAlert* alertWithMessageText(NSString* message, NSString* defaultButton, NSString* alternateButton,
                                         NSString* otherButton, const char* informativeFormat, ...);

    void setMessageText(NSString* text);
    NSString* messageText() const;
    void setInformativeText(NSString* text);
    NSString* informativeText() const;
    void setAlertStyle(NSAlertStyle style);
    NSAlertStyle alertStyle() const { return m_style; }
    void setIcon(NSImage* icon);
    // The first button is the default (Return); one titled "Cancel", or given the Escape key (`setKeyEquivalent`
    // "\x1b"), also answers Escape.
    NSButton* addButtonWithTitle(NSString* title);
    NSArray* buttons() const;
    void setShowsSuppressionButton(bool shows);
    NSButton* suppressionButton();

    // Runs a modal loop in "NSModalPanelRunLoopMode" until a button is pressed; returns its code.
    NSModalResponse runModal();
    // Shows the alert on the window; the handler gets the code once a button is pressed.
    void beginSheetModalForWindow(NSWindow* window, std::function<void(NSModalResponse)> completionHandler);

private:
    void prepareToShow();
    NSModalResponse codeOfClickedButton() const;
    std::unique_ptr<QMessageBox> m_box;
    std::vector<NSButton*> m_buttons;     // retained, the box's own widgets
    NSButton* m_suppression = nullptr;  // retained, its check box lent to the box
    NSAlertStyle m_style = NSWarningAlertStyle;
    bool m_legacyReturns = false;
};
