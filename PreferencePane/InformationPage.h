// The Information tab: the box's identity, firmware and state read from its 44-byte hardware information, and
// the flags by which the controller decides what else to show.
#pragma once

#include "PageObject.h"

class InformationPage : public PageObject {
public:
    void getDefaultValues() override;
    bool setDefaultValues() override { return true; }
    // Resets the page for a removed box; the software version and the edition flags stay.
    void clear();
    // The Information tab is all a pane with no box shows: it says why.
    void showNoHardware(bool none);

    NSString* productName() const { return m_productName; }
    NSString* serialNumber() const { return m_serialNumber; }
    NSString* firmwareRevision() const { return m_firmwareRevision; }
    NSString* softwareVersion() const { return m_softwareVersion; }
    void setSoftwareVersion(NSString* version);
    bool isInSafety() const { return m_isInSafety; }
    bool needsPowerCycle() const { return m_needsPowerCycle; }
    bool isAvcCodecAvailable() const { return m_isAvcCodecAvailable; }
    bool isRackUnit() const { return m_isRackUnit; }
    bool isQE() const { return m_isQE; }
    unsigned pciErrorCount() const { return m_pciErrorCount; }
    NSString* warningText() const { return m_warningText; }

    const NSPropertyTable* propertyTable() const override;

private:
    void setText(const char* key, NSRef<NSString>& field, NSString* value);
    void setFlag(const char* key, bool& field, bool value);
    void applyRecord(const uint8_t* record);
    void setWarning(const char* key, bool needsPowerCycle);

    NSRef<NSString> m_productName = NSSTR("");
    NSRef<NSString> m_serialNumber = NSSTR("");
    NSRef<NSString> m_firmwareRevision = NSSTR("");
    NSRef<NSString> m_softwareVersion = NSSTR("");
    bool m_isInSafety = false;
    bool m_needsPowerCycle = false;
    bool m_isAvcCodecAvailable = false;
    bool m_isRackUnit = false;
    bool m_isQE = false;
    unsigned m_pciErrorCount = 0;
    NSRef<NSString> m_warningText;
};
