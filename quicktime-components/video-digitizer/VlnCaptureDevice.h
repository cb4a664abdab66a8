// The digitizer's client of the video input driver: the connection and the mapped capture ring, the inputs the
// instance offers (the driver's capture modes that match its subtype), the capture mode, frames polled and handed
// back, and the picture controls.
#pragma once

#include <QuickTime/QuickTime.h>

#include <IOKit/IOKitLib.h>

#include <DriverHelpers/TimecodeData.h>
#include <DriverHelpers/VideoStandards.h>

#include <string>
#include <vector>

#include "VlnCaptureTables.h"
#include "VlnPascalName.h"

struct VlnDeviceInfo;

// What the engine needs to describe an input's image.
struct InputDescriptor {
    const ImageDescriptorParameters* parameters;
    OSType codecType;
};

// One frame the driver has ready (or the marker of one it lost).
struct CapturedFrame {
    UInt8 queued = 0;
    Ptr address = nullptr;  // the whole address in this process's mapping of the ring
    UInt32 size = 0;
    UInt32 repeat = 0;
    bool drop = false;
    com_velnor_kdt_DriverHelpers::TimecodeData timecode = {};
    UInt32 stamp = 0;  // the board clock stamp of its vertical sync
};

class VlnCaptureDevice {
public:
    struct InputMode {
        com_velnor_kdt_DriverHelpers::VideoMode mode;
        UInt32 driverIndex;  // its name is the product name, the standard's and the format's
    };

    VlnCaptureDevice() = default;
    ~VlnCaptureDevice();
    VlnCaptureDevice(const VlnCaptureDevice&) = delete;
    VlnCaptureDevice& operator=(const VlnCaptureDevice&) = delete;

    // Connects and lists the inputs of the subtype: 0, or -200 for any failure (then nothing stays open).
    OSErr init(const VlnDeviceInfo& info, OSType subtype);
    kern_return_t connectToKext(const VlnDeviceInfo& info);
    void disconnectFromKext();

    UInt16 numberOfInputModes() const { return static_cast<UInt16>(m_inputs.size()); }
    OSErr getInputName(Str255 name, long input) const;
    OSErr getInputFrameRate(InputFrameRateEnum* rate, long input) const;
    OSErr getInputDescriptor(InputDescriptor* descriptor, long input) const;
    OSErr getMaxSrcRect(long input, Rect* rect) const;
    OSErr getInputVideoMode(com_velnor_kdt_DriverHelpers::VideoMode* mode, long input) const;

    // Programs the capture mode of an input (the 720p rates the board cannot capture run at 59.94 or 50).
    OSErr initCaptureDevice(long input);
    OSErr enableCapture(bool on);
    OSErr isFrameAvailable(CapturedFrame* frame);
    OSErr releaseFrameBuffer(Ptr address);
    OSErr getProcAmp(UInt32 control, UInt16* value);
    OSErr setProcAmp(UInt32 control, UInt16 value);
    OSErr getDefaultProcAmp(UInt32 control, UInt16* value);
    OSErr getPullDownRemovalStartOffset(UInt8* offset);
    OSErr isVaricamFlagValid(bool* valid);

private:
    bool validInput(long input) const { return static_cast<unsigned long>(input) < m_inputs.size(); }
    bool matchesSubtype(const ImageDescriptorParameters& row) const;
    OSErr listInputs();
    OSErr getNumberOfInputModes(UInt16* count);
    OSErr getInputModeDescriptor(UInt32 index, com_velnor_kdt_DriverHelpers::VideoMode* mode);
    OSErr setVideoMode(UInt32 index);
    OSErr scalarCall(uint32_t selector, std::vector<uint64_t> in, uint64_t* out = nullptr);

    OSType m_subtype = 0;
    io_service_t m_service = IO_OBJECT_NULL;
    std::string m_productName;
    io_connect_t m_connection = IO_OBJECT_NULL;
    mach_vm_address_t m_ringAddress = 0;
    mach_vm_size_t m_ringSize = 0;
    UInt32 m_currentMode = 0;
    std::vector<InputMode> m_inputs;
    UInt32 m_720p5994Index8Bit = 0;
};
