// The device finder: one registry search per constructor, a stable sort by product name and duplicate numbers.
#include "VlnDeviceFinder.h"

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cstring>

namespace {

// Empty when the value is absent, not a string, or does not convert.
std::string stringValue(CFDictionaryRef properties, CFStringRef key)
{
    // The value is borrowed from the dictionary and must not be released.
    CFTypeRef value = CFDictionaryGetValue(properties, key);
    if (!value || CFGetTypeID(value) != CFStringGetTypeID())
        return {};
    auto string = static_cast<CFStringRef>(value);
    CFStringEncoding encoding = CFStringGetFastestEncoding(string);
    // The direct pointer may be null even for a valid string, in which case the text is converted
    // through a buffer below. Either way the returned std::string owns a copy that outlives the
    // dictionary.
    if (const char* direct = CFStringGetCStringPtr(string, encoding))
        return direct;
    // Worst-case length in this encoding, plus one byte for the terminator.
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), encoding) + 1;
    std::vector<char> buffer(size_t(size), 0);
    if (!CFStringGetCString(string, buffer.data(), size, encoding))
        return {};
    return buffer.data();
}

SInt32 hardwareProfileValue(CFDictionaryRef properties)
{
    SInt32 profile = 0;
    CFTypeRef value = CFDictionaryGetValue(properties, CFSTR("VelnorHardwareProfile"));
    // An absent value or one of another type leaves 0; a failed conversion may have written an
    // approximation, so it is reset to 0.
    if (value && CFGetTypeID(value) == CFNumberGetTypeID() &&
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &profile))
        profile = 0;
    return profile;
}

}  // namespace

// Shared result of the failed lookups, so the getters return a valid address and never null.
const VlnDeviceInfo VlnDeviceFinder::g_invalidDeviceInfo{};

bool VlnDeviceInfoNameCompare(const VlnDeviceInfo& a, const VlnDeviceInfo& b)
{
    // std::string compares as unsigned characters, the shorter of a common prefix first.
    return a.productName < b.productName;
}

VlnDeviceFinder::VlnDeviceFinder(const char* serviceClassName)
{
    findDevice(serviceClassName);
}

VlnDeviceFinder::~VlnDeviceFinder()
{
    // Gives up the reference held for each listed service; code that uses a service after the
    // finder is gone must retain it itself.
    for (const VlnDeviceInfo& device : m_devices)
        IOObjectRelease(device.service);
}

SInt32 VlnDeviceFinder::getNumberOfDevices() const
{
    return SInt32(m_devices.size());
}

// The pointer leads into the finder's own list, so it must not be used after the finder is
// destroyed.
const VlnDeviceInfo* VlnDeviceFinder::getDeviceInfo(SInt32 index) const
{
    if (index < 0 || index >= getNumberOfDevices())
        return &g_invalidDeviceInfo;
    return &m_devices[size_t(index)];
}

const VlnDeviceInfo* VlnDeviceFinder::getDeviceInfoByUniqueID(const char* uniqueID) const
{
    for (const VlnDeviceInfo& device : m_devices) {
        // The null test comes first because a std::string cannot be compared with a null pointer.
        // The first match wins, so an empty ID finds the first device without a readable one.
        if (uniqueID && device.uniqueID == uniqueID)
            return &device;
    }
    return &g_invalidDeviceInfo;
}

void VlnDeviceFinder::findDevice(const char* serviceClassName)
{
    mach_port_t masterPort = MACH_PORT_NULL;
    io_iterator_t iterator = IO_OBJECT_NULL;
    // IOServiceGetMatchingServices consumes the matching dictionary, so it is not released here.
    // On failure the list stays as it was.
    if (IOMasterPort(MACH_PORT_NULL, &masterPort) != KERN_SUCCESS ||
        IOServiceGetMatchingServices(masterPort, IOServiceMatching(serviceClassName), &iterator) != KERN_SUCCESS)
        return;
    while (io_service_t service = IOIteratorNext(iterator)) {
        CFMutableDictionaryRef properties = nullptr;
        if (IORegistryEntryCreateCFProperties(service, &properties, kCFAllocatorDefault, 0) != KERN_SUCCESS ||
            !properties) {
            // Gone during the search (unplugged): not listed.
            IOObjectRelease(service);
            continue;
        }
        VlnDeviceInfo device;
        // The reference from IOIteratorNext passes to the list and is released by the destructor,
        // unlike that of a skipped service.
        device.service = service;
        device.productName = stringValue(properties, CFSTR("VelnorProductName"));
        device.softwareVersion = stringValue(properties, CFSTR("VelnorSoftwareVersion"));
        device.uniqueID = stringValue(properties, CFSTR("VelnorUniqueID"));
        device.serialNumber = stringValue(properties, CFSTR("VelnorSerialNumber"));
        device.hardwareProfile = hardwareProfileValue(properties);
        m_devices.push_back(std::move(device));
        CFRelease(properties);
    }
    IOObjectRelease(iterator);
    // Runs after every completed search, over the whole list, so devices added by an earlier
    // search are sorted and numbered again with the new ones.
    sortAndNumber();
}

void VlnDeviceFinder::sortAndNumber()
{
    // Sorting puts equal names next to each other, which the numbering relies on; stability keeps
    // them in the order they were found.
    std::stable_sort(m_devices.begin(), m_devices.end(), VlnDeviceInfoNameCompare);
    for (size_t i = 0; i < m_devices.size(); ++i) {
        bool continuesRun = i > 0 && m_devices[i].productName == m_devices[i - 1].productName;
        // Names A, A, B get 0, 1, 0.
        m_devices[i].duplicateIndex = continuesRun ? m_devices[i - 1].duplicateIndex + 1 : 0;
    }
}

VlnDeviceFindAll::VlnDeviceFindAll(const char* serviceClassName) : VlnDeviceFinder(serviceClassName)
{
    // The base constructor has already listed the plain class; this second search appends the
    // class with the suffix, so "Foo" also finds "FooZyn". The name must not be null, as a
    // std::string is built from it.
    findDevice((std::string(serviceClassName) + "Zyn").c_str());
}
