// The suites that deal in frames: PPix, image processing, scope render and roll-crawl.
#include "SuiteTables.h"

#include "Frames.h"

namespace PremiereHost {

namespace {

// ---- PPix ----
constexpr char kPPix[] = "ppix";
// Passes the frame to disposeFrame, which ignores null. Afterwards the pointer is only compared
// with null to choose the result, because the frame it pointed to is gone.
int32_t ppixDispose(PlayerPPixHand frame)
{
    disposeFrame(frame);
    return logged("ppix dispose", frame ? kPlayerHostOK : kPlayerHostBadParameter);
}
// The PPix getters: one property of a frame, answered through `out`.
template <class T, class Get>
int32_t answer(const char* call, PlayerPPixHand frame, T* out, Get get)
{
    // `get` runs only when both pointers are set, so the getters' lambdas may dereference the
    // frame unchecked; on failure `out` is left as it was.
    if (frame && out)
        *out = get(frame);
    return logged(call, frame && out ? kPlayerHostOK : kPlayerHostBadParameter);
}
// Gives out the address of the frame's own buffer, not a copy, so it is valid only until
// ppixDispose. The unnamed argument is ignored.
int32_t ppixPixels(PlayerPPixHand frame, int32_t, char** pixels)
{
    return answer("ppix pixels", frame, pixels,
                  [](PlayerPPixHand f) { return reinterpret_cast<char*>(f->pixels.data()); });
}
int32_t ppixBounds(PlayerPPixHand frame, PlayerRect16* bounds)
{
    // Height comes third and width fourth: a 640x360 frame answers {0, 0, 360, 640}. The height
    // fits 16 bits because makeNumberedFrame refuses more than 32767.
    return answer("ppix bounds", frame, bounds,
                  [](PlayerPPixHand f) { return PlayerRect16{0, 0, int16_t(f->height), int16_t(f->width)}; });
}
int32_t ppixRowBytes(PlayerPPixHand frame, int32_t* rowBytes)
{
    return answer("ppix row-bytes", frame, rowBytes, [](PlayerPPixHand f) { return f->rowBytes; });
}
int32_t ppixFormat(PlayerPPixHand frame, uint32_t* format)
{
    return answer("ppix pixel-format", frame, format, [](PlayerPPixHand f) { return f->format; });
}
int32_t ppixRenderTime(PlayerPPixHand frame, int32_t* milliseconds)
{
    // makeNumberedFrame does not set this field, so its frames answer the default, 0.
    return answer("ppix render-time", frame, milliseconds, [](PlayerPPixHand f) { return f->renderMilliseconds; });
}

// ---- image processing ----
constexpr char kImage[] = "imageprocessing";
int32_t convertAndScale(uint32_t srcFormat, int32_t srcWidth, int32_t srcHeight, int32_t srcRowBytes, int32_t,
                        const void* src, uint32_t dstFormat, int32_t dstWidth, int32_t dstHeight, int32_t dstRowBytes,
                        int32_t, void* dst, int32_t quality)
{
    // One flag goes to both the read and the write, so the two agree on it even when only one of
    // the formats is Rec. 709.
    bool rec709 = isRec709Format(srcFormat) || isRec709Format(dstFormat);
    Picture picture;
    // The chain stops at the first failure, so dst is not touched unless its size and row length
    // fit and the source could be read. A minimumRowBytes of 0 marks a format or width that cannot
    // be used; rows longer than the minimum are accepted.
    bool done = dstHeight >= 1 && dstHeight <= 32767 && minimumRowBytes(dstFormat, dstWidth) &&
                dstRowBytes >= minimumRowBytes(dstFormat, dstWidth) &&
                readPicture(srcFormat, srcWidth, srcHeight, srcRowBytes, static_cast<const uint8_t*>(src), rec709, picture) &&
                writePicture(scaledPicture(std::move(picture), dstWidth, dstHeight), dstFormat, dstRowBytes,
                             static_cast<uint8_t*>(dst), rec709);
    // The quality is only logged; the scaling does not depend on it.
    logLine("imageprocessing convert %s %dx%d -> %s %dx%d quality=%d -> %d", fourCCText(srcFormat).c_str(), srcWidth,
            srcHeight, fourCCText(dstFormat).c_str(), dstWidth, dstHeight, quality, done ? 0 : kPlayerHostBadParameter);
    return done ? kPlayerHostOK : kPlayerHostBadParameter;
}

// ---- scope render: the host draws no scopes ----
int32_t drawScope(const PlayerRect16*, int32_t, const void*, uint32_t format, const PlayerDisplayParameters* display,
                  uint64_t, const PlayerViewRect*, const PlayerRect16*)
{
    // A missing display record is logged as type -1.
    logLine("scope draw format=%s type=%d -> %d", fourCCText(format).c_str(), display ? display->displayType : -1,
            kPlayerHostUnimplemented);
    return kPlayerHostUnimplemented;
}

// ---- roll-crawl: every clip is one; its frame is pattern frame 0 ----
int32_t rollCrawlInfo(int32_t clipID, int32_t* isRollCrawl)
{
    if (isRollCrawl)
        *isRollCrawl = 1;
    logLine("rollcrawl info clip=%d -> %d", clipID, isRollCrawl ? 0 : kPlayerHostBadParameter);
    return isRollCrawl ? kPlayerHostOK : kPlayerHostBadParameter;
}
int32_t renderRollCrawl(int32_t clipID, uint32_t format, int32_t width, int32_t height, uint32_t, uint32_t,
                        PlayerPPixHand* frame)
{
    // Without a place to return the frame none is made, so nothing is left without an owner. The
    // caller owns the result and gives it back through ppixDispose.
    PlayerPPix* made = frame ? makeNumberedFrame(0, format, width, height) : nullptr;
    // Also stored when making the frame failed, so the caller then sees null and not an old
    // pointer.
    if (frame)
        *frame = made;
    logLine("rollcrawl render clip=%d format=%s size=%dx%d -> %d", clipID, fourCCText(format).c_str(), width, height,
            made ? 0 : kPlayerHostBadParameter);
    return made ? kPlayerHostOK : kPlayerHostBadParameter;
}

}  // namespace

// The entries are matched to the suite's fields by position, and the number in each reserved entry
// is its place counted from 1: row bytes is the 4th, the reserved entry the 5th, the pixel format
// the 6th. Moving one entry shifts what the plug-in calls.
const PlayerPPixSuite kPPixSuite{ppixDispose, ppixPixels, ppixBounds, ppixRowBytes, reserved<kPPix, 5>,
                                 ppixFormat, reserved<kPPix, 7>, reserved<kPPix, 8>, ppixRenderTime};
// convertAndScale has to stay fifth, after the four reserved places.
const PlayerImageProcessingSuite kImageSuite{reserved<kImage, 1>, reserved<kImage, 2>, reserved<kImage, 3>,
                                             reserved<kImage, 4>, convertAndScale};
const PlayerScopeRenderSuite kScopeSuite{drawScope};
const PlayerRollCrawlSuite kRollCrawlSuite{rollCrawlInfo, renderRollCrawl};

}  // namespace PremiereHost
