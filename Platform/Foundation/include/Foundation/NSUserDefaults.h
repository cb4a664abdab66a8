// User defaults over CFPreferences: the application's domain for the current user, with registered defaults
// beneath it. Keys are observable (key-value coding reads and writes them).
#pragma once

#include <Foundation/NSObject.h>

#include <mutex>

class NSArray;
class NSData;
class NSDictionary;

class NSUserDefaults : public NSObject {
public:
    // The domain is the suite name, or for the standard defaults the main bundle's identifier (the program's
    // name outside a bundle).
    explicit NSUserDefaults(NSString* suiteName);
    ~NSUserDefaults() override;
    static NSUserDefaults* standardUserDefaults();
    static void resetStandardUserDefaults();

    // The stored value, else the registered default; nil without either.
    id objectForKey(NSString* key);
    NSString* stringForKey(NSString* key);
    NSArray* arrayForKey(NSString* key);
    NSDictionary* dictionaryForKey(NSString* key);
    NSData* dataForKey(NSString* key);
    NSInteger integerForKey(NSString* key);
    float floatForKey(NSString* key);
    double doubleForKey(NSString* key);
    bool boolForKey(NSString* key);

    // A value that is not a property list is refused (reported); nil removes the key.
    void setObject(id value, NSString* key);
    void setInteger(NSInteger value, NSString* key);
    void setFloat(float value, NSString* key);
    void setDouble(double value, NSString* key);
    void setBool(bool value, NSString* key);
    void removeObjectForKey(NSString* key);

    void registerDefaults(NSDictionary* defaults);
    // Writes the domain's changes and reads others' (see CFPreferencesAppSynchronize).
    bool synchronize();

    id valueForKey(NSString* key) override;
    void setValue(id value, NSString* key) override;

private:
    NSString* m_domain;
    std::mutex m_mutex;
    NSRef<NSDictionary> m_registered;
};
