// A preference pane: a bundle's principal class, which gives the host a main view and hears when it is shown
// and hidden.
#pragma once

#include <AppKit/NSView.h>
#include <Foundation/NSBundle.h>

typedef NSUInteger NSPreferencePaneUnselectReply;
enum : NSUInteger { NSUnselectCancel = 0, NSUnselectNow = 1, NSUnselectLater = 2 };

class NSPreferencePane : public NSObject {
public:
    explicit NSPreferencePane(NSBundle* bundle);
    ~NSPreferencePane() override;

    NSBundle* bundle() const { return m_bundle; }

    // Builds the pane's interface: awakeFromNib (where a pane makes its views and sets the main view, in place
    // of loading a nib), then mainViewDidLoad. Returns the main view; nil when the pane made none.
    NSView* loadMainView();
    NSView* mainView() const { return m_mainView; }
    void setMainView(NSView* view) { m_mainView = view; }
    virtual void awakeFromNib() {}
    virtual void mainViewDidLoad() {}

    virtual void willSelect() {}
    virtual void didSelect() {}
    virtual NSPreferencePaneUnselectReply shouldUnselect() { return NSUnselectNow; }
    virtual void willUnselect() {}
    virtual void didUnselect() {}

    NSView* initialKeyView() const { return m_initialKeyView; }
    void setInitialKeyView(NSView* view) { m_initialKeyView = view; }

private:
    NSRef<NSBundle> m_bundle;
    NSRef<NSView> m_mainView;
    NSView* m_initialKeyView = nullptr;
};

// The host makes a pane through the factory its bundle exports for the principal class its Info.plist names
// ("NSPrincipalClass"): a C function "<class>_principalClassFactory" taking the bundle.
typedef NSPreferencePane* (*NSPreferencePaneFactory)(NSBundle* bundle);
#define NS_PREFERENCE_PANE_PRINCIPAL_CLASS(Class)                                                            \
    extern "C" __attribute__((visibility("default"))) NSPreferencePane* Class##_principalClassFactory(      \
        NSBundle* bundle)                                                                                    \
    {                                                                                                        \
        return new Class(bundle);                                                                            \
    }
