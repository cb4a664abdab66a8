// Preference panes: the bundle they came from, their main view and its loading.
#include <PreferencePanes/NSPreferencePane.h>

NSPreferencePane::NSPreferencePane(NSBundle* bundle) : m_bundle(bundle) {}

NSPreferencePane::~NSPreferencePane() = default;

NSView* NSPreferencePane::loadMainView()
{
    if (m_mainView)
        return m_mainView;
    awakeFromNib();
    if (m_mainView)
        mainViewDidLoad();
    return m_mainView;
}
