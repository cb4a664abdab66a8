// The genlock tab: internal or external reference, the reference standard, the outputs' delays against it (kept
// per standard), and the lock state polled while the external reference is in use ("genlock").
#pragma once

#include "PageObject.h"

#include "PreferenceDictGenlock.h"

#include <array>

extern const int32_t g_videoStandardLookupTable[7];

class GenlockPage : public PageObject {
public:
    static constexpr int kStandards = 39;

    ~GenlockPage() override;

    void getDefaultValues() override;
    bool setDefaultValues() override;
    void getDefaultValuesFromDictionary(NSDictionary* section);
    // Whether every delay of an imported genlock section fits the box's preload register (a line delay of 11 bits,
    // a pixel delay of 13); a file with one that does not is damaged.
    static bool delaysFitTheBox(NSDictionary* section);
    void pageHidden() override { setEnableExternalRefWidgets(false); }

    static int resolutionIndexToVideoStandard(unsigned index);
    static unsigned videoStandardToResolutionIndex(int standard);

    bool genlockUseExternal() const { return m_genlockUseExternal; }
    void setGenlockUseExternal(bool value);
    unsigned genlockResolution() const { return m_genlockResolution; }
    void setGenlockResolution(unsigned index);
    long long genlockHDelay() const { return m_genlockHDelay; }
    void setGenlockHDelay(long long delay);
    long long genlockVDelay() const { return m_genlockVDelay; }
    void setGenlockVDelay(long long delay);
    NSString* genlockStatus() const { return m_genlockStatus; }
    void setGenlockStatus(NSString* status);
    bool enableExternalRefWidgets() const { return m_enableExternalRefWidgets; }
    void setEnableExternalRefWidgets(bool value);
    void updateGenlockStatus();

    const NSPropertyTable* propertyTable() const override;

private:
    using Delays = std::array<long long, kStandards>;
    void setDelay(uint32_t selector, const char* key, long long delay, long long& property, Delays& delays,
                  void (CPreferenceDictGenlock::*store)(long long*, int));
    void readDelays(NSDictionary* section, CFStringRef key, Delays& delays);

    CPreferenceDictGenlock m_genlockDict;
    bool m_genlockUseExternal = false;
    unsigned m_genlockResolution = 0;
    long long m_genlockHDelay = 0;
    long long m_genlockVDelay = 0;
    NSRef<NSString> m_genlockStatus = NSSTR("");
    bool m_enableExternalRefWidgets = false;
    NSRef<NSTimer> m_statusTimer;
    Delays m_hDelayArray{};
    Delays m_vDelayArray{};
    uint32_t m_connection = 0;
};
