// Bundles over CFBundle: the program's own and plug-ins, their manifests, resources and localized strings.
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFBundle.h>

#include <typeinfo>

class NSArray;
class NSDictionary;
class NSError;

class NSBundle : public NSObject {
public:
    // One object per bundle folder, kept for the life of the process; nil when there is no such folder.
    static NSBundle* mainBundle();
    static NSBundle* bundleWithPath(NSString* path);
    static NSBundle* bundleWithIdentifier(NSString* identifier);
    // The bundle whose executable defines the class (its type information); the main bundle for classes of
    // the program or of libraries outside bundles.
    static NSBundle* bundleForClass(const std::type_info& type);
    static NSBundle* fromCF(CFBundleRef bundle);
    CFBundleRef cfBundle() const { return m_bundle; }

    NSString* bundlePath() const;
    NSString* resourcePath() const;
    NSString* executablePath() const;
    NSString* bundleIdentifier() const;
    NSDictionary* infoDictionary() const;
    id objectForInfoDictionaryKey(NSString* key) const;

    // Nil when absent (see CFBundleCopyResourceURL).
    NSString* pathForResource(NSString* name, NSString* type, NSString* inDirectory = nullptr) const;
    NSArray* pathsForResourcesOfType(NSString* type, NSString* inDirectory = nullptr) const;
    // The text for the key in the table (nil: "Localizable"); without one, `value` if non-empty, else the key.
    NSString* localizedStringForKey(NSString* key, NSString* value, NSString* table) const;

    bool load();
    bool loadAndReturnError(NSError** error);
    bool unload();
    bool isLoaded() const;

    NSString* description() const override;

private:
    explicit NSBundle(CFBundleRef bundle) : m_bundle(bundle) {}
    CFBundleRef m_bundle;  // bundles live as long as the process
};

#define NSLocalizedString(key, comment) NSBundle::mainBundle()->localizedStringForKey((key), nullptr, nullptr)
#define NSLocalizedStringFromTable(key, table, comment) \
    NSBundle::mainBundle()->localizedStringForKey((key), nullptr, (table))
#define NSLocalizedStringFromTableInBundle(key, table, bundle, comment) \
    (bundle)->localizedStringForKey((key), nullptr, (table))
#define NSLocalizedStringWithDefaultValue(key, table, bundle, value, comment) \
    (bundle)->localizedStringForKey((key), (value), (table))
