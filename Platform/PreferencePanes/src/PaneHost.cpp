// Loading, showing and unloading a preference pane as the system's preferences application does.
#include <PaneHost/PaneHost.h>

#include <CoreFoundation/HL40Bundle.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>

#include <cstdio>

namespace PreferencePanes {

namespace {

// This is a minimum: show widens the window for a broader pane but never makes it narrower than
// this.
constexpr double kWindowWidth = 668;  // the preferences window's width; the height follows the pane's view

}  // namespace

PaneHost::PaneHost() : m_window(new NSWindow(NSMakeRect(0, 0, kWindowWidth, 400), NSTitledWindowMask | NSClosableWindowMask))
{
    m_window->setDelegate(this);
}

PaneHost::~PaneHost()
{
    // The pane goes while the window still exists, since unselect uses the window. The delegate is
    // cleared before the release, so a window kept alive elsewhere cannot call back into a
    // destroyed host.
    close();
    m_window->setDelegate(nullptr);
    m_window->release();
}

// Dropping the bundle here means a step that still needs it, such as unload, has to come before
// the call. The constant false lets show report and return in one statement.
bool PaneHost::fail(const std::string& why)
{
    fprintf(stderr, "syspref-host: %s\n", why.c_str());
    m_bundle = nullptr;
    return false;
}

bool PaneHost::show(const std::string& bundlePath)
{
    // What the pane autoreleases while it loads goes before show returns, not with the thread's last pool after
    // its code was unloaded.
    NSAutoreleasePool pool;
    // One pane is shown at a time. If the current one refuses to leave, show returns false without
    // a report and that pane stays.
    if (m_pane && !close())
        return false;
    m_bundle = NSBundle::bundleWithPath(NSString::string(bundlePath));
    if (!m_bundle)
        return fail(bundlePath + " is no bundle");
    auto* principal = dynamic_cast<NSString*>(m_bundle->objectForInfoDictionaryKey(NSSTR("NSPrincipalClass")));
    if (!principal)
        return fail(bundlePath + ": its Info.plist names no NSPrincipalClass");
    if (!m_bundle->load())
        return fail(bundlePath + ": its executable cannot be loaded");
    // For a principal class TestPane this gives "TestPane_principalClassFactory", the unmangled
    // name that NS_PREFERENCE_PANE_PRINCIPAL_CLASS exports.
    std::string factoryName = principal->utf8() + "_principalClassFactory";
    auto factory = reinterpret_cast<NSPreferencePaneFactory>(
        CFBundleGetFunctionPointerForName(m_bundle->cfBundle(), NSString::string(factoryName)->cfString()));
    if (!factory)
        return fail(bundlePath + ": no " + factoryName);
    m_pane = factory(m_bundle);
    NSView* view = m_pane ? m_pane->loadMainView() : nullptr;
    // Covers both a factory that returned null and a pane that set no main view. The pane is
    // deleted before the unload because its destructor lies in the bundle's code.
    if (!view) {
        delete m_pane;
        m_pane = nullptr;
        m_bundle->unload();
        return fail(bundlePath + ": the pane has no main view");
    }
    auto* label = dynamic_cast<NSString*>(m_bundle->objectForInfoDictionaryKey(NSSTR("NSPrefPaneIconLabel")));
    auto* name = dynamic_cast<NSString*>(m_bundle->objectForInfoDictionaryKey(NSSTR("CFBundleName")));
    // The casts give null for a missing key or a value that is no string, so the title falls from
    // label to name to the fixed word.
    m_window->setTitle(label ? label : name ? name : NSSTR("Preferences"));
    m_pane->willSelect();
    // A 400 by 200 view gives a 668 by 200 content area; one 700 wide gives 700.
    m_window->setContentSize(NSMakeSize(std::max(kWindowWidth, NSWidth(view->frame())), NSHeight(view->frame())));
    m_window->setContentView(view);
    if (m_pane->initialKeyView())
        m_window->setInitialFirstResponder(m_pane->initialKeyView());
    m_window->center();
    m_window->makeKeyAndOrderFront(nullptr);
    m_pane->didSelect();
    return true;
}

bool PaneHost::close()
{
    if (!m_pane)
        return true;
    // Only NSUnselectCancel keeps the pane; NSUnselectLater goes on just as NSUnselectNow does.
    if (m_pane->shouldUnselect() == NSUnselectCancel)
        return false;
    {
        NSAutoreleasePool pool;  // the pane's objects go before its code
        unselect();
    }
    m_bundle->unload();
    m_bundle = nullptr;
    return true;
}

// Needs a pane, which close checks first. The empty view replaces the pane's, so the window lets
// go of it before close drains its pool and unloads the code.
void PaneHost::unselect()
{
    m_pane->willUnselect();
    m_window->orderOut(nullptr);
    m_window->setContentView(NSAutoreleased<NSView>(NSMakeRect(0, 0, kWindowWidth, 400)));
    m_pane->didUnselect();
    m_pane->release();
    m_pane = nullptr;
}

// The pane's refusal keeps the window open. On agreement the pane is already gone here, and the
// destructor's later close finds nothing to do.
bool PaneHost::windowShouldClose(NSWindow*)
{
    return close();
}

std::vector<std::string> installedPanes()
{
    std::vector<std::string> paths;
    CFArrayRef bundles = HL40BundleCopyBundlesOfKind(kHL40BundleKindPreferencePanes, CFSTR("prefPane"));
    for (CFIndex i = 0; bundles && i < CFArrayGetCount(bundles); ++i) {
        auto bundle = static_cast<CFBundleRef>(const_cast<void*>(CFArrayGetValueAtIndex(bundles, i)));
        CFURLRef url = CFBundleCopyBundleURL(bundle);
        char path[4096];
        // A bundle whose path cannot be had or does not fit the buffer is left out. The URL is a
        // copy and is released; the bundle belongs to the array.
        if (url && CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path))
            paths.push_back(path);
        if (url)
            CFRelease(url);
    }
    if (bundles)
        CFRelease(bundles);
    return paths;
}

}  // namespace PreferencePanes
