/*
 * Unloads the kernel extensions, clears the package's files from the homes, then removes what the
 * receipt lists and the folders this leaves empty. removePackage opens the root once and hands
 * that descriptor down, so the later steps name files relative to an open folder. Homes come
 * before installed files because their presets are compared with a source folder under the same
 * root. No failure is reported: a folder that cannot be opened is skipped and the rest goes on.
 */
#include "PackageRemoval.h"

#include "DescriptorRemoval.h"
#include "PresetsDeleter.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/kext/KextManager.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

namespace {

const char* const kReceipt = "var/db/receipts/com.velnor.pkg.Hl40Installer.plist";
// A receipt of exactly 16 * 1024 * 1024 = 16777216 bytes is still read; a larger one counts as
// missing.
constexpr off_t kMaxReceiptSize = 16 * 1024 * 1024;
const char* const kPresetsSource = "Library/Application Support/Velnor Video/Compressor Presets";

// Unloaded in this order. The audio driver's two entries must stay first, because
// unloadKernelExtensions ties its pause to the first entry.
const char* const kKextIdentifiers[] = {
    "com.velnor.kdt.AudioDriver",  "com.velnor.kdt.AudioDriver",   "com.velnor.kdt.VideoOutputDriver",
    "com.velnor.kdt.VideoInputDriver", "com.velnor.kdt.ClockDriver", "com.velnor.kdt.RS422Driver",
    "com.velnor.kdt.AvcCodecDriver", "com.velnor.kdt.HL40Driver",   "com.velnor.kdt.HL40TeskDriver",
    "com.velnor.kdt.DriverHelpers",
};

const char* const kUserSettings[] = {
    "Library/Preferences/com.velnor.kdt.Velnor HL40.plist",
    "Library/Preferences/com.velnor.kdt.Velnor HL40 WX.plist",
    "Library/Preferences/com.velnor.kdt.Velnor HL40 Tesk.plist",
    "Library/Preferences/com.velnor.kdt.Velnor HL40 QE.plist",
    "Library/Preferences/com.velnor.kdt.LoPaKi-Playback.plist",
    "Library/Preferences/com.velnor.kdt.LoPaKi-Playback.LSSharedFileList.plist",
    "Library/Preferences/com.velnor.kdt.Lopaki_Capture.plist",
};

// Deleted from a home whether or not the user settings are to go.
const char* const kEditorFiles[] = {
    "Library/Preferences/com.apple.FinalCutPro.plist",
    "Library/Preferences/Final Cut Pro User Data/Final Cut Pro 6.0 Prefs.fcset",
    "Library/Preferences/Final Cut Pro User Data/Final Cut Pro 7.0 Prefs.fcset",
    "Library/Preferences/Final Cut Pro User Data/Final Cut Pro Obj Cache.fcmch",
    "Library/Preferences/Final Cut Pro User Data/Final Cut Pro Prof Cache.fcpch",
};

const char* const kPresetFolders[] = {
    "Library/Application Support/Compressor/Velnor ZYN H.264 Settings",
    "Library/Application Support/Compressor/Settings/Velnor ZYN H.264 Settings",
};

// The kernel extensions, quietly; a pause lets the audio driver go before its second unload.
void unloadKernelExtensions()
{
    bool first = true;
    for (const char* identifier : kKextIdentifiers) {
        CFStringRef name = CFStringCreateWithCString(nullptr, identifier, kCFStringEncodingUTF8);
        const OSReturn result = KextManagerUnloadKextWithIdentifier(name);
        CFRelease(name);
        // When the first unload fails there is nothing to wait for, and the second attempt follows
        // at once.
        if (first && result == kOSReturnSuccess)
            sleep(1);
        first = false;
    }
}

void removePresets(int home, int source)
{
    for (const char* folder : kPresetFolders) {
        const std::string path = folder;
        // The deleter needs an open parent and a bare name to remove the preset folder itself:
        // here "Library/Application Support/Compressor" is opened and "Velnor ZYN H.264 Settings"
        // is the name. The name points into path, which outlives the deleter.
        const size_t slash = path.rfind('/');
        const int parent = openFolderBelow(home, path.substr(0, slash));
        if (parent < 0)
            continue;
        PresetsDeleter(source, parent, path.c_str() + slash + 1).deleteMatchingFiles();
        close(parent);
    }
}

void removeUserFiles(int home, const std::string& homePath, int presetsSource, bool removeUserSettings)
{
    if (removeUserSettings)
        for (const char* file : kUserSettings)
            deleteFile(home, homePath, file);
    for (const char* file : kEditorFiles)
        deleteFile(home, homePath, file);
    removePresets(home, presetsSource);
}

// Every folder directly in <root>/home; one that is a link is skipped.
void removeFromHomes(int root, const std::string& rootPath, bool removeUserSettings)
{
    const int homes = openFolderBelow(root, "home");
    if (homes < 0)
        return;
    // A missing source does not end the work: preference files still go, but no preset file can
    // match, so the users' presets stay.
    const int presetsSource = openFolderBelow(root, kPresetsSource);
    for (const std::string& name : namesIn(homes)) {
        const int home = openFolderBelow(homes, name);
        if (home < 0)
            continue;
        removeUserFiles(home, rootPath + "/home/" + name, presetsSource, removeUserSettings);
        close(home);
    }
    if (presetsSource >= 0)
        close(presetsSource);
    close(homes);
}

// The receipt's text, read by descriptor (no link followed); empty when missing or not a plain file.
std::string readReceipt(int root)
{
    const std::string path = kReceipt;
    const size_t slash = path.rfind('/');
    const int folder = openFolderBelow(root, path.substr(0, slash));
    if (folder < 0)
        return {};
    const int fd = openat(folder, path.c_str() + slash + 1, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(folder);
    struct stat info;
    std::string text;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxReceiptSize) {
        text.resize(size_t(info.st_size));
        // A short read drops the whole text, so a partly read receipt is never parsed.
        if (read(fd, text.data(), text.size()) != ssize_t(text.size()))
            text.clear();
    }
    if (fd >= 0)
        close(fd);
    return text;
}

// A receipt entry as a path below the root: absolute, without "." or ".." parts; empty when it is not one.
std::string entryBelowRoot(CFTypeRef value)
{
    char text[4096];
    // An entry that is not a string, or does not fit the buffer as UTF-8 with its ending null, is
    // refused whole; a cut path could name something else.
    if (!value || CFGetTypeID(value) != CFStringGetTypeID() ||
        !CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof(text), kCFStringEncodingUTF8) ||
        text[0] != '/')
        return {};
    const std::string path = text + 1;
    // The <= lets a trailing slash be seen: "/usr/bin/" becomes "usr/bin/", whose last part starts
    // at 8, the path's size, and is empty, so the entry is refused. "/" and "/usr//bin" fail the
    // same way.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return {};
        start = end + 1;
    }
    return path;
}

