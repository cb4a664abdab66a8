// The scaler's zoom, inverse zoom and vertical phase registers for one request.
#include "ScalerZoom.h"

using namespace com_velnor_kdt_DriverHelpers;

namespace com_velnor_kdt_Quarnheim {

namespace {

// Zoom factors are 16-bit fractions (0x10000 is 1), enlarging steps and phases 19-bit ones (0x80000 is one
// source line); the inverse of either is 2^35 divided by it.
constexpr uint64_t kInverseDividend = uint64_t(1) << 35;
constexpr uint64_t kUnit = 0x10000;
constexpr uint64_t kLine = 0x80000;
constexpr UInt32 kZoomMask = 0x7FFFF;
constexpr UInt32 kInverseMask = 0x1FFFFFFF;
constexpr UInt32 kEnlarging = 0x80000000;

// A zoom register pair for S source and D destination samples.
void zoomPair(uint64_t source, uint64_t destination, uint64_t enlargingStep, uint64_t reduction, UInt32* zoom,
              UInt32* inverse)
{
    // Equal sizes take the reducing branch. The caller passes zero for the factor that does not
    // apply, and the branch chosen here never divides by it.
    if (destination > source) {
        *zoom = UInt32((kInverseDividend / enlargingStep) & kZoomMask) + kEnlarging;
        *inverse = UInt32(enlargingStep & kInverseMask);
    } else {
        *zoom = UInt32(reduction & kZoomMask);
        *inverse = UInt32((kInverseDividend / reduction) & kInverseMask);
    }
}

// The step is below one source line whenever the height grows, so the subtractions from kLine
// cannot go negative. Progressive sources, and deinterlaced frames going to a frame, start at
// phase zero.
uint64_t enlargingPhase(const ScalerInterface::ScalerRequest& request, uint64_t step, uint32_t sourceOrder,
                        uint32_t destinationOrder)
{
    const bool first = request.isFirstField != 0;
    if (request.sourceStructure == 2 && request.deinterlace && request.destinationStructure == 1) {
        return first == (destinationOrder != 0) ? 0 : kLine - step / 2;
    }
    if (request.sourceStructure == 1 || (request.sourceStructure == 2 && !request.deinterlace)) {
        return first == (sourceOrder != 0) ? kLine - step : 0;
    }
    return 0;
}

// The order of the tests matters: deinterlaced frames going to fields come first, then frame
// destinations, and only then do the field orders decide. With equal orders and r at 0x8000, the
// field matching the order gets 0xC000 and the other gets 0x8000.
uint64_t reducingPhase(const ScalerInterface::ScalerRequest& request, uint64_t r, uint32_t sourceOrder,
                       uint32_t destinationOrder, bool downConversion)
{
    const bool first = request.isFirstField != 0;
    if (request.sourceStructure == 2 && request.deinterlace && request.destinationStructure == 1) {
        return first == (destinationOrder != 0) ? r : r / 2;
    }
    if (request.destinationStructure != 1) {
        return r;
    }
    if (sourceOrder == destinationOrder) {
        return first == (sourceOrder != 0) ? (r + kUnit) / 2 : r;
    }
    if (!downConversion) {
        return first == (destinationOrder != 0) ? (3 * r + kUnit) / 2 : r;
    }
    return first ? r : (r * r) >> 16;
}

}  // namespace

ScalerZoomRegisters ScalerZoom::forRequest(const ScalerInterface::ScalerRequest& request, bool downConversion)
{
    ScalerZoomRegisters zoom{};
    const uint64_t sourceWidth = request.sourceWidth;
    const uint64_t destinationWidth = request.destinationWidth;
    // The guards around each factor keep the one that does not apply at zero. Both sizes are
    // reduced by one because the ratio is taken between the first and last pixels.
    zoomPair(sourceWidth, destinationWidth,
             destinationWidth > sourceWidth ? ((sourceWidth - 1) << 19) / (destinationWidth - 1) - 1 : 0,
             destinationWidth > sourceWidth ? 0 : ((destinationWidth - 1) << 16) / (sourceWidth - 1) + 1,
             &zoom.horizontalZoom, &zoom.horizontalInverseZoom);

    const uint32_t sourceOrder = GetResolutionInformation(request.sourceStandard)->isUpperFieldFirst;
    const uint32_t destinationOrder = GetResolutionInformation(request.destinationStandard)->isUpperFieldFirst;
    const uint64_t sourceHeight = request.sourceHeight;
    const uint64_t destinationHeight = request.destinationHeight;
    uint64_t phase = 0;
    if (destinationHeight > sourceHeight) {
        // Enlarging 540 lines to 720 gives 539 * 0x80000 / 719 = 393033, about three quarters of a
        // source line per output line.
        const uint64_t step = ((sourceHeight - 1) << 19) / (destinationHeight - 1);
        zoomPair(sourceHeight, destinationHeight, step, 0, &zoom.verticalZoom, &zoom.verticalInverseZoom);
        phase = enlargingPhase(request, step, sourceOrder, destinationOrder);
    } else {
        // Down-conversion counts one extra destination line. 540 lines to 243 then gives 244 *
        // 0x10000 / 540 = 29612 instead of 29491.
        const uint64_t r = ((destinationHeight + (downConversion ? 1 : 0)) << 16) / sourceHeight;
        zoomPair(sourceHeight, destinationHeight, 0, r, &zoom.verticalZoom, &zoom.verticalInverseZoom);
        phase = reducingPhase(request, r, sourceOrder, destinationOrder, downConversion);
    }
    zoom.verticalPhase = UInt32(phase & kZoomMask);
    return zoom;
}

ScalerZoomRegisters ScalerZoom::unity()
{
    // These are the values forRequest reaches for equal sizes and a frame destination. The
    // horizontal factor carries its added 1, and 2^35 / 0x10001 rounds down to 0x7FFF8.
    return {0x10001, 0x7FFF8, 0x10000, 0x10000, 0x80000};
}

}  // namespace com_velnor_kdt_Quarnheim
