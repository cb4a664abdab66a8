// The root of the system folders and the users' homes: a test's, or the one the package was installed under.
#include "SystemRoot.h"

#include "String.h"

#include <CoreFoundation/HL40Install.h>
#include <Machine/Environment.h>

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace CF {

namespace {

// Works out which folder counts as "/" for system files and homes. systemRoot asks three sources
// in turn: the root set by setSystemRoot, the environment, then the install root derived from
// where this library lies. Inside the namespace "" stands for the real root, so that paths can be
// appended directly; the exported functions at the end turn it into "/". The set root is shared
// between threads and guarded by rootLock.
constexpr std::string_view kLibraryFolder = "/usr/lib";

std::mutex& rootLock()
{
    // Allocated once and not destroyed, so the lock still works for code that runs during program
    // exit.
    static auto* lock = new std::mutex;
    return *lock;
}

// The caller must hold rootLock for as long as it uses the reference.
std::optional<std::string>& setRoot()
{
    static auto* root = new std::optional<std::string>;
    return *root;
}

std::optional<std::string> findInstallRoot()
{
    Dl_info info{};
    // The address of a function in this library makes dladdr name the library's own file.
    if (!dladdr(reinterpret_cast<void*>(&findInstallRoot), &info) || !info.dli_fname)
        return std::nullopt;
    char* resolved = realpath(info.dli_fname, nullptr);
    if (!resolved)
        return std::nullopt;
    std::string path = resolved;
    free(resolved);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    std::string folder = path.substr(0, slash);
    // The folder must end in /usr/lib: /opt/x/usr/lib/a.so gives /opt/x, and /usr/lib/a.so gives
    // "". A library in a folder below usr/lib gives nothing.
    if (!folder.ends_with(kLibraryFolder))
        return std::nullopt;
    return folder.substr(0, folder.size() - kLibraryFolder.size());
}

// The user's entry in the password database, if any.
std::optional<passwd> userEntry(char* buffer, size_t size)
{
    // The strings of the returned entry point into `buffer`, which must outlive it.
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer, size, &found) == 0 && found)
        return entry;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> installRoot()
{
    // Looked up once per process; later calls return the same answer.
    static const std::optional<std::string> root = findInstallRoot();
    return root;
}

std::string systemRoot()
{
    {
        std::lock_guard<std::mutex> guard(rootLock());
        if (setRoot())
            return *setRoot();
    }
    if (const char* fromEnvironment = Machine::userEnvironment("HL40_PREFERENCES_ROOT"))
        return fromEnvironment;
    return installRoot().value_or("");
}

void setSystemRoot(std::optional<std::string> root)
{
    std::lock_guard<std::mutex> guard(rootLock());
    setRoot() = std::move(root);
}

std::string homeFolder(const std::string& root)
{
    char buffer[4096];
    const std::optional<passwd> entry = userEntry(buffer, sizeof(buffer));
    if (!root.empty()) {
        // Without a usable password entry the numeric user id serves as the folder name, e.g.
        // <root>/home/1000.
        const std::string user = entry && entry->pw_name ? entry->pw_name : std::to_string(getuid());
        return root + "/home/" + user;
    }
    const char* home = Machine::userEnvironment("HOME");
    if (home && *home)
        return home;
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace CF

CFStringRef HL40InstallRootCopyPath(void)
{
    std::optional<std::string> root = CF::installRoot();
    if (!root)
        return nullptr;
    return CF::makeString(root->empty() ? "/" : *root);
}

CFStringRef HL40HomeCopyPath(void)
{
    std::string home = CF::homeFolder(CF::systemRoot());
    return home.empty() ? nullptr : CF::makeString(home);
}

CFStringRef HL40SystemRootCopyPath(void)
{
    std::string root = CF::systemRoot();
    return CF::makeString(root.empty() ? "/" : root);
}
