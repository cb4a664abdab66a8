// Each notification opens and closes its own connections; between notifications the agent holds none.
#include "BoardReplay.h"

#include "SectionSenders.h"

#include "SettingsDomain.h"

#include <CoreFoundation/CoreFoundation.h>
#include <mach/mach.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string utf8(CFStringRef string)
{
    // Worst-case size plus one byte for the terminator: UTF-8 takes at most three bytes per UTF-16
    // unit, so ten units give 31 bytes.
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(size_t(size), 0);
    if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8))
        return {};
    return buffer.data();
}

}  // namespace

std::string GetUniqueID(io_service_t service)
{
    CFMutableDictionaryRef properties = nullptr;
    if (IORegistryEntryCreateCFProperties(service, &properties, kCFAllocatorDefault, 0) != KERN_SUCCESS || !properties)
        return {};
    std::string uniqueID;
    // The value is borrowed from the dictionary, so it is copied into a std::string before the
    // properties are released. A value that is not a string leaves the ID empty, which makes
    // DeviceStarted skip the service.
    CFTypeRef value = CFDictionaryGetValue(properties, CFSTR("VelnorUniqueID"));
    if (value && CFGetTypeID(value) == CFStringGetTypeID())
        uniqueID = utf8(static_cast<CFStringRef>(value));
    CFRelease(properties);
    return uniqueID;
}

bool GetHardwareInformation(const std::string& uniqueID, com_velnor_kdt_Quarnheim::HardwareInformationStruct& record)
{
    VlnDeviceFinder finder(g_hwInfoDeviceName);
    const VlnDeviceInfo* device = finder.getDeviceInfoByUniqueID(uniqueID.c_str());
    io_connect_t connect = IO_OBJECT_NULL;
    if (IOServiceOpen(device->service, mach_task_self(), 0, &connect) != KERN_SUCCESS) {
        std::fprintf(stderr, "com.velnor.kdt.agent: Error while connecting to the hardware information device!\n");
        return false;
    }
    // In-out argument: it goes in as the record's capacity and comes back as the number of bytes
    // returned.
    size_t size = sizeof(record);
    bool read = IOConnectCallStructMethod(connect, 0, nullptr, 0, &record, &size) == KERN_SUCCESS;
    if (!read)
        std::fprintf(stderr, "com.velnor.kdt.agent: Error while calling get information method!\n");
    // Closed whether or not the read worked, since the connection serves this one call.
    IOServiceClose(connect);
    return read;
}

void ProcessBoard(const VlnDeviceInfo& device, bool isRackUnit, bool isLightEdition)
{
    io_connect_t connect = IO_OBJECT_NULL;
    if (IOServiceOpen(device.service, mach_task_self(), 0, &connect) != KERN_SUCCESS) {
        std::fprintf(stderr, "com.velnor.kdt.agent: Failed to open service!\n");
        return;
    }
    CFStringRef productName =
        CFStringCreateWithCString(kCFAllocatorDefault, device.productName.c_str(), kCFStringEncodingUTF8);
    // If no CFString can be made from the product name, an empty one stands in, so the domain
    // lookup and the format of its argument stay the same.
    CFStringRef domain = copySettingsDomainName(productName ? productName : CFSTR(""), isRackUnit, isLightEdition);
    if (productName)
        CFRelease(productName);
    // Without a domain there is nothing to replay, but the connection opened above must still be
    // closed.
    if (!domain) {
        IOServiceClose(connect);
        return;
    }

    SendGeneralDictionary(connect, domain);
    SendGenlockDictionary(connect, domain);
    SendVideoOutputDictionary(connect, domain);
    SendVideoOutputResolutionDictionary(connect, domain);
    SendVideoInputDictionary(connect, domain);
    SendAudioInputDictionary(connect, domain);
    SendAudioOutputDictionary(connect, domain, isLightEdition);
    SendCaptioningDictionary(connect, domain);
    SendWYSIWYG(connect, domain);

    // The domain name is a copy owned by this function; the senders only borrow it, so it is
    // released after the last of them.
    CFRelease(domain);
    IOServiceClose(connect);
}

void DeviceStarted(void* refCon, io_iterator_t iterator)
{
    // Built once per call and used for each service drained below.
    VlnDeviceFinder finder(g_userSettingsDeviceName);
    // Draining the iterator re-arms the notification.
    while (io_service_t service = IOIteratorNext(iterator)) {
        std::string uniqueID = GetUniqueID(service);
        // IOIteratorNext hands over a reference. Only the ID is needed from here on, so it is
        // dropped before any of the early exits.
        IOObjectRelease(service);
        if (uniqueID.empty())
            continue;
        VlnDeviceInfo device = *finder.getDeviceInfoByUniqueID(uniqueID.c_str());
        // Zeroed first, and used only after a successful read: a box whose edition cannot be read
        // is skipped rather than replayed with guessed flags.
        com_velnor_kdt_Quarnheim::HardwareInformationStruct record;
        std::memset(&record, 0, sizeof(record));
        if (!GetHardwareInformation(uniqueID, record))
            continue;
        // Only the lowest bit of each flag counts, so 1 and 3 read as true and 0 and 2 as false.
        ProcessBoard(device, record.isRackUnitEdition & 1, record.isLightEdition & 1);
    }
}
