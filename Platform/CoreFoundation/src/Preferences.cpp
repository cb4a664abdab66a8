// CFPreferences: application domains per user, found in the preference folders that a root may move.
#include "PreferencesDomain.h"
#include "PropertyList.h"
#include "String.h"
#include "SystemRoot.h"

#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/HL40Preferences.h>

#include <climits>
#include <map>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace CF {

namespace {

// Serves the preference calls from a process-wide map of PreferencesDomain objects, one per file
// path. A call turns the user and application ID into a path, creates the domain on first use and
// works on it with the store's lock held. The App variants are fixed to the current user, with any
// user as the fallback for reading. Setting a value changes memory alone; the synchronize calls
// write it to the file. Moving the root empties the map, so that paths are worked out anew.
constinit CFStringObject s_currentUser("kCFPreferencesCurrentUser");
constinit CFStringObject s_anyUser("kCFPreferencesAnyUser");
constinit CFStringObject s_currentHost("kCFPreferencesCurrentHost");
constinit CFStringObject s_anyHost("kCFPreferencesAnyHost");

enum class User { Current, Any };

// Every domain of the process, by file path, behind one lock.
struct Store {
    // Guards the map, the domains in it and changes of the system root; PreferencesDomain has no
    // lock of its own.
    std::mutex mutex;
    // A domain stays here until the root is moved, so its cached values and unsaved changes last
    // between calls.
    std::map<std::string, std::unique_ptr<PreferencesDomain>> domains;
};

Store& store()
{
    static Store* instance = new Store;  // used until the last static destructor
    return *instance;
}

// Empty when the user's home cannot be found.
std::string folderOf(User user)
{
    const std::string root = systemRoot();
    // With a root of "/sandbox" this is "/sandbox/Library/Preferences".
    if (user == User::Any)
        return root + "/Library/Preferences";
    std::string home = homeFolder(root);
    return home.empty() ? home : home + "/Library/Preferences";
}

// user is set only when the result is true, so callers must test the result before using it.
bool userOf(CFStringRef userName, User& user, const char* function)
{
    // CFEqual compares contents, so an equal string made by the caller works as well as the
    // constant.
    if (CFEqual(userName, &s_currentUser)) {
        user = User::Current;
        return true;
    }
    if (CFEqual(userName, &s_anyUser)) {
        user = User::Any;
        return true;
    }
    report(function, "only the current user and any user have preferences here");
    return false;
}

// The host is checked and then dropped: current host and any host lead to the same file.
bool isHost(CFStringRef hostName, const char* function)
{
    if (CFEqual(hostName, &s_currentHost) || CFEqual(hostName, &s_anyHost))
        return true;
    report(function, "unknown host name");
    return false;
}

// The file name of an application's domain, or nothing when the ID could reach outside the folder.
std::optional<std::string> fileNameOf(CFStringRef applicationID, const char* function)
{
    auto* id = asString(applicationID, function);
    if (!id)
        return std::nullopt;
    std::string name(id->view());
    // Refusing each slash and double dot keeps the file in its folder, at the price of IDs like
    // "a..b"; a zero byte would cut the path short in C calls. The length check adds 7 bytes, so
    // where NAME_MAX is 255 the longest ID accepted has 248.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos || name.size() + 7 > NAME_MAX) {
        report(function, ("refusing the application ID \"" + name + "\": not a plain file name").c_str());
        return std::nullopt;
    }
    return name + ".plist";
}

// Called with the store's lock held.
PreferencesDomain* domainOf(CFStringRef applicationID, User user, const char* function)
{
    std::optional<std::string> fileName = fileNameOf(applicationID, function);
    if (!fileName)
        return nullptr;
    std::string folder = folderOf(user);
    if (folder.empty()) {
        report(function, "the user's home folder is unknown");
        return nullptr;
    }
    // operator[] adds an empty slot for a new path, which is filled below under the same lock.
    auto& domain = store().domains[folder + "/" + *fileName];
    if (!domain) {
        // Files for any user are readable by every user; a user's own stay private.
        bool shared = user == User::Any;
        domain = std::make_unique<PreferencesDomain>(folder, *fileName, shared ? 0644 : 0600, shared ? 0755 : 0700,
                                                     !shared);
    }
    // Valid only while the lock is held, since moving the root destroys the domains.
    return domain.get();
}

std::optional<std::string> keyOf(CFStringRef key, const char* function)
{
    auto* name = asString(key, function);
    return name ? std::optional<std::string>(std::string(name->view())) : std::nullopt;
}

