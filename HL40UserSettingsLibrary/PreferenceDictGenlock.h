// The genlock section: reference standard, external lock, flywheel and the per-standard delays.
#pragma once

#include "PreferenceDict.h"

#include <DriverHelpers/VideoStandards.h>

class CPreferenceDictGenlock : public CPreferenceDict {
public:
    using VideoStandardEnum = com_velnor_kdt_DriverHelpers::VideoStandardEnum;

    CPreferenceDictGenlock();

    // `count` entries are zeroed first, so entries missing from the stored array read 0.
    void getHorizontalDelay(long long* values, int& count);
    void setHorizontalDelay(long long* values, int count);
    void getVerticalDelay(long long* values, int& count);
    void setVerticalDelay(long long* values, int count);
    void getResolution(VideoStandardEnum& value);
    void setResolution(VideoStandardEnum value);
    void useExternalGenlock(bool& value);
    void enableExternalGenlock(bool value);
    void getFlywheelEnable(bool& value);
    void setFlywheelEnable(bool value);
    void getMaxRecoveryTime(int& value);
    void setMaxRecoveryTime(int value);
    void getMaxUnlockedTime(int& value);
    void setMaxUnlockedTime(int value);

private:
    void getDelay(CFStringRef key, long long* values, int& count);
};
