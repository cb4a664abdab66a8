// Scalar and record types of the Macintosh Toolbox that QuickTime's calls take: codes, handles, strings, geometry.
#pragma once

#include <MacTypes.h>
#include <stddef.h>

// Defines the scalar, handle, string and geometry types and the result codes that the other
// declarations are written in. It holds no functions, so what matters is each type's width and
// sign and each record's field order.
typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
// Signed 16.16 fixed point: 1.5 is 0x00018000.
typedef int32_t Fixed;
typedef int32_t Fract;
typedef char* Ptr;
// A pointer to a master pointer. Resizing may move the block, so dereference the handle again
// afterwards instead of keeping the inner pointer.
typedef Ptr* Handle;
typedef long Size;
typedef int16_t ShortFixed;
// Byte 0 holds the length, which leaves room for 255 bytes of text and no terminator.
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStringPtr;
typedef const unsigned char* ConstStr255Param;
typedef const unsigned char* ConstStr63Param;
typedef const unsigned char* ConstStr31Param;
typedef int8_t SignedByte;

#define fixed1 ((Fixed)0x00010000)

typedef struct Point {
    int16_t v;
    int16_t h;
} Point;

// Width is right - left and height is bottom - top, so equal edges make an empty rectangle.
typedef struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} Rect;

// The horizontal edge comes first here, unlike in Rect, so positional initialisers cannot be
// shared between the two.
typedef struct FixedRect {
    Fixed left;
    Fixed top;
    Fixed right;
    Fixed bottom;
} FixedRect;

// The value is hi * 2^32 + lo, with the sign in hi alone: -1 is hi = -1, lo = 0xFFFFFFFF.
typedef struct wide {
    int32_t hi;
    uint32_t lo;
} wide;

// Codes as the platform answers them; the components and programs compare against these numbers.
enum {
    // Each code here fits the 16 bits of OSErr, so it survives being returned as either OSErr or
    // OSStatus.
    noErr = 0,
    unimpErr = -4,
    paramErr = -50,
    memFullErr = -108,
    nilHandleErr = -109,
    memWZErr = -111,
    resNotFound = -192,
    noHardwareErr = -200,
    couldNotResolveDataRef = -2000,
    badImageDescription = -2001,
    badPublicMovieAtom = -2002,
    cantFindHandler = -2003,
    invalidMedia = -2008,
    invalidTrack = -2009,
    invalidMovie = -2010,
    invalidSampleNum = -2011,
    invalidSampleDescIndex = -2016,
    invalidDataRef = -2022,
    badDataRefIndex = -2050,
    badSGChannel = -9406,
    kQTPropertyNotSupportedErr = -2195,
    kQTPropertyBadValueSizeErr = -2196,
    kQTPropertyReadOnlyErr = -2191,
    kQTPropertyAskLaterErr = -2200,
    noSoundTrackInMovieErr = -2201,
    invalidComponentID = -3000,
    validInstancesExist = -3001,
    componentNotCaptured = -3002,
    componentDontRegister = -3003,
    unresolvedComponentDLLErr = -3004,
    kQTVisualContextWrongStateErr = -4960,
    kQTVisualContextNotAllowedErr = -4961,
    gestaltUnknownErr = -5550,
    gestaltUndefSelectorErr = -5551,
    codecErr = -8960,
    noCodecErr = -8961,
    codecUnimpErr = -8962,
    codecBadDataErr = -8969,
    codecDroppedFrameErr = -8989,
};
