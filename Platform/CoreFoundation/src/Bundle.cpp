// CFBundle: bundle folders, their manifests and resources, and their executables loaded with dlopen.
#include "Bundle.h"

#include "Error.h"
#include "FileAccess.h"
#include "StringsFile.h"
#include "String.h"

#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFURL.h>
#include <CoreFoundation/HL40Bundle.h>
#include <Machine/Environment.h>
#include <Machine/TrustedPath.h>

#include <dlfcn.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// Finds bundle folders, answers questions about their manifests and resources, and loads their
// executables through dlopen. bundleAt() turns a folder into one object per resolved path, kept in
// a process-wide registry with its manifest already read; lookups by identifier search that same
// registry. Resource queries build paths from the object's folder, and symbol lookups load the
// executable first. The registry's mutex guards the map and the main path override, while each
// bundle's own mutex guards its handle and its strings tables.
constinit CFStringObject s_infoVersionKey("CFBundleInfoDictionaryVersion");
constinit CFStringObject s_executableKey("CFBundleExecutable");
constinit CFStringObject s_identifierKey("CFBundleIdentifier");
constinit CFStringObject s_versionKey("CFBundleVersion");
constinit CFStringObject s_nameKey("CFBundleName");

}  // namespace

// constinit makes the strings above ready before any run-time initialisation, so static
// initialisers in other files can use these keys.
const CFStringRef kCFBundleInfoDictionaryVersionKey = &s_infoVersionKey;
const CFStringRef kCFBundleExecutableKey = &s_executableKey;
const CFStringRef kCFBundleIdentifierKey = &s_identifierKey;
const CFStringRef kCFBundleVersionKey = &s_versionKey;
const CFStringRef kCFBundleNameKey = &s_nameKey;

