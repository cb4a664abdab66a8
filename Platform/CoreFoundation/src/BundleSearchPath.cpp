// Where hosts find plug-in bundles of each kind: the environment for tests, else the user's library folder, the
// program's bundle's and the system's; with raised rights, the install's alone.
#include "Bundle.h"
#include "String.h"
#include "SystemRoot.h"

#include <CoreFoundation/HL40Bundle.h>
#include <CoreFoundation/HL40Install.h>
#include <Machine/Environment.h>
#include <Machine/TrustedPath.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <vector>

namespace {

constinit CFStringObject s_preferencePanes("PreferencePanes");
constinit CFStringObject s_quickTime("QuickTime");
constinit CFStringObject s_premiere("Premiere");

}  // namespace

const CFStringRef kHL40BundleKindPreferencePanes = &s_preferencePanes;
const CFStringRef kHL40BundleKindQuickTime = &s_quickTime;
const CFStringRef kHL40BundleKindPremiere = &s_premiere;

namespace CF {

namespace {

struct Kind {
    CFStringRef name;
    const char* folder;  // under a home or the system's root
};

const Kind kKinds[] = {
    {kHL40BundleKindPreferencePanes, "Library/PreferencePanes"},
    {kHL40BundleKindQuickTime, "Library/QuickTime"},
    {kHL40BundleKindPremiere, "Library/Application Support/Adobe/Common/Plug-ins/CS5/MediaCore"},
};

const Kind* kindNamed(CFStringRef name)
{
    for (const Kind& kind : kKinds) {
        if (name && CFEqual(name, kind.name))
            return &kind;
    }
    return nullptr;
}

std::vector<std::string> splitFolders(const std::string& list)
{
    std::vector<std::string> folders;
    size_t at = 0;
    for (;;) {
        size_t colon = list.find(':', at);
        std::string folder = list.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (!folder.empty())
            folders.push_back(folder);
        if (colon == std::string::npos)
            return folders;
        at = colon + 1;
    }
}

std::string joined(CFStringRef owned, const char* tail)
{
    if (!owned)
        return {};
    std::string base = stringContents(owned);
    CFRelease(owned);
    return (base == "/" ? std::string() : base) + "/" + tail;
}

// A process with raised rights searches only its install's own folder, and that only where root alone could have
// put what it holds: never the real user's home, the build tree or a folder its user names.
std::vector<std::string> secureFoldersOf(const Kind& kind)
{
    std::optional<std::string> root = installRoot();
    if (!root)
        return {};
    std::string folder = *root + "/" + kind.folder;
    if (Machine::isRootControlledFolder(folder))
        return {folder};
    return {};
}

std::vector<std::string> foldersOf(const Kind& kind)
{
    if (Machine::isSecureExecution())
        return secureFoldersOf(kind);
    std::string variable = "HL40_BUNDLE_PATH_" + stringContents(kind.name);
    std::transform(variable.begin(), variable.end(), variable.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (const char* fromEnvironment = Machine::userEnvironment(variable.c_str()))
        return splitFolders(fromEnvironment);
    std::vector<std::string> folders;
    std::string user = joined(HL40HomeCopyPath(), kind.folder);
    if (!user.empty())
        folders.push_back(user);
    // A program run from the build tree finds the plug-ins built with it through its bundle, which the build alone
    // gives such a folder; neither an installed program nor a test has one.
    std::string own = mainBundlePath() + "/Contents/" + kind.folder;
    if (isFolder(own))
        folders.push_back(own);
    folders.push_back(joined(HL40SystemRootCopyPath(), kind.folder));
    return folders;
}

std::vector<std::string> namesIn(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return names;
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name[0] != '.' && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

}  // namespace CF

CFArrayRef HL40BundleSearchPathCopy(CFStringRef kind)
{
    const CF::Kind* known = CF::kindNamed(kind);
    if (!known)
        return nullptr;
    CFMutableArrayRef folders = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const std::string& folder : CF::foldersOf(*known)) {
        CFStringRef path = CF::makeString(folder);
        CFArrayAppendValue(folders, path);
        CFRelease(path);
    }
    return folders;
}

CFArrayRef HL40BundleCopyBundlesOfKind(CFStringRef kind, CFStringRef extension)
{
    const CF::Kind* known = CF::kindNamed(kind);
    if (!known)
        return nullptr;
    std::string suffix = extension ? "." + CF::stringContents(extension) : std::string();
    CFMutableArrayRef bundles = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    std::set<std::string> seen;
    for (const std::string& folder : CF::foldersOf(*known)) {
        for (const std::string& name : CF::namesIn(folder, suffix)) {
            if (!seen.insert(name).second)
                continue;
            if (CFBundleObject* bundle = CF::bundleAt(folder + "/" + name))
                CFArrayAppendValue(bundles, bundle);
        }
    }
    return bundles;
}
