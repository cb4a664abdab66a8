// A pane for the host's tests: a button and a check box, and a log of its life (to HL40_TEST_PANE_LOG).
#include <PreferencePanes/PreferencePanes.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Opens and closes the file for each line, so every line is on disk before the pane's code is
// unloaded. Without the variable nothing is written.
void note(const char* what)
{
    if (const char* path = getenv("HL40_TEST_PANE_LOG")) {
        if (FILE* log = fopen(path, "a")) {
            fprintf(log, "%s\n", what);
            fclose(log);
        }
    }
}

class TestPane : public NSPreferencePane {
public:
    explicit TestPane(NSBundle* bundle) : NSPreferencePane(bundle) { note("init"); }
    ~TestPane() override { note("dealloc"); }

    void awakeFromNib() override
    {
        note("awakeFromNib");
        // The pane keeps this view through setMainView; the autorelease gives up the creation's
        // own hold when show's pool drains.
        NSView* view = NSAutoreleased<NSView>(NSMakeRect(0, 0, 400, 200));
        NSButton* apply = NSAutoreleased<NSButton>(NSMakeRect(20, 20, 100, 30));
        apply->setTitle(bundle()->localizedStringForKey(NSSTR("Apply"), NSSTR("Apply"), nullptr));
        // The action's code lies in this bundle, so the button has to be gone before the unload.
        apply->setAction([](id) { note("apply"); });
        view->addSubview(apply);
        // Without this call loadMainView would skip mainViewDidLoad and return null, and show
        // would fail.
        setMainView(view);
    }
    void mainViewDidLoad() override { note("mainViewDidLoad"); }
    void willSelect() override { note("willSelect"); }
    void didSelect() override { note("didSelect"); }
    void willUnselect() override { note("willUnselect"); }
    void didUnselect() override { note("didUnselect"); }
};

}  // namespace

NS_PREFERENCE_PANE_PRINCIPAL_CLASS(TestPane)
