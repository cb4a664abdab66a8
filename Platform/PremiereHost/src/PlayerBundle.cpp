// Player bundles found in the Premiere search path and loaded through CFBundle.
#include "PlayerBundle.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/HL40Bundle.h>

namespace PremiereHost {

namespace {

// Finds player bundles and turns one into a callable entry. installedPlayers keeps the bundles of
// the Premiere kind whose manifest has the entry key, findPlayer picks a path from that list or
// takes a given path as it is, and loadPlayer opens that path, loads the executable and looks up
// the function the manifest names. Failures in the last two come back with a reason in `why`.
const CFStringRef kEntryKey = CFSTR("PlayerEntry");

std::string pathOf(CFBundleRef bundle)
{
    // Stays an empty string when the bundle has no URL or its path does not fit the buffer.
    char path[4096] = "";
    CFURLRef url = CFBundleCopyBundleURL(bundle);
    if (url && !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path))
        path[0] = 0;
    if (url)
        CFRelease(url);
    return path;
}

std::string folderName(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

std::vector<std::string> installedPlayers()
{
    std::vector<std::string> paths;
    CFArrayRef bundles = HL40BundleCopyBundlesOfKind(kHL40BundleKindPremiere, nullptr);
    for (CFIndex i = 0; bundles && i < CFArrayGetCount(bundles); ++i) {
        auto bundle = static_cast<CFBundleRef>(const_cast<void*>(CFArrayGetValueAtIndex(bundles, i)));
        // Only the key's presence counts here; loadPlayer checks that its value is a string.
        if (CFBundleGetValueForInfoDictionaryKey(bundle, kEntryKey))
            paths.push_back(pathOf(bundle));
    }
    // The array came from a Copy function and is released here, after the loop has finished with
    // the bundles borrowed from it.
    if (bundles)
        CFRelease(bundles);
    return paths;
}

bool findPlayer(const std::string& name, std::string& path, std::string& why)
{
    // Anything with a slash is accepted without looking at the disk, so a wrong path is first
    // reported by loadPlayer.
    if (name.find('/') != std::string::npos) {
        path = name;
        return true;
    }
    std::vector<std::string> players = installedPlayers();
    for (const std::string& candidate : players) {
        std::string folder = folderName(candidate);
        // An empty name matches only when there is exactly one candidate. Otherwise
        // "Example.bundle" matches both its full name and "Example"; a folder without a dot is
        // compared whole.
        if (name.empty() ? players.size() == 1 : (folder == name || folder.substr(0, folder.rfind('.')) == name)) {
            path = candidate;
            return true;
        }
    }
    if (players.empty())
        why = "no player bundle in the search path (HL40_BUNDLE_PATH_PREMIERE)";
    else
        why = name.empty() ? "the search path holds " + std::to_string(players.size()) + " player bundles: name one"
                           : "no player bundle \"" + name + "\" in the search path";
    return false;
}

PlayerEntryFunction loadPlayer(const std::string& path, std::string& why)
{
    CFStringRef text = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = text ? CFURLCreateWithFileSystemPath(nullptr, text, kCFURLPOSIXPathStyle, true) : nullptr;
    CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
    if (url)
        CFRelease(url);
    if (text)
        CFRelease(text);
    if (!bundle) {
        why = path + " is no bundle";
        return nullptr;
    }
    // The bundle stays loaded for the life of the process, as the host keeps its plug-ins.
    auto entryName = static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, kEntryKey));
    // Manifest values can be of other property-list types, so the type is checked before the value
    // is used as a function name.
    if (!entryName || CFGetTypeID(entryName) != CFStringGetTypeID()) {
        why = path + ": its manifest names no PlayerEntry";
        return nullptr;
    }
    CFErrorRef error = nullptr;
    if (!CFBundleLoadExecutableAndReturnError(bundle, &error)) {
        // The error object belongs to the caller and has to be released, though its text is not
        // passed on.
        if (error)
            CFRelease(error);
        why = path + ": its executable cannot be loaded";
        return nullptr;
    }
    auto entry = reinterpret_cast<PlayerEntryFunction>(CFBundleGetFunctionPointerForName(bundle, entryName));
    if (!entry)
        why = path + ": its executable exports no such entry";
    return entry;
}

}  // namespace PremiereHost
