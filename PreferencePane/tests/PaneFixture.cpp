/*
 * Brings the preference pane up against an embedded machine and reads back what it stored. SetUp
 * prepares the root and the call hooks that openPane and connectPages then work with, and TearDown
 * undoes both. Waiting goes through runFor, which spins the application's run loop, while the
 * stored-value readers build on the plist path that domainPath derives from the current user's
 * folder.
 */
#include "PaneFixture.h"

#include "HL40Pref.h"
#include "PageObject.h"
#include "VlnDeviceFinder.h"

#include <CoreFoundation/HL40Preferences.h>
#include <mach/mach.h>

#include <Hl40Testing/CommandOutput.h>

void PaneFixture::SetUp()
{
    MachineTest::SetUp();
    root = std::make_unique<TemporaryPreferencesRoot>();
    NSApplication::sharedApplication();
    // The hooks keep process-wide state, so refusals, a fake record or an open limit from an
    // earlier test would otherwise carry over into this one.
    SentSettings::refuse({});
    SentSettings::fakeRecord(std::nullopt);
    SentSettings::failOpenAfter(-1);
    SentSettings::clear();
}

void PaneFixture::TearDown()
{
    // The pane goes first, then the pages get connection 0 before the handles are closed, so no
    // page keeps a closed handle.
    closePane();
    PageObject::setUserSettingsConnection(0);
    PageObject::setHardwareInformationConnection(0);
    PageObject::customizeForRackUnit(false);
    PageObject::customizeForQE(false);
    if (userSettings)
        IOServiceClose(userSettings);
    if (hardwareInformation)
        IOServiceClose(hardwareInformation);
    // Lets pending run loop work happen while the preferences root still exists.
    runFor(0.1);
    root.reset();
    MachineTest::TearDown();
}

void PaneFixture::openPane()
{
    pane = new HL40Pref(NSBundle::bundleWithPath(NSSTR(PREFPANE_BUNDLE)));
    // A failed ASSERT returns from openPane alone, not from the test; pane is already set, so
    // closePane still releases it.
    ASSERT_NE(pane->loadMainView(), nullptr);
    runFor(1.0);
}

void PaneFixture::closePane()
{
    // A second call does nothing, so a test may close the pane itself before TearDown does.
    if (!pane)
        return;
    pane->release();
    pane = nullptr;
    runFor(0.2);
}

void PaneFixture::connectPages(const char* productName)
{
    VlnDeviceFinder settings(g_userSettingsDeviceName);
    VlnDeviceFinder information(g_hwInfoDeviceName);
    ASSERT_GT(settings.getNumberOfDevices(), 0);
    // Each handle goes straight into its field, so if the second open fails TearDown still closes
    // the first.
    ASSERT_EQ(IOServiceOpen(settings.getDeviceInfo(0)->service, mach_task_self(), 0, &userSettings), 0);
    ASSERT_EQ(IOServiceOpen(information.getDeviceInfo(0)->service, mach_task_self(), 0, &hardwareInformation), 0);
    PageObject::setUserSettingsConnection(userSettings);
    PageObject::setHardwareInformationConnection(hardwareInformation);
    PageObject::setProductName(NSString::string(productName));
}

void PaneFixture::runFor(double seconds)
{
    NSApplication* app = NSApplication::sharedApplication();
    CFRunLoopTimerContext context{};
    // The interval of 0 makes this a one-shot timer; its callback ends app->run() below.
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
        nullptr, CFAbsoluteTimeGetCurrent() + seconds, 0, 0, 0,
        [](CFRunLoopTimerRef, void*) { NSApp->terminate(nullptr); }, &context);
    // Common modes let the timer fire during event tracking too, not just in the default mode.
    CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopCommonModes);
    app->run();
    // If run() ended early, a timer left in the loop would cut a later run short.
    CFRunLoopTimerInvalidate(timer);
    CFRelease(timer);
}

std::string PaneFixture::userPreferencesFolder() const
{
    // A Copy function hands over ownership, so the string is released once its text is in path.
    CFStringRef folder = HL40PreferencesCopyFolder(kCFPreferencesCurrentUser);
    std::string path = NSString::fromCF(folder)->utf8();
    CFRelease(folder);
    return path;
}

std::string PaneFixture::domainPath(const std::string& domain) const
{
    return userPreferencesFolder() + "/" + domain + ".plist";
}

NSDictionary* PaneFixture::storedSection(const char* section, const std::string& domain) const
{
    NSDictionary* file = NSDictionary::dictionaryWithContentsOfFile(NSString::string(domainPath(domain)));
    return file ? dynamic_cast<NSDictionary*>(file->objectForKey(NSString::string(section))) : nullptr;
}

long long PaneFixture::stored(const char* section, const char* key) const
{
    NSDictionary* found = storedSection(section);
    auto* value = found ? dynamic_cast<NSNumber*>(found->objectForKey(NSString::string(key))) : nullptr;
    // A missing file, section or key and a value that is no number all give -1, so a stored -1
    // looks the same.
    return value ? value->longLongValue() : -1;
}

// Through popen, not QProcess: Qt's vfork-style child runs intercepted calls on the parent's ThreadSanitizer
// state and leaves the test's thread unwatched, so the thread sanitizer reports races that are none.
long long PaneFixture::storedAsPythonReadsIt(const char* section, const char* key) const
{
    static const char* const kRead =
        "import plistlib, sys\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    print(int(plistlib.load(f).get(sys.argv[2], {}).get(sys.argv[3], -1)))\n";
    // Wraps text for the shell: a quote inside closes the string, adds an escaped quote and
    // reopens it, so a'b becomes 'a'\''b'. The script has quotes and the default domain a space.
    auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (char c : text)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    // A missing key prints -1, while a failing python3, as on an absent file, yields -2.
    std::string command = "python3 -c " + quoted(kRead) + " " + quoted(domainPath()) + " " + quoted(section) + " " +
                          quoted(key) + " || echo -2";
    std::vector<uint8_t> output = Hl40Testing::commandOutput(command);
    return std::stoll(std::string(output.begin(), output.end()));
}