// The files the receipt lists, as paths below the root.
std::vector<std::string> receiptFiles(int root)
{
    std::vector<std::string> files;
    const std::string text = readReceipt(root);
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()));
    CFPropertyListRef receipt = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    if (!receipt)
        return files;
    // The list belongs to the receipt: it is not released here, and its paths are copied into
    // strings before the receipt is released.
    CFTypeRef list = CFGetTypeID(receipt) == CFDictionaryGetTypeID()
                         ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(receipt), CFSTR("Files"))
                         : nullptr;
    if (list && CFGetTypeID(list) == CFArrayGetTypeID())
        for (CFIndex index = 0; index < CFArrayGetCount(static_cast<CFArrayRef>(list)); index++) {
            const std::string file = entryBelowRoot(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), index));
            if (!file.empty())
                files.push_back(file);
        }
    CFRelease(receipt);
    return files;
}

// The receipt's files, then the folders they leave empty (deepest first), then the receipt itself.
void removeInstalledFiles(int root)
{
    // Descending order puts a folder before its parent, since a path sorts after its own prefix:
    // "usr/libexec" comes before "usr". The set also holds a folder shared by several files just
    // once.
    std::set<std::string, std::greater<>> folders;
    for (const std::string& file : receiptFiles(root)) {
        removeEntryBelow(root, file);
        // For "usr/libexec/tool" this adds "usr/libexec", then "usr". The slash > 0 test keeps
        // slash - 1 from wrapping round.
        for (size_t slash = file.rfind('/'); slash != std::string::npos && slash > 0; slash = file.rfind('/', slash - 1))
            folders.insert(file.substr(0, slash));
    }
    removeEntryBelow(root, kReceipt);
    // The receipt's own folders are added by hand, as they need not hold any file it lists.
    for (const char* folder : {"var/db/receipts", "var/db", "var"})
        folders.insert(folder);
    for (const std::string& folder : folders) {
        const size_t slash = folder.rfind('/');
        // A folder such as "usr" has no slash, so its parent is the root. It is duplicated because
        // the close below would otherwise end the caller's descriptor.
        const int parent = slash == std::string::npos ? dup(root) : openFolderBelow(root, folder.substr(0, slash));
        if (parent < 0)
            continue;
        // This call fails on a folder that still holds something, which is what keeps folders
        // shared with other software.
        unlinkat(parent, folder.c_str() + (slash == std::string::npos ? 0 : slash + 1), AT_REMOVEDIR);
        close(parent);
    }
}

}  // namespace

void removePackage(const std::string& rootPath, bool removeUserSettings)
{
    const int root = open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return;
    unloadKernelExtensions();
    removeFromHomes(root, rootPath, removeUserSettings);
    removeInstalledFiles(root);
    close(root);
}
