/*
 * Holds the state of the one connected box and gives the pages their common way to send, store and
 * announce a setting. The static setters fill a single record that all page objects read, so
 * product and edition have to be set before a section is loaded or saved. sendSetting ties the
 * parts together: it sends, changes the property through changeProperty and then calls the page's
 * own setDefaultValues, which can use saveSections.
 */
#include "PageObject.h"

#include "PreferenceDict.h"
#include "SettingsDomain.h"

namespace {

struct ConnectedBox {
    uint32_t userSettingsConnection = 0;
    uint32_t hardwareInformationConnection = 0;
    NSRef<NSString> productName = NSSTR("");
    bool isRackUnit = false;
    bool isQE = false;
};

// Created on first use, so the string member is not built during static initialisation.
ConnectedBox& connectedBox()
{
    static ConnectedBox box;
    return box;
}

}  // namespace

void PageObject::setUserSettingsConnection(uint32_t connection) { connectedBox().userSettingsConnection = connection; }

void PageObject::setHardwareInformationConnection(uint32_t connection)
{
    connectedBox().hardwareInformationConnection = connection;
}

// Null becomes an empty string because getDeviceKey calls a method on the name without checking
// it.
void PageObject::setProductName(NSString* name) { connectedBox().productName = name ? name : NSSTR(""); }
void PageObject::customizeForRackUnit(bool isRackUnit) { connectedBox().isRackUnit = isRackUnit; }
void PageObject::customizeForQE(bool isQE) { connectedBox().isQE = isQE; }
uint32_t PageObject::getUserSettingsConnection() { return connectedBox().userSettingsConnection; }
uint32_t PageObject::getHardwareInformationConnection() { return connectedBox().hardwareInformationConnection; }
NSString* PageObject::getProductName() const { return connectedBox().productName; }
bool PageObject::getIsRackUnit() const { return connectedBox().isRackUnit; }
bool PageObject::getIsQE() const { return connectedBox().isQE; }

// Worked out anew at each call from the current product and edition, so a change of either
// redirects later loads and saves to another domain.
NSString* PageObject::getDeviceKey() const
{
    CFStringRef domain = copySettingsDomainName(getProductName()->cfString(), getIsRackUnit(), getIsQE());
    NSString* key = NSString::fromCF(domain);
    CFRelease(domain);
    return key;
}

bool PageObject::loadPreferencesInDictionary(CPreferenceDict* section) const
{
    return section->loadFromPreferenceKey(getDeviceKey()->cfString());
}

bool PageObject::savePreferencesFromDictionary(CPreferenceDict* section) const
{
    return section->saveToPreferenceKey(getDeviceKey()->cfString());
}

int64_t PageObject::sendScalarArray(const long long* values, uint32_t count, uint32_t selector) const
{
    uint64_t inputs[16] = {};
    // Negative values keep their two's-complement bits: -1 is sent as 0xFFFFFFFFFFFFFFFF.
    for (uint32_t i = 0; i < count && i < 16; ++i)
        inputs[i] = static_cast<uint64_t>(values[i]);
    return IOConnectCallScalarMethod(getUserSettingsConnection(), selector, inputs, count, nullptr, nullptr);
}

int64_t PageObject::sendNothingForSetting(uint32_t selector) const
{
    return IOConnectCallMethod(getUserSettingsConnection(), selector, nullptr, 0, nullptr, 0, nullptr, nullptr,
                               nullptr, nullptr);
}

bool PageObject::send(uint32_t selector, std::initializer_list<long long> values) const
{
    return sendScalarArray(values.begin(), uint32_t(values.size()), selector) == 0;
}

bool PageObject::sendSetting(uint32_t selector, std::initializer_list<long long> values, const char* key,
                             const std::function<void()>& accept)
{
    if (!send(selector, values)) {
        NSLog("Error while sending preference setting %d to the driver.", int(selector));
        return false;
    }
    changeProperty(key, accept);
    // The result of saving is not passed on: true means that the box accepted the value, not that
    // it reached the disk.
    setDefaultValues();
    return true;
}

void PageObject::changeProperty(const char* key, const std::function<void()>& change)
{
    NSString* name = NSString::string(key);
    // Has to come before the change, since key-value observing picks up the old value here.
    willChangeValueForKey(name);
    change();
    didChangeValueForKey(name);
}

bool PageObject::saveSections(std::initializer_list<CPreferenceDict*> sections, const char* message) const
{
    for (CPreferenceDict* section : sections) {
        if (!savePreferencesFromDictionary(section)) {
            NSLog("%s", message);
            return false;
        }
    }
    return true;
}

bool PageObject::loadSections(std::initializer_list<CPreferenceDict*> sections) const
{
    bool loaded = true;
    // The load stands left of && so that later sections are still loaded after a failure; the
    // other way round, short-circuiting would skip them.
    for (CPreferenceDict* section : sections)
        loaded = loadPreferencesInDictionary(section) && loaded;
    return loaded;
}

long long PageObject::integerIn(NSDictionary* section, CFStringRef key)
{
    // The cast gives null for a missing key and for a value of another type, so a string "3"
    // counts as 0.
    auto* number = section ? dynamic_cast<NSNumber*>(section->objectForKey(NSString::fromCF(key))) : nullptr;
    return number ? number->longLongValue() : 0;
}

bool PageObject::boolIn(NSDictionary* section, CFStringRef key)
{
    auto* number = section ? dynamic_cast<NSNumber*>(section->objectForKey(NSString::fromCF(key))) : nullptr;
    return number && number->boolValue();
}