CFPropertyListRef copyValue(CFStringRef key, CFStringRef applicationID, User user, const char* function)
{
    std::optional<std::string> name = keyOf(key, function);
    std::lock_guard<std::mutex> lock(store().mutex);
    PreferencesDomain* domain = name ? domainOf(applicationID, user, function) : nullptr;
    return domain ? domain->copyValue(*name) : nullptr;
}

void setValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, User user, const char* function)
{
    std::optional<std::string> name = keyOf(key, function);
    if (!name)
        return;
    // Null passes and means removal. Other values must be property lists, because writeXml takes
    // unknown types for dictionaries.
    if (value && !isPropertyList(value)) {
        report(function, "the value is not a property list");
        return;
    }
    std::lock_guard<std::mutex> lock(store().mutex);
    if (PreferencesDomain* domain = domainOf(applicationID, user, function))
        domain->setValue(*name, value);
}

bool synchronize(CFStringRef applicationID, User user, const char* function)
{
    // Held during the file work as well, so other calls that need a domain wait until it is done.
    std::lock_guard<std::mutex> lock(store().mutex);
    PreferencesDomain* domain = domainOf(applicationID, user, function);
    return domain && domain->synchronize();
}

}  // namespace
}  // namespace CF

// These point at constinit objects, so they can be used even while other static objects are being
// initialised.
const CFStringRef kCFPreferencesCurrentUser = &CF::s_currentUser;
const CFStringRef kCFPreferencesAnyUser = &CF::s_anyUser;
const CFStringRef kCFPreferencesCurrentHost = &CF::s_currentHost;
const CFStringRef kCFPreferencesAnyHost = &CF::s_anyHost;

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID)
{
    // Checked here so that a bad ID is reported once and not by both lookups below.
    if (!CF::fileNameOf(applicationID, "CFPreferencesCopyAppValue"))
        return nullptr;
    CFPropertyListRef value = CF::copyValue(key, applicationID, CF::User::Current, "CFPreferencesCopyAppValue");
    // A key whose removal is pending for the current user counts as absent and so gets the value
    // for any user. The second lookup takes the lock anew.
    return value ? value : CF::copyValue(key, applicationID, CF::User::Any, "CFPreferencesCopyAppValue");
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID)
{
    // Goes to the domain that CFPreferencesCopyAppValue asks first, so it hides a value set for
    // any user.
    CF::setValue(key, value, applicationID, CF::User::Current, "CFPreferencesSetAppValue");
}

Boolean CFPreferencesAppSynchronize(CFStringRef applicationID)
{
    // Values already loaded from the any-user file are not refreshed by this call.
    return CF::synchronize(applicationID, CF::User::Current, "CFPreferencesAppSynchronize");
}

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName)
{
    CF::User user;
    if (!CF::userOf(userName, user, "CFPreferencesCopyValue") || !CF::isHost(hostName, "CFPreferencesCopyValue"))
        return nullptr;
    // Asks the named user's domain alone, without the fallback of CFPreferencesCopyAppValue.
    return CF::copyValue(key, applicationID, user, "CFPreferencesCopyValue");
}

void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, CFStringRef userName,
                           CFStringRef hostName)
{
    CF::User user;
    if (CF::userOf(userName, user, "CFPreferencesSetValue") && CF::isHost(hostName, "CFPreferencesSetValue"))
        CF::setValue(key, value, applicationID, user, "CFPreferencesSetValue");
}

Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName)
{
    CF::User user;
    if (!CF::userOf(userName, user, "CFPreferencesSynchronize") || !CF::isHost(hostName, "CFPreferencesSynchronize"))
        return false;
    return CF::synchronize(applicationID, user, "CFPreferencesSynchronize");
}

void HL40PreferencesSetRoot(const char* root)
{
    CF::Store& preferences = CF::store();
    // One lock spans both steps, so no call can pair the new root with a domain of the old one.
    std::lock_guard<std::mutex> lock(preferences.mutex);
    CF::setSystemRoot(root ? std::optional<std::string>(root) : std::nullopt);
    // Destroying the domains drops changes that were not synchronized; they are written under
    // neither root.
    preferences.domains.clear();
}

CFStringRef HL40PreferencesCopyFolder(CFStringRef userName)
{
    CF::User user;
    if (!CF::userOf(userName, user, "HL40PreferencesCopyFolder"))
        return nullptr;
    // Keeps the root from being moved while the folder is worked out.
    std::lock_guard<std::mutex> lock(CF::store().mutex);
    std::string folder = CF::folderOf(user);
    return folder.empty() ? nullptr : CF::makeString(folder);
}
