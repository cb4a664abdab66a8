/*
 * Reads one fixed-size record from the box and spreads its bytes over the page's bound properties.
 * getDefaultValues blanks the main fields, makes the call and hands the record to applyRecord,
 * which also picks at most one warning and passes the edition flags to the state all pages share.
 * The settings domain is built from that edition, so this page has to be read before other pages
 * load their settings. Changes go out with change notifications, so bound controls follow.
 */
#include "InformationPage.h"

#include "PageProperty.h"
#include "PaneStrings.h"

#include <cstring>

namespace {

constexpr size_t kRecordSize = 44;
constexpr uint16_t kUnsupportedFirmwareDevice = 0x82E0;
constexpr const char* kSoftwareVersion = "2.6.2.0002";

// A third digit of 0 is dropped: 2, 6, 0 gives "2.6" and 2, 6, 1 gives "2.6.1". Different digits
// still give different texts, so two revisions can be compared by their texts.
NSString* revisionText(const uint8_t* digits)
{
    if (digits[2] != 0)
        return NSString::stringWithFormat("%d.%d.%d", digits[0], digits[1], digits[2]);
    return NSString::stringWithFormat("%d.%d", digits[0], digits[1]);
}

}  // namespace

void InformationPage::setSoftwareVersion(NSString* version) { setText("softwareVersion", m_softwareVersion, version); }

void InformationPage::setText(const char* key, NSRef<NSString>& field, NSString* value)
{
    changeProperty(key, [&] { field = value; });
}

void InformationPage::setFlag(const char* key, bool& field, bool value)
{
    changeProperty(key, [&] { field = value; });
}

void InformationPage::getDefaultValues()
{
    setText("productName", m_productName, NSSTR(""));
    setText("serialNumber", m_serialNumber, NSSTR(""));
    setText("firmwareRevision", m_firmwareRevision, NSSTR(""));
    setText("softwareVersion", m_softwareVersion, NSSTR(""));
    setFlag("isInSafety", m_isInSafety, false);
    setFlag("needsPowerCycle", m_needsPowerCycle, false);
    // applyRecord sets a warning in some cases but clears none, so an old one has to go first.
    setText("warningText", m_warningText, nullptr);
    uint8_t record[kRecordSize] = {};
    size_t size = sizeof(record);
    // After a failed call the blanked fields stay blank, while the codec flag, the error count and
    // the edition keep their last values.
    if (IOConnectCallStructMethod(getHardwareInformationConnection(), 0, nullptr, 0, record, &size) != 0)
        return;
    applyRecord(record);
}

void InformationPage::applyRecord(const uint8_t* record)
{
    setText("productName", m_productName, getProductName());
    // The serial field holds 8 characters and may have no terminator: never read past byte 31.
    char serial[11] = {};
    // Bytes 22 to 31 go into 11 zeroed bytes, so a terminator follows even when all ten are used.
    std::memcpy(serial, record + 22, 10);
    setText("serialNumber", m_serialNumber, NSString::string(serial));
    NSString* running = revisionText(record + 32);
    NSString* flashed = revisionText(record + 35);
    setText("firmwareRevision", m_firmwareRevision, running);
    setText("softwareVersion", m_softwareVersion, NSString::string(kSoftwareVersion));
    setFlag("isInSafety", m_isInSafety, record[38] & 1);
    // Low byte first: 0xE0 followed by 0x82 reads as 0x82E0.
    const uint16_t device = uint16_t(record[0] | (record[1] << 8));
    // The first match wins: running 1.2 against flashed 1.3 asks for a power cycle even when
    // m_isInSafety is set. That flag is tested here, so it has to be assigned above.
    if (device == kUnsupportedFirmwareDevice)
        setWarning("UnsupportedFirmware", false);
    else if (!running->isEqualToString(flashed))
        setWarning("PowerCycle", true);
    else if (m_isInSafety)
        setWarning("UnsupportedFirmware", false);
    setFlag("isAvcCodecAvailable", m_isAvcCodecAvailable, record[39] & 1);
    changeProperty("pciErrorCount", [&] { m_pciErrorCount = unsigned(record[42] | (record[43] << 8)); });
    setFlag("isRackUnit", m_isRackUnit, record[40] & 1);
    setFlag("isQE", m_isQE, record[41] & 1);
    customizeForRackUnit(m_isRackUnit);
    customizeForQE(m_isQE);
}

void InformationPage::setWarning(const char* key, bool needsPowerCycle)
{
    setText("warningText", m_warningText, PaneStrings::text(key));
    setFlag("needsPowerCycle", m_needsPowerCycle, needsPowerCycle);
}

void InformationPage::clear()
{
    setText("productName", m_productName, NSSTR(""));
    setText("serialNumber", m_serialNumber, NSSTR(""));
    setText("firmwareRevision", m_firmwareRevision, NSSTR(""));
    setFlag("isInSafety", m_isInSafety, false);
    setFlag("needsPowerCycle", m_needsPowerCycle, false);
    setFlag("isAvcCodecAvailable", m_isAvcCodecAvailable, false);
    changeProperty("pciErrorCount", [&] { m_pciErrorCount = 0; });
    setText("warningText", m_warningText, nullptr);
}

// When hardware is present, just the text set here is taken away; a power-cycle or firmware
// warning stays.
void InformationPage::showNoHardware(bool none)
{
    NSString* text = PaneStrings::text("NoHardwareFound");
    if (none)
        setWarning("NoHardwareFound", false);
    else if (m_warningText && m_warningText->isEqualToString(text))
        setText("warningText", m_warningText, nullptr);
}

const NSPropertyTable* InformationPage::propertyTable() const
{
    using P = InformationPage;
    // Built on the first call and shared by all instances, so the entries work on the object
    // passed to them and not on the captured one.
    static const NSPropertyTable table = [this] {
        NSPropertyTable t(PageObject::propertyTable());
        PageProperty::addText<P>(t, "productName", &P::productName);
        PageProperty::addText<P>(t, "serialNumber", &P::serialNumber);
        PageProperty::addText<P>(t, "firmwareRevision", &P::firmwareRevision);
        PageProperty::addText<P>(t, "softwareVersion", &P::softwareVersion);
        PageProperty::addText<P>(t, "warningText", &P::warningText);
        t.add("isInSafety", [](NSObject* s) -> id { return NSNumber::numberWithBool(static_cast<P*>(s)->isInSafety()); });
        t.add("needsPowerCycle",
              [](NSObject* s) -> id { return NSNumber::numberWithBool(static_cast<P*>(s)->needsPowerCycle()); });
        t.add("pciErrorCount",
              [](NSObject* s) -> id { return NSNumber::numberWithUnsignedInt(static_cast<P*>(s)->pciErrorCount()); });
        return t;
    }();
    return &table;
}