namespace CF {

namespace {

constexpr TypeClass kBundleClass{kBundleTypeId, nullptr, nullptr, nullptr, [](CFTypeRef object) {
                                     return "<CFBundle " + static_cast<const CFBundleObject*>(object)->path + ">";
                                 }};

// Localizations in the order they are searched: the package ships English.
constexpr const char* kLocalizations[] = {"en.lproj", "English.lproj", "Base.lproj"};
// The error code of a bundle whose executable cannot be loaded.
constexpr CFIndex kExecutableLoadError = 3587;

// The mutex guards both other members. byPath is keyed by the resolved path, and its entries are
// never erased, so a pointer taken from it stays valid after the lock is dropped.
struct Registry {
    std::mutex mutex;
    std::map<std::string, CFBundleObject*> byPath;
    std::optional<std::string> mainPath;  // set by tests
};

// The registry is never deleted, so code that still runs during process exit can use it. The
// language makes the first call's initialisation thread-safe.
Registry& registry()
{
    static Registry* instance = new Registry;  // bundles live as long as the process
    return *instance;
}

bool exists(const std::string& path)
{
    // stat follows links, so a link whose target is gone counts as absent.
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0;
}

CFDictionaryRef emptyDictionary()
{
    return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

// The caller owns the result. A manifest that cannot be read gives an empty dictionary without a
// report; one that is read but does not parse gives the same with a report, so lookups need no
// special case.
CFDictionaryRef readInfo(const std::string& folder)
{
    std::string contents;
    std::string path = folder + "/Contents/Info.plist";
    if (readWholeFile(path, contents) != ReadResult::Read)
        return emptyDictionary();
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(contents.data()), CFIndex(contents.size()));
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    // A well-formed list whose root is, say, an array is treated as damaged too, and has to be
    // released here.
    if (list && CFGetTypeID(list) == CFDictionaryGetTypeID())
        return static_cast<CFDictionaryRef>(list);
    if (list)
        CFRelease(list);
    report("CFBundleCreate", ("damaged Info.plist: " + path).c_str());
    return emptyDictionary();
}

// realpath resolves links and "..", so different spellings of one folder share a registry key. It
// fails for a path that does not exist, which gives an empty string.
std::string absolutePath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The program's bundle: "<Name>.app" when the program sits in its "Contents/MacOS", else its folder.
std::string mainBundleFolder()
{
    std::string program = absolutePath("/proc/self/exe");
    std::string folder = program.substr(0, program.rfind('/'));
    constexpr std::string_view kInside = "/Contents/MacOS";
    // "/opt/Demo.app/Contents/MacOS" becomes "/opt/Demo.app", while "/usr/bin" stays as it is. The
    // strict size test keeps a folder that is exactly "/Contents/MacOS" from being cut to nothing.
    if (folder.size() > kInside.size() && folder.compare(folder.size() - kInside.size(), kInside.size(), kInside) == 0)
        return folder.substr(0, folder.size() - kInside.size());
    // The folder is empty for a program directly in the root, such as "/tool", or when its path
    // could not be resolved.
    return folder.empty() ? "/" : folder;
}

// Manifest values can be of other types, so NULL and non-strings both become an empty string, and
// callers need only test for that.
std::string textOf(CFStringRef string)
{
    return string && CFGetTypeID(string) == CFStringGetTypeID() ? stringContents(string) : std::string();
}

CFURLRef urlOf(const std::string& path, bool folder)
{
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                   CFIndex(path.size()), folder);
}

// Resources/<subDir>, then the same in each localization.
std::vector<std::string> resourceFolders(const CFBundleObject* bundle, const std::string& subDir)
{
    // With subDir "img" the order is Resources/img, Resources/en.lproj/img, then the other
    // localizations. An unlocalized file is therefore found before a localized one of the same
    // name.
    std::string base = resourcesFolder(bundle);
    std::string tail = subDir.empty() ? std::string() : "/" + subDir;
    std::vector<std::string> folders{base + tail};
    for (const char* localization : kLocalizations)
        folders.push_back(base + "/" + localization + tail);
    return folders;
}

// A table's entries, read once; NULL when no localization has the table or it is damaged (reported).
CFDictionaryRef tableOf(CFBundleObject* bundle, const std::string& name)
{
    // Held while the file is read and parsed, so two threads asking for one table do the work
    // once.
    std::lock_guard<std::mutex> lock(bundle->mutex);
    auto cached = bundle->tables.find(name);
    // A cached NULL is returned as well, so a missing or damaged table is neither looked for nor
    // reported again.
    if (cached != bundle->tables.end())
        return cached->second;
    CFDictionaryRef table = nullptr;
    std::vector<std::string> folders = resourceFolders(bundle, "");
    // Localized tables win over one directly in Resources.
    std::rotate(folders.begin(), folders.begin() + 1, folders.end());
    for (const std::string& folder : folders) {
        std::string contents, error;
        std::string path = folder + "/" + name + ".strings";
        if (readWholeFile(path, contents) != ReadResult::Read)
            continue;
        table = readStringsTable(contents, error);
        if (!table)
            report("CFBundleCopyLocalizedString", ("damaged strings table " + path + ": " + error).c_str());
        // The first file that can be read ends the search even when it is damaged; later
        // localizations do not stand in for it.
        break;
    }
    bundle->tables[name] = table;
    // The cache keeps the table, and callers borrow it without a retain of their own.
    return table;
}

void* symbolOf(CFBundleRef bundle, CFStringRef name, const char* function)
{
    auto* object = as<CFBundleObject>(bundle, function);
    // Loading takes the bundle's mutex, which is not recursive, so it has to finish before the
    // lock below.
    if (!object || !CFBundleLoadExecutable(bundle))
        return nullptr;
    std::string symbol = textOf(name);
    std::lock_guard<std::mutex> lock(object->mutex);
    // The handle is tested again because another thread may have unloaded the executable between
    // the load and this lock.
    return object->handle && !symbol.empty() ? ::dlsym(object->handle, symbol.c_str()) : nullptr;
}

}  // namespace

bool isFolder(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string resourcesFolder(const CFBundleObject* bundle)
{
    return bundle->path + "/Contents/Resources";
}

CFBundleObject* bundleAt(const std::string& folder)
{
    std::string path = absolutePath(folder);
    // Checked before the registry is touched, so a path that is no folder leaves no entry behind.
    if (path.empty() || !isFolder(path))
        return nullptr;
    Registry& bundles = registry();
    std::lock_guard<std::mutex> lock(bundles.mutex);
    // The reference points into the map: a new path starts as a null entry that the next lines
    // fill. The manifest is read under the registry's lock, so concurrent callers get the same
    // object, and nothing called from there may take that lock again.
    CFBundleObject*& bundle = bundles.byPath[path];
    if (!bundle)
        bundle = new CFBundleObject(path, readInfo(path));
    return bundle;
}

std::string mainBundlePath()
{
    Registry& bundles = registry();
    std::lock_guard<std::mutex> lock(bundles.mutex);
    return bundles.mainPath.value_or(mainBundleFolder());
}

void* openExecutable(const char* path, std::string& error)
{
    // A process with raised rights runs only code that root alone could have put where it lies.
    if (Machine::isSecureExecution()) {
        int trusted = Machine::openRootControlled(path, error);
        if (trusted < 0) {
            error = "not loaded with raised rights: " + error;
            return nullptr;
        }
        ::close(trusted);
    }
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_LOCAL keeps
    // the executable's symbols out of the global scope, so plug-ins exporting the same entry point
    // do not clash; symbolOf() reaches them through the handle.
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        error = reason ? reason : "cannot load";
    }
    return handle;
}

}  // namespace CF

