// Bundles over CFBundle.
#include <Foundation/NSBundle.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSString.h>

#include "Constants.h"

#include <CoreFoundation/CFURL.h>

#include <dlfcn.h>

#include <climits>
#include <map>
#include <mutex>

namespace {

// Wraps CFBundle so that each CFBundleRef has one NSBundle, kept for the life of the process. The
// lookups by path, identifier and class all end in fromCF, which holds that table under a lock.
// Paths come from CF's Copy functions as URLs and pass through pathOf, which releases the URL it
// is given and returns nil for a null one. A caller must therefore own the URL it passes and not
// use it afterwards.
NSString* pathOf(CFURLRef url)
{
    if (!url)
        return nullptr;
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    CFRelease(url);
    NSString* result = NSString::fromCF(path);
    CFRelease(path);
    return result;
}

// Drops the file name and then the "/Contents/MacOS" ending: "/Apps/A.app/Contents/MacOS/A" gives
// "/Apps/A.app". A file in any other folder gives nil, as does one whose path has nothing before
// that ending.
NSString* folderOfBundleHolding(const std::string& file)
{
    std::string folder = file.substr(0, file.rfind('/'));
    constexpr std::string_view kInside = "/Contents/MacOS";
    if (folder.size() > kInside.size() && folder.compare(folder.size() - kInside.size(), kInside.size(), kInside) == 0)
        return NSString::string(folder.substr(0, folder.size() - kInside.size()));
    return nullptr;
}

}  // namespace

NSBundle* NSBundle::fromCF(CFBundleRef bundle)
{
    if (!bundle)
        return nullptr;
    static std::mutex lock;
    // Allocated and never deleted, so the table can still be used while other static objects are
    // destroyed at exit.
    static auto* bundles = new std::map<CFBundleRef, NSBundle*>();
    std::lock_guard<std::mutex> hold(lock);
    // A reference into the map: operator[] adds a null entry for a new bundle, and the assignment
    // below fills it in place.
    NSBundle*& object = (*bundles)[bundle];
    if (!object) {
        object = new NSBundle(bundle);
        // Callers may retain and release the shared object like any other; the immortal count
        // keeps it from being destroyed while the table points to it.
        Foundation::makeImmortal(object);
    }
    return object;
}

NSBundle* NSBundle::mainBundle()
{
    return fromCF(CFBundleGetMainBundle());
}

NSBundle* NSBundle::bundleWithPath(NSString* path)
{
    if (!path)
        return nullptr;
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path->cfString(), kCFURLPOSIXPathStyle, true);
    CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
    if (url)
        CFRelease(url);
    NSBundle* result = fromCF(bundle);
    // Balances CFBundleCreate, and comes after fromCF because the bundle has to be alive while it
    // is looked up or wrapped.
    if (bundle)
        CFRelease(bundle);
    return result;
}

NSBundle* NSBundle::bundleWithIdentifier(NSString* identifier)
{
    return identifier ? fromCF(CFBundleGetBundleWithIdentifier(identifier->cfString())) : nullptr;
}

// The address of the class's type_info lies in the binary that defines it, so dladdr leads from
// there to the file and its bundle folder. A class from a binary outside a "Contents/MacOS"
// folder, or from a folder that CF can't open as a bundle, gets the main bundle.
NSBundle* NSBundle::bundleForClass(const std::type_info& type)
{
    Dl_info info{};
    if (::dladdr(&type, &info) && info.dli_fname) {
        if (NSString* folder = folderOfBundleHolding(info.dli_fname)) {
            if (NSBundle* bundle = bundleWithPath(folder))
                return bundle;
        }
    }
    return mainBundle();
}

NSString* NSBundle::bundlePath() const
{
    return pathOf(CFBundleCopyBundleURL(m_bundle));
}

NSString* NSBundle::resourcePath() const
{
    return pathOf(CFBundleCopyResourcesDirectoryURL(m_bundle));
}

NSString* NSBundle::executablePath() const
{
    return pathOf(CFBundleCopyExecutableURL(m_bundle));
}

NSString* NSBundle::bundleIdentifier() const
{
    return NSString::fromCF(CFBundleGetIdentifier(m_bundle));
}

NSDictionary* NSBundle::infoDictionary() const
{
    return NSDictionary::fromCF(CFBundleGetInfoDictionary(m_bundle));
}

id NSBundle::objectForInfoDictionaryKey(NSString* key) const
{
    return key ? Foundation::objectFromPropertyList(CFBundleGetValueForInfoDictionaryKey(m_bundle, key->cfString()), false)
               : nullptr;
}

// A nil type or directory is handed to CF as null. A resource that isn't found has a null URL,
// which pathOf turns into nil.
NSString* NSBundle::pathForResource(NSString* name, NSString* type, NSString* inDirectory) const
{
    if (!name)
        return nullptr;
    return pathOf(CFBundleCopyResourceURL(m_bundle, name->cfString(), type ? type->cfString() : nullptr,
                                          inDirectory ? inDirectory->cfString() : nullptr));
}

NSArray* NSBundle::pathsForResourcesOfType(NSString* type, NSString* inDirectory) const
{
    CFArrayRef urls = CFBundleCopyResourceURLsOfType(m_bundle, type ? type->cfString() : nullptr,
                                                     inDirectory ? inDirectory->cfString() : nullptr);
    auto* paths = NSMutableArray::array();
    for (CFIndex i = 0; i < CFArrayGetCount(urls); ++i) {
        // The array only lends its URLs, while pathOf releases what it gets, so each one needs a
        // reference of its own.
        auto url = static_cast<CFURLRef>(CFRetain(CFArrayGetValueAtIndex(urls, i)));
        paths->addObject(pathOf(url));
    }
    CFRelease(urls);
    return paths;
}

// Without a key there is nothing to look up, so the fallback value is returned, or an empty string
// if that is nil too.
NSString* NSBundle::localizedStringForKey(NSString* key, NSString* value, NSString* table) const
{
    if (!key)
        return value ? value : NSSTR("");
    CFStringRef text = CFBundleCopyLocalizedString(m_bundle, key->cfString(), value ? value->cfString() : nullptr,
                                                   table ? table->cfString() : nullptr);
    NSString* result = NSString::fromCF(text);
    CFRelease(text);
    return result;
}

bool NSBundle::load()
{
    return CFBundleLoadExecutable(m_bundle);
}

// The result tells whether loading worked; *error is written only if CF supplied an error, and
// otherwise keeps what the caller had in it.
bool NSBundle::loadAndReturnError(NSError** error)
{
    CFErrorRef cfError = nullptr;
    bool loaded = CFBundleLoadExecutableAndReturnError(m_bundle, &cfError);
    if (cfError) {
        if (error) {
            CFStringRef reason = CFErrorCopyDescription(cfError);
            auto* details = NSDictionary::dictionaryWithObjectsAndKeys({{NSLocalizedDescriptionKey, NSString::fromCF(reason)}});
            *error = NSError::errorWithDomain(NSCocoaErrorDomain, CFErrorGetCode(cfError), details);
            CFRelease(reason);
        }
        // The CF error is owned here and released even if the caller passed no place for an
        // NSError.
        CFRelease(cfError);
    }
    return loaded;
}

bool NSBundle::unload()
{
    // The CF call returns nothing, so the true below says only that unloading was requested;
    // isLoaded gives the actual state.
    CFBundleUnloadExecutable(m_bundle);
    return true;
}

bool NSBundle::isLoaded() const
{
    return CFBundleIsExecutableLoaded(m_bundle);
}

NSString* NSBundle::description() const
{
    return NSString::stringWithFormat("NSBundle <%@>", bundlePath());
}
