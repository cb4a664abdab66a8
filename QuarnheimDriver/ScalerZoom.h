// The scaler's zoom, inverse zoom and vertical phase registers for one request.
#pragma once

#include <IOKit/IOTypes.h>

#include <DriverHelpers/ScalerInterface.h>

namespace com_velnor_kdt_Quarnheim {

struct ScalerZoomRegisters {
    UInt32 horizontalZoom;         // register 77, bit 31 when enlarging
    UInt32 horizontalInverseZoom;  // register 78
    UInt32 verticalPhase;          // register 79
    UInt32 verticalZoom;           // register 80, bit 31 when enlarging
    UInt32 verticalInverseZoom;    // register 81
};

class ScalerZoom {
public:
    // For a request the scaler accepted: even widths of at least 2, a source height of at least 2, standards
    // of the resolution table. The down-conversion flag marks 1080i59.94 fields going to NTSC fields.
    static ScalerZoomRegisters forRequest(const com_velnor_kdt_DriverHelpers::ScalerInterface::ScalerRequest& request,
                                          bool downConversion);
    // One source pixel and line per destination pixel and line, as a clear uses it.
    static ScalerZoomRegisters unity();
};

}  // namespace com_velnor_kdt_Quarnheim