CFBundleObject::CFBundleObject(std::string folder, CFDictionaryRef infoDictionary)
    : Object(&CF::kBundleClass, CF::kImmortal), path(std::move(folder)), info(infoDictionary)
{
}

CFTypeID CFBundleGetTypeID(void)
{
    return CF::kBundleTypeId;
}

// Repeated calls for one folder, even through a link, give the same object. The result is NULL for
// a NULL URL, a path that does not fit the buffer, or a path that is no folder.
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL)
{
    char path[PATH_MAX];
    if (!bundleURL || !CFURLGetFileSystemRepresentation(bundleURL, true, reinterpret_cast<UInt8*>(path), sizeof(path)))
        return nullptr;
    return CF::bundleAt(path);
}

CFBundleRef CFBundleGetMainBundle(void)
{
    // mainBundlePath() returns a copy and drops the registry's lock before bundleAt() takes it
    // again.
    return CF::bundleAt(CF::mainBundlePath());
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID)
{
    // Registers the main bundle so that the search can find it. This must come before the lock,
    // which bundleAt() takes itself.
    CFBundleGetMainBundle();
    CF::Registry& bundles = CF::registry();
    std::lock_guard<std::mutex> lock(bundles.mutex);
    // Searches just the bundles made so far, not the disk. If two share an identifier, the one
    // whose path sorts first wins, since the map is ordered by path.
    for (const auto& [path, bundle] : bundles.byPath) {
        CFTypeRef identifier = CFDictionaryGetValue(bundle->info, kCFBundleIdentifierKey);
        if (identifier && bundleID && CFEqual(identifier, bundleID))
            return bundle;
    }
    return nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleCopyBundleURL");
    return object ? CF::urlOf(object->path, true) : nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
{
    CFTypeRef identifier = CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleIdentifierKey);
    return identifier && CFGetTypeID(identifier) == CFStringGetTypeID() ? static_cast<CFStringRef>(identifier)
                                                                         : nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
{
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleGetInfoDictionary");
    return object ? object->info : nullptr;
}

// The value is borrowed from the manifest and may be of another type than expected, so callers
// check it as CFBundleGetIdentifier does.
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key)
{
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleGetValueForInfoDictionaryKey");
    return object && key ? CFDictionaryGetValue(object->info, key) : nullptr;
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle)
{
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleCopyResourcesDirectoryURL");
    return object ? CF::urlOf(CF::resourcesFolder(object), true) : nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName)
{
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleCopyResourceURL");
    std::string name = CF::textOf(resourceName);
    if (!object || name.empty())
        return nullptr;
    std::string type = CF::textOf(resourceType);
    std::string file = type.empty() ? name : name + "." + type;
    // The first existing path wins. Name "icon", type "png" and subfolder "img" try
    // Resources/img/icon.png, then Resources/en.lproj/img/icon.png and so on; an empty type leaves
    // the name without a dot.
    for (const std::string& folder : CF::resourceFolders(object, CF::textOf(subDirName))) {
        std::string path = folder + "/" + file;
        if (CF::exists(path))
            return CF::urlOf(path, CF::isFolder(path));
    }
    return nullptr;
}

