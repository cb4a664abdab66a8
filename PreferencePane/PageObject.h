// The base of every page of the pane: what all pages share about the connected box (product, edition, the two
// connections), the box's settings domain, and the setting channel: a value reaches the box first and is stored
// only once the box accepted it.
#pragma once

#include <Foundation/Foundation.h>
#include <IOKit/IOKitLib.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

class CPreferenceDict;

class PageObject : public NSObject {
public:
    // Class-wide: one connected box for the whole pane.
    static void setUserSettingsConnection(uint32_t connection);
    static void setHardwareInformationConnection(uint32_t connection);
    static void setProductName(NSString* name);
    static void customizeForRackUnit(bool isRackUnit);
    static void customizeForQE(bool isQE);
    static uint32_t getUserSettingsConnection();
    static uint32_t getHardwareInformationConnection();

    NSString* getProductName() const;
    bool getIsRackUnit() const;
    bool getIsQE() const;
    // The connected box's settings domain: "com.velnor.kdt.<product>", " WX" or " QE" by edition.
    NSString* getDeviceKey() const;
    bool loadPreferencesInDictionary(CPreferenceDict* section) const;
    bool savePreferencesFromDictionary(CPreferenceDict* section) const;

    int64_t sendScalarArray(const long long* values, uint32_t count, uint32_t selector) const;
    int64_t sendNothingForSetting(uint32_t selector) const;

    // Loads the page's sections and applies every stored value through the page's setters.
    virtual void getDefaultValues() = 0;
    // Saves the page's sections; false (after the page's message) on the first failure.
    virtual bool setDefaultValues() = 0;

    // Shown when the settings tabs are not: the page gives up its timers.
    virtual void pageHidden() {}

protected:
    // The setting channel of one selector: sends the values; refused, logs "Error while sending preference
    // setting <selector> to the driver." and changes nothing; accepted, runs `accept` (set the property, store
    // it in the section) between the change notifications of `key`, then saves the sections.
    bool sendSetting(uint32_t selector, std::initializer_list<long long> values, const char* key,
                     const std::function<void()>& accept);
    // Sets a property between its change notifications, for changes that need no send.
    void changeProperty(const char* key, const std::function<void()>& change);
    bool send(uint32_t selector, std::initializer_list<long long> values) const;
    // Saves `sections` in order; logs `message` at the first failure.
    bool saveSections(std::initializer_list<CPreferenceDict*> sections, const char* message) const;
    bool loadSections(std::initializer_list<CPreferenceDict*> sections) const;

    // An imported section's values; a missing key counts as 0 or false.
    static long long integerIn(NSDictionary* section, CFStringRef key);
    static bool boolIn(NSDictionary* section, CFStringRef key);
};
