// The board's scaler: plans and queues conversions and clears between board buffers.
#pragma once

#include <stdint.h>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/InterruptDispatcher.h>
#include <DriverHelpers/VideoStandards.h>

namespace com_velnor_kdt_DriverHelpers {

class ScalerInterface : public InterruptDispatcher {
public:
    // What a client wants converted.
    struct PrepareScalerRequestInfo {
        uint8_t isFirstField;
        AspectRatioConversionMethodEnum aspectRatioConversionMethod;
        uint32_t sourceContent;  // 0 progressive frame, 1 single field, 2 interlaced frame
        VideoStandardEnum sourceStandard;
        VideoFormatEnum sourceFormat;
        uint16_t sourceWidth;
        uint16_t sourceHeight;
        uint32_t sourceAddress;
        VideoStandardEnum destinationStandard;
        VideoFormatEnum destinationFormat;
        uint32_t destinationAddress;
    };

    // What the hardware is given.
    struct ScalerRequest {
        uint8_t isFirstField;
        uint8_t deinterlace;
        uint32_t sourceStructure;  // 0 progressive frame, 1 field, 2 interlaced frame
        VideoStandardEnum sourceStandard;
        VideoFormatEnum sourceFormat;
        uint16_t sourceWidth;  // after cropping
        uint16_t sourceHeight;
        uint32_t sourceAddress;  // 4-byte aligned
        uint16_t sourceCropLeft;  // pixels, even
        uint16_t sourceTotalWidth;
        uint16_t sourceTotalHeight;
        uint32_t destinationStructure;  // 0 frame, 1 field
        VideoStandardEnum destinationStandard;
        VideoFormatEnum destinationFormat;
        uint16_t destinationWidth;  // at most 1920, even
        uint16_t destinationHeight;
        uint32_t destinationAddress;  // 4-byte aligned
        uint16_t destinationTopOffset;  // lines
        uint16_t destinationTotalWidth;
    };

    virtual bool isSourceFormatSupported(VideoFormatEnum format) const = 0;
    virtual bool isDestinationFormatSupported(VideoFormatEnum format) const = 0;
    // True when a conversion is needed; *secondFieldNeeded asks for a second request with isFirstField 0.
    virtual bool prepareScalerRequest(const PrepareScalerRequestInfo& info, ScalerRequest* request,
                                      VideoDMALineModeEnum* lineMode, bool* secondFieldNeeded) = 0;
    // The request id (counting up from 0 in queueing order), or -1 when refused.
    virtual int queueClearRequest(uint16_t width, uint16_t height, VideoFormatEnum format, uint32_t address) = 0;
    virtual int queueScalerRequest(const ScalerRequest& request) = 0;
    virtual bool isRequestDone(int id) const = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