CFArrayRef CFBundleCopyResourceURLsOfType(CFBundleRef bundle, CFStringRef resourceType, CFStringRef subDirName)
{
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleCopyResourceURLsOfType");
    CFMutableArrayRef urls = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // An invalid bundle gives an empty array rather than NULL, which the caller still has to
    // release.
    if (!object)
        return urls;
    std::string suffix = CF::textOf(resourceType);
    // "png" becomes ".png", while an empty type stays empty and so matches each entry. The size
    // test below leaves out a file named just ".png".
    suffix = suffix.empty() ? suffix : "." + suffix;
    for (const std::string& folder : CF::resourceFolders(object, CF::textOf(subDirName))) {
        std::vector<std::string> names;
        if (DIR* listing = ::opendir(folder.c_str())) {
            while (dirent* entry = ::readdir(listing)) {
                std::string name = entry->d_name;
                if (name != "." && name != ".." && name.size() > suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                    names.push_back(name);
            }
            ::closedir(listing);
        }
        // readdir gives no fixed order, so names are sorted within each folder while the folders
        // keep their search order. A name present in two folders is listed twice.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            CFURLRef url = CF::urlOf(folder + "/" + name, CF::isFolder(folder + "/" + name));
            CFArrayAppendValue(urls, url);
            // The array's callbacks retain the URL, so the reference made here is given up.
            CFRelease(url);
        }
    }
    return urls;
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName)
{
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleCopyLocalizedString");
    if (!key)
        return nullptr;
    std::string table = CF::textOf(tableName);
    // An invalid bundle or a missing table is no error: the lookup goes on to the default below.
    CFDictionaryRef entries = object ? CF::tableOf(object, table.empty() ? "Localizable" : table) : nullptr;
    CFTypeRef text = entries ? CFDictionaryGetValue(entries, key) : nullptr;
    if (text && CFGetTypeID(text) == CFStringGetTypeID())
        return static_cast<CFStringRef>(CFRetain(text));
    bool hasDefault = value && CFGetTypeID(value) == CFStringGetTypeID() && CFStringGetLength(value) > 0;
    // The fallback is the given value if it is a non-empty string, else the key itself. It is
    // retained like a found text, so the caller releases the result in either case.
    return static_cast<CFStringRef>(CFRetain(hasDefault ? value : key));
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle)
{
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleCopyExecutableURL");
    std::string name = object ? CF::textOf(static_cast<CFStringRef>(CFDictionaryGetValue(object->info, kCFBundleExecutableKey))) : "";
    // A manifest name such as "../../tool" gives NULL, as the executable has to be named directly
    // within Contents/MacOS.
    if (name.empty() || name.find('/') != std::string::npos)
        return nullptr;
    std::string path = object->path + "/Contents/MacOS/" + name;
    return CF::exists(path) ? CF::urlOf(path, false) : nullptr;
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle)
{
    return CFBundleLoadExecutableAndReturnError(bundle, nullptr);
}

Boolean CFBundleLoadExecutableAndReturnError(CFBundleRef bundle, CFErrorRef* error)
{
    // Cleared first, so the caller never sees an old error after a successful load.
    if (error)
        *error = nullptr;
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleLoadExecutable");
    if (!object)
        return false;
    CFURLRef url = CFBundleCopyExecutableURL(bundle);
    if (!url) {
        CF::setError(error, kCFErrorDomainCocoa, CF::kExecutableLoadError,
                     "the bundle " + object->path + " has no executable");
        return false;
    }
    char path[PATH_MAX];
    bool named = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof(path));
    CFRelease(url);
    std::lock_guard<std::mutex> lock(object->mutex);
    // A loaded bundle is not opened again, so the single dlclose in CFBundleUnloadExecutable
    // balances the single dlopen.
    if (object->handle)
        return true;
    // openExecutable() fills in the reason when it fails; the preset text covers a path that did
    // not fit the buffer, where it is not called.
    std::string reason = named ? std::string() : "its path is too long";
    object->handle = named ? CF::openExecutable(path, reason) : nullptr;
    if (!object->handle) {
        CF::setError(error, kCFErrorDomainCocoa, CF::kExecutableLoadError, reason);
        return false;
    }
    return true;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle)
{
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleIsExecutableLoaded");
    if (!object)
        return false;
    std::lock_guard<std::mutex> lock(object->mutex);
    return object->handle != nullptr;
}

// Pointers obtained from this bundle's executable must not be used after this call. Clearing the
// handle lets a later load open the file anew, and makes a second unload do nothing.
void CFBundleUnloadExecutable(CFBundleRef bundle)
{
    auto* object = CF::as<CFBundleObject>(bundle, "CFBundleUnloadExecutable");
    if (!object)
        return;
    std::lock_guard<std::mutex> lock(object->mutex);
    if (object->handle)
        ::dlclose(object->handle);
    object->handle = nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName)
{
    return CF::symbolOf(bundle, functionName, "CFBundleGetFunctionPointerForName");
}

void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName)
{
    return CF::symbolOf(bundle, symbolName, "CFBundleGetDataPointerForName");
}

// NULL returns to the program's own folder. The path is stored as given and resolved by bundleAt()
// at the next lookup; bundles already registered stay as they are.
void HL40BundleSetMainBundlePath(const char* path)
{
    CF::Registry& bundles = CF::registry();
    std::lock_guard<std::mutex> lock(bundles.mutex);
    if (path)
        bundles.mainPath = path;
    else
        bundles.mainPath.reset();
}
