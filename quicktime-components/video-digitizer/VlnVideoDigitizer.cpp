// The video digitizer instance: construction over the first box, what it tells of itself and its compression types.
#include "VlnVideoDigitizer.h"

#include <VideoStandardStrings.h>

#include <DriverHelpers/VideoStandards.h>

#include <cstring>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

constexpr OSErr kNoBox = -200;
constexpr short kMinimumDestinationSide = 50;
// Genlock, composite, S-Video, component, colour, signal lock; NTSC or PAL for the SD subtypes.
constexpr UInt32 kInputCapabilities = 0x80001780;
constexpr UInt32 kSignalLock = 1u << 31;
constexpr UInt32 kDoesNtsc = 1 << 0;
constexpr UInt32 kDoesPal = 1 << 1;
// 8, 16 and 32 bits, stretch, shrink, mask, quarter, DMA, play-through, asynchronous grabs, compression (only),
// play-through while compressing, compression partly visible.
constexpr UInt32 kOutputCapabilities = 0x7A6023B8;
constexpr UInt32 kShowInputsAsDevices = vdDeviceFlagShowInputsAsDevices;

struct CompressionType {
    ComponentDescription description;
    const char* name;
    VideoFormatEnum fallbackFormat;
};

const CompressionType kCompressionTypes[] = {
    {{'imco', '2vuy', 'KeyG', 0, 0}, "Uncompressed Y'CbCr 8-bit 4:2:2", kVideoFormatYUV8BitB},
    {{'imco', 'v210', 'KeyG', 0, 0}, "Uncompressed Y'CbCr 10-bit 4:2:2", kVideoFormatYUV10BitB},
};
constexpr size_t kCompressionTypeCount = sizeof(kCompressionTypes) / sizeof(kCompressionTypes[0]);

const char* suffixOf(OSType subtype)
{
    switch (subtype) {
    case 'XHD1': return " HDTV 720";
    case 'XHD2': return " HDTV 1080";
    case 'XSD1': return " NTSC";
    case 'XSD2': return " PAL";
    default: return nullptr;
    }
}

void check(OSErr error)
{
    if (error)
        throw static_cast<long>(error);
}

}  // namespace

VlnVideoDigitizer::VlnVideoDigitizer(ComponentInstance instance)
    : m_instance(instance), m_finder(g_videoInputDriverName)
{
    if (m_finder.getNumberOfDevices() < 1)
        throw static_cast<long>(kNoBox);
    ComponentDescription own = {};
    check(GetComponentInfo(GetComponentFromInstance(instance), &own, nullptr, nullptr, nullptr));
    m_subtype = own.componentSubType;
    check(m_device.init(*m_finder.getDeviceInfo(0), m_subtype));
    check(m_procAmp.init(&m_device));
    check(m_engine.init(instance, &m_device));
}

// The members go in reverse order: the proc amp, the device (the ring and the connection), the engine, the finder.
VlnVideoDigitizer::~VlnVideoDigitizer() = default;

OSErr VlnVideoDigitizer::getDigitizerInfo(DigitizerInfo* info)
{
    if (!info)
        return paramErr;
    Rect source = {};
    if (OSErr error = m_device.getMaxSrcRect(m_engine.getInput(), &source))
        return error;
    UInt32 input = kInputCapabilities;
    if (m_subtype == 'XSD1')
        input |= kDoesNtsc;
    else if (m_subtype == 'XSD2')
        input |= kDoesPal;
    *info = DigitizerInfo{};
    info->minDestHeight = kMinimumDestinationSide;
    info->minDestWidth = kMinimumDestinationSide;
    info->maxDestHeight = source.bottom;
    info->maxDestWidth = source.right;
    info->inputCapabilityFlags = info->inputCurrentFlags = input;
    info->outputCapabilityFlags = info->outputCurrentFlags = kOutputCapabilities;
    m_inputCurrentFlags = input;
    m_outputCurrentFlags = kOutputCapabilities;
    return noErr;
}

// The signal lock comes and goes with the input: it is off while the driver loses frames for want of a signal.
OSErr VlnVideoDigitizer::getCurrentFlags(long* inputCurrentFlags, long* outputCurrentFlags) const
{
    if (inputCurrentFlags)
        *inputCurrentFlags = long(m_inputCurrentFlags & (m_engine.isSignalLost() ? ~kSignalLock : ~0u));
    if (outputCurrentFlags)
        *outputCurrentFlags = m_outputCurrentFlags;
    return noErr;
}

// The product name is cut so that the whole name fits a length-prefixed string.
OSErr VlnVideoDigitizer::getDeviceNameAndFlags(Str255 name, UInt32* flags) const
{
    const char* suffix = suffixOf(m_subtype);
    if (!suffix || !name || !flags)
        return paramErr;
    VlnCopyPascalName(m_finder.getDeviceInfo(0)->productName, suffix, name);
    *flags = kShowInputsAsDevices;
    return noErr;
}

OSErr VlnVideoDigitizer::getCompressionTypes(VDCompressionListHandle list) const
{
    Handle handle = reinterpret_cast<Handle>(list);
    if (!handle || !IsHandleValid(handle))
        return paramErr;
    const SignedByte state = HGetState(handle);
    HUnlock(handle);
    SetHandleSize(handle, static_cast<Size>(kCompressionTypeCount * sizeof(VDCompressionList)));
    if (OSErr error = MemError()) {
        HSetState(handle, state);
        return error;
    }
    HLock(handle);
    for (size_t i = 0; i < kCompressionTypeCount; ++i) {
        const CompressionType& type = kCompressionTypes[i];
        VDCompressionList& entry = (*list)[i];
        entry = VDCompressionList{};
        ComponentDescription looking = type.description;
        entry.codec = FindNextComponent(nullptr, &looking);
        entry.cType = type.description.componentSubType;
        entry.formatFlags = codecInfoDepth24;
        entry.compressFlags = codecInfoDoes32;
        if (entry.codec)
            VlnCopyPascalName(type.name, "", entry.typeName, sizeof(entry.typeName));
        else
            VlnCopyPascalName(m_finder.getDeviceInfo(0)->productName,
                g_videoFormatToStringLookup[type.fallbackFormat], entry.typeName, sizeof(entry.typeName));
        memcpy(entry.name, entry.typeName, sizeof(entry.name));
    }
    HSetState(handle, state);
    return noErr;
}
