// Finds the kernel services of one class and keeps a sorted snapshot of each one's identity.
#pragma once

#include <IOKit/IOKitLib.h>

#include <string>
#include <vector>

// Service-class names that programs pass to a finder.
extern const char* const g_registerAccessDeviceName;
extern const char* const g_clockDriverName;
extern const char* const g_videoOutputDriverName;
extern const char* const g_videoInputDriverName;
extern const char* const g_userSettingsDeviceName;
extern const char* const g_firmwareUpdatesDeviceName;
extern const char* const g_hwInfoDeviceName;
extern const char* const g_avcCodecDeviceName;
extern const char* const g_zynHwInfoDeviceName;
extern const char* const g_teskHwInfoDeviceName;
extern const char* const g_teskUserSettingsDeviceName;
extern const char* const g_droviaHwInfoDeviceName;
extern const char* const g_droviaUserSettingsDeviceName;
extern const char* const g_boardInformationDeviceName;
extern const char* const g_ingestDeviceName;
extern const char* const g_playoutDeviceName;
extern const char* const g_liveMixerDeviceName;
extern const char* const g_pinecrowHwInfoDeviceName;
extern const char* const g_pinecrowUserSettingsDeviceName;
extern const char* const g_clockDeviceName;
extern const char* const g_wysiwygDeviceName;
extern const char* const g_rgbLookupDeviceName;

// One found service. Copies share the handle without retaining it: the finder that filled the record owns it.
struct VlnDeviceInfo {
    io_service_t service = IO_OBJECT_NULL;
    std::string productName;
    std::string uniqueID;
    SInt32 hardwareProfile = 0;
    SInt32 duplicateIndex = 0;
    std::string softwareVersion;
    std::string serialNumber;
};

bool VlnDeviceInfoNameCompare(const VlnDeviceInfo& a, const VlnDeviceInfo& b);

class VlnDeviceFinder {
public:
    explicit VlnDeviceFinder(const char* serviceClassName);
    ~VlnDeviceFinder();
    VlnDeviceFinder(const VlnDeviceFinder&) = delete;
    VlnDeviceFinder& operator=(const VlnDeviceFinder&) = delete;

    SInt32 getNumberOfDevices() const;
    const VlnDeviceInfo* getDeviceInfo(SInt32 index) const;
    const VlnDeviceInfo* getDeviceInfoByUniqueID(const char* uniqueID) const;

    static const VlnDeviceInfo g_invalidDeviceInfo;

protected:
    void findDevice(const char* serviceClassName);

private:
    void sortAndNumber();

    std::vector<VlnDeviceInfo> m_devices;
};

// Finds the plain and the ZYN edition's services of a class into one list.
class VlnDeviceFindAll : public VlnDeviceFinder {
public:
    explicit VlnDeviceFindAll(const char* serviceClassName);
};
