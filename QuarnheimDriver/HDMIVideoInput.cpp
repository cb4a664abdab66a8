// The HDMI input path: the video input controller sets the capture standard; the path's thread programs the
// receiver for it and for the colour space the source announces.
#include "HDMIVideoInput.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;
using namespace com_velnor_kdt_DriverHelpers;

namespace {

constexpr uint32_t kNoStandard = 39;
constexpr uint16_t kInputValid = 0x20;        // register 0x2F
constexpr uint16_t kAviInfoFramePresent = 0x08;  // register 0x5B
// The reserved colour-space code 3 of the InfoFrame: no format of ours, only not YCbCr.
constexpr uint32_t kReservedColourSpace = 5;

// CEA-861 video identification codes and the standards they carry.
struct VideoCodeStandard {
    uint8_t code;
    VideoStandardEnum standard;
};
const VideoCodeStandard kVideoCodes[] = {
    {2, kVideoStandard486p5994},     {3, kVideoStandard486p5994_16x9}, {4, kVideoStandard720p5994},
    {5, kVideoStandard1080i5994},    {6, kVideoStandardNTSC},          {7, kVideoStandardNTSC16x9},
    {17, kVideoStandard576p50},      {18, kVideoStandard576p50_16x9},  {19, kVideoStandard720p50},
    {20, kVideoStandard1080i50},     {21, kVideoStandardPAL},          {22, kVideoStandardPAL16x9},
    {32, kVideoStandard1080p2398},   {33, kVideoStandard1080p25},      {34, kVideoStandard1080p2997},
};

VideoStandardEnum standardOfCode(uint8_t code)
{
    for (const VideoCodeStandard& entry : kVideoCodes) {
        if (entry.code == code) {
            return entry.standard;
        }
    }
    return static_cast<VideoStandardEnum>(kNoStandard);
}

}  // namespace

HDMIVideoInput::HDMIVideoInput() : m_receiver(nullptr), m_edidEeprom(nullptr), m_requestedStandard(kNoStandard) {}

HDMIVideoInput::~HDMIVideoInput()
{
    notifyThreadToQuit();
}

bool HDMIVideoInput::init(Ad9398* receiver, HdmiEdidEeprom* edidEeprom)
{
    m_receiver = receiver;
    m_edidEeprom = edidEeprom;
    return startThread("HDMIVideoInput::init - failed to allocate lock (processing thread was not started)\n",
                       "HDMIVideoInput::init - failed to create processing thread\n");
}

void HDMIVideoInput::setVideoStandard(VideoStandardEnum standard)
{
    request([&] { m_requestedStandard = standard; });
}

void HDMIVideoInput::getVideoMode(VideoMode* mode)
{
    uint16_t infoFrames = 0;
    uint32_t format = kVideoFormatRGB;
    m_receiver->read(kAd9398Register5B, &infoFrames);
    if (infoFrames & kAviInfoFramePresent) {
        uint16_t colourSpace = 0;
        m_receiver->read(kAd9398Register81, &colourSpace);
        const uint32_t y = (colourSpace >> 5) & 3;
        format = y == 1 || y == 2 ? kVideoFormatYUV8BitB : y == 0 ? kVideoFormatRGB : kReservedColourSpace;
    }
    uint16_t code = 0;
    m_receiver->read(kAd9398Register84, &code);
    mode->format = static_cast<VideoFormatEnum>(format);
    mode->standard = standardOfCode(code & 0x7F);
}

bool HDMIVideoInput::isInputValid()
{
    uint16_t status = 0;
    m_receiver->read(kAd9398Register2F, &status);
    return status & kInputValid;
}

// The requested standard rules the mode; the source only says whether it sends RGB.
void HDMIVideoInput::processingThread()
{
    m_receiver->setMode(Ad9398::kBootUp, false);
    uint32_t lastMode = Ad9398::kBootUp;
    bool lastRgb = false;
    uint32_t detectedFormat = kVideoFormatYUV8BitB;
    while (waitForRequest()) {
        const uint32_t standard = m_requestedStandard;
        m_request = false;
        IOLockUnlock(m_lock);
        if (isInputValid()) {
            VideoMode mode = {};
            getVideoMode(&mode);
            detectedFormat = mode.format;
        }
        const uint32_t receiverMode = g_HDMIInputModeLookup[standard < 40 ? standard : kNoStandard];
        const bool rgb = detectedFormat != kVideoFormatYUV8BitB;
        if (receiverMode != lastMode || rgb != lastRgb) {
            m_receiver->setMode(receiverMode, rgb);
            lastMode = receiverMode;
            lastRgb = rgb;
        }
        m_receiver->resetAudioFIFO();
    }
}

}  // namespace com_velnor_kdt_Quarnheim
