// The editor's player plug-in interface, as premiere-host offers it: the entry a player bundle exports, the
// standard parameters, the records of the selectors and the host's suites with their functions in their
// positions. Records that cross the entry are packed to 4 bytes, as the host lays them out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Host time: units per second, and the ends of a timeline.
#define kPlayerTicksPerSecond 254016000000LL
#define kPlayerTimeMax 91445760000000000LL
#define kPlayerTimeMin (-91445760000000000LL)

// A four-character code as its bytes lie in memory ("VUYA" is 'V', 'U', 'Y', 'A').
#define PLAYER_FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))
#define kPlayerFormatVUYA PLAYER_FOURCC('V', 'U', 'Y', 'A')  // 4:4:4:4 8-bit, 709
#define kPlayerFormatvuya PLAYER_FOURCC('v', 'u', 'y', 'a')  // 4:4:4:4 8-bit, 601
#define kPlayerFormatBGRA PLAYER_FOURCC('b', 'g', 'r', 'a')
#define kPlayerFormatUYVY PLAYER_FOURCC('u', 'y', 'v', 'y')  // 4:2:2 8-bit, 601
#define kPlayerFormatUYV7 PLAYER_FOURCC('u', 'y', 'v', '7')  // 4:2:2 8-bit, 709

// Results of the entry.
enum { kPlayerSuccess = 0, kPlayerUnsupported = 9, kPlayerFailure = 99, kPlayerInfoIndexNotZero = 4 };
// Results of the host's functions.
enum {
    kPlayerHostOK = 0,
    kPlayerHostRenderPending = 0x10000,  // a render request taken; the frame comes through the async callback
    kPlayerHostError = -1,               // refused (a render refused, a failed allocation)
    kPlayerHostNotFound = -2,            // no such suite, segment, node, property or request
    kPlayerHostBadParameter = -3,
    kPlayerHostUnimplemented = -4,       // a reserved position: nothing done
};

enum {
    kPlayerSelectorStartup = 1,
    kPlayerSelectorShutdown = 2,
    kPlayerSelectorHasAudio = 4,
    kPlayerSelectorViewParameters = 5,
    kPlayerSelectorUpdate = 6,
    kPlayerSelectorStop = 10,
    kPlayerSelectorDroppedFrames = 11,
    kPlayerSelectorDispose = 12,
    kPlayerSelectorPluginInfo = 14,
    kPlayerSelectorNewInstance = 21,
    kPlayerSelectorPreferencesDialog = 34,
    kPlayerSelectorSetPreferences = 46,
    kPlayerSelectorPutFrame = 49,
    kPlayerSelectorSetSpeed = 54,
    kPlayerSelectorPlay = 55,
    kPlayerSelectorSetPosition = 56,
    kPlayerSelectorGetPosition = 57,
    kPlayerSelectorStep = 59,
    kPlayerSelectorPreroll = 60,
    kPlayerSelectorSafeArea = 61,
    kPlayerSelectorActivate = 62,
    kPlayerSelectorEnterScrub = 63,
    kPlayerSelectorLeaveScrub = 64,
    kPlayerSelectorViewRectangle = 65,
    kPlayerSelectorPixelFormats = 67,
    kPlayerSelectorDisplayParameters = 69,
    kPlayerSelectorDeviceName = 74,
    kPlayerSelectorNothing76 = 76,
    kPlayerSelectorDynamicPlayback = 77,
    kPlayerSelectorParseSequence = 79,
    kPlayerSelectorRealTimeStatus = 80,
    kPlayerSelectorRenderQuality = 84,
};

typedef int64_t PlayerTime;
typedef struct PlayerPPix* PlayerPPixHand;        // a frame the host made; disposed by the PPix suite
typedef struct PlayerSegments* PlayerSegmentsRef;  // a timeline's segments, from the video segment suite
typedef int32_t (*PlayerReservedFunction)(void);   // a position the host fills but gives no work

#pragma pack(push, 4)

// ---- Standard parameters ----------------------------------------------------------------------------------
typedef struct PlayerBasicSuite {
    int32_t (*acquireSuite)(const char* name, int32_t version, const void** suite);
    int32_t (*releaseSuite)(const char* name, int32_t version);
} PlayerBasicSuite;

typedef struct PlayerMemoryFunctions {
    void* (*newPtrClear)(size_t size);  // zero-filled; NULL when it cannot
    void (*disposePtr)(void* ptr);
} PlayerMemoryFunctions;

typedef struct PlayerUtilityFunctions {
    const PlayerBasicSuite* (*getBasicSuite)(void);
    uint32_t (*getProcessorCount)(void);
} PlayerUtilityFunctions;

typedef struct PlayerStandardParms {
    int32_t interfaceVersion;
    const PlayerMemoryFunctions* memory;
    const PlayerUtilityFunctions* utilities;
} PlayerStandardParms;

// The entry every player bundle exports as "xPlayEntry". privateData: the instance (selector 21: where the new
// instance pointer goes; 1: a PlayerStartupRecord; 14: a PlayerInfoRecord). param: a record's address, or a
// value (56, 59: the time; 14: the index; 77: the flag; 54: the f32 speed's bits in the low 32 bits).
typedef int32_t (*PlayerEntryFunction)(int32_t selector, PlayerStandardParms* stdParms, void* privateData,
                                       intptr_t param);
#define kPlayerEntryName "xPlayEntry"

// ---- Records of the selectors -------------------------------------------------------------------------------
typedef struct PlayerStartupRecord { char identity[64]; } PlayerStartupRecord;  // 1
typedef struct PlayerInfoRecord { uint32_t words[8]; } PlayerInfoRecord;        // 14

typedef struct PlayerCreationRecord {  // 21
    uint32_t timebaseRate;
    uint32_t timebaseSampleSize;
    uint8_t reserved[28];
    int32_t playerID;
    uint32_t timelineID;
    uint32_t audioChannelType;
    const void* preferences;  // the stored 24-byte block, or NULL
    int32_t width, height;
    uint32_t pixelAspectNum, pixelAspectDen;
    uint32_t fieldType;       // 0 progressive, 1 upper field first, 2 lower field first (NTSC, DV)
    uint32_t reserved2;
} PlayerCreationRecord;

typedef struct PlayerHasAudioRecord { uint32_t reserved[3]; uint32_t hasAudio; } PlayerHasAudioRecord;  // 4

typedef struct PlayerViewParameters {  // 5
    uint64_t view;  // the host's NSView*
    int32_t originTop, originLeft, dispWidth, dispHeight;
} PlayerViewParameters;

typedef struct PlayerPrerollRecord {  // 60, 55
    PlayerTime inPoint, outPoint, startPosition;
    uint32_t loop;
    float speed;
    uint32_t deviceControlInUse;
    int32_t deviceControlHandle;
    uint32_t ignored;
} PlayerPrerollRecord;

typedef struct PlayerPositionRecord { PlayerTime position; uint32_t playing; } PlayerPositionRecord;  // 57
typedef struct PlayerPutFrameRecord { uint64_t reserved; PlayerPPixHand frame; uint32_t flags; } PlayerPutFrameRecord;
enum { kPlayerPutFrameAtLiveWindow = 1, kPlayerPutFrameAtOutput = 2 };  // 49

typedef struct PlayerSafeArea {  // 61
    int32_t enableSafeTitle;
    float safeTitlePercentWidth, safeTitlePercentHeight;
    int32_t enableSafeAction;
    float safeActionPercentWidth, safeActionPercentHeight;
} PlayerSafeArea;

typedef struct PlayerActivationRecord { int32_t activate; uint32_t reserved; } PlayerActivationRecord;  // 62
typedef struct PlayerViewRect { float left, top, right, bottom; } PlayerViewRect;                   // 65

typedef struct PlayerPixelFormatsRecord {  // 67
    uint32_t reserved[3];
    uint32_t width, height;
    uint32_t formats[64];
    uint32_t count;
} PlayerPixelFormatsRecord;

typedef struct PlayerDisplayParameters {  // 69
    int32_t displayType;
    float scopeIntensity;
    int32_t scopeUseSetup, scopeUseIRE, scopeShowChroma, scopeMagnify;
    int32_t reserved[23];
} PlayerDisplayParameters;

typedef struct PlayerDeviceNameRecord {  // 74
    uint32_t reserved[3];
    uint32_t word12, word16, word20;
    uint16_t name[256];  // UTF-16, zero-terminated
} PlayerDeviceNameRecord;

typedef struct PlayerRealTimeStatusRecord {  // 80
    uint64_t reserved;
    PlayerTime time;
    PlayerTime nextTime;
    uint32_t status;
} PlayerRealTimeStatusRecord;

typedef struct PlayerRenderQualityRecord {  // 84
    uint32_t which, quality, ignored, fieldDisplay, downSampleFactor;
} PlayerRenderQualityRecord;

typedef struct PlayerPreferencesDialogRecord {  // 34
    uint8_t reserved[12];
    void* block;  // the stored block; the plug-in replaces it with one of its own (newPtrClear), disposing the old
} PlayerPreferencesDialogRecord;
#define kPlayerPreferencesSize 24

// ---- Records of the suites ------------------------------------------------------------------------------
typedef struct PlayerRect16 { int16_t top, left, bottom, right; } PlayerRect16;

typedef struct PlayerAudioFormat { float sampleRate; uint32_t maxSamples; uint8_t reserved[24]; } PlayerAudioFormat;
typedef struct PlayerAudioRange { PlayerTime inPoint, outPoint, position; uint32_t loop; } PlayerAudioRange;
enum { kPlayerAudioModePlay = 0, kPlayerAudioModeScrub = 1 };
#define kPlayerAudioPlanes 16

#define kPlayerSegmentKeySize 40
#define kPlayerNodeTypeSize 256

#pragma pack(pop)

// ---- Suites, acquired by name and version through the basic suite -----------------------------------------
// A completed render (context as given to the request): exactly once per pending request, on a host thread, never
// inside the request call; frame is NULL when the request was canceled before its frame was made. The receiver
// owns the frame.
typedef void (*PlayerRenderCallback)(void* context, int32_t requestID, PlayerPPixHand frame);

#define kPlayerRenderSuite "PremierePlaymodRenderSuite"
#define kPlayerRenderSuiteVersion 4
typedef struct PlayerRenderSuite {
    PlayerReservedFunction reserved1;
    // 0 with *frame: answered at once; kPlayerHostRenderPending: the frame comes through the callback.
    int32_t (*requestRender)(int32_t playerID, PlayerTime time, void* context, int32_t* requestID,
                             PlayerPPixHand* frame, const uint32_t* pixelFormats, int32_t formatCount,
                             const PlayerRect16* rect, uint32_t pixelAspectNum, uint32_t pixelAspectDen,
                             int32_t quality, int32_t flags, int32_t fields);
    int32_t (*registerAsyncCallback)(int32_t playerID, PlayerRenderCallback callback);
    PlayerReservedFunction reserved4;
    int32_t (*cancelRender)(int32_t playerID, int32_t requestID);
    PlayerReservedFunction reserved6, reserved7, reserved8, reserved9, reserved10, reserved11, reserved12, reserved13;
    int32_t (*dropsReported)(int32_t playerID);
} PlayerRenderSuite;

#define kPlayerAudioSuite "Premiere Playmod Audio Suite"
#define kPlayerAudioSuiteVersion 2
typedef struct PlayerAudioSuite {
    PlayerReservedFunction reserved1;
    int32_t (*startAudio)(int32_t playerID, int32_t mode, const PlayerAudioFormat* format);
    int32_t (*setPlayRange)(int32_t playerID, const PlayerAudioRange* range, int32_t reserved, float speed);
    // Fills the first channels the timeline has of the 16 planes with `count` samples; the others stay untouched.
    int32_t (*getSamples)(int32_t playerID, int32_t reserved, float** planes, int32_t count);
    int32_t (*scrubTo)(int32_t playerID, const PlayerTime* position, int32_t reserved);
    PlayerReservedFunction reserved6, reserved7;
    int32_t (*setSpeed)(int32_t playerID, float speed);
    int32_t (*stopAudio)(int32_t playerID);
} PlayerAudioSuite;

#define kPlayerMemoryManagerSuite "Premiere Memory Manager Suite"
#define kPlayerMemoryManagerSuiteVersion 3
typedef struct PlayerMemoryManagerSuite {
    int32_t (*reserveMemory)(int32_t playerID, uint64_t bytes);
    PlayerReservedFunction reserved2, reserved3, reserved4, reserved5, reserved6, reserved7, reserved8, reserved9,
        reserved10, reserved11;
    void (*disposeString)(char* string);  // a property string of the video segment suite
} PlayerMemoryManagerSuite;

#define kPlayerLegacySuite "Premiere Legacy Suite"
#define kPlayerLegacySuiteVersion 1
typedef struct PlayerLegacySuite {
    PlayerTime (*ticksPerFrame)(uint32_t timebaseRate, uint32_t timebaseSampleSize);
} PlayerLegacySuite;

#define kPlayerDeviceControlSuite "Premiere Playmod Device Control Suite"
#define kPlayerDeviceControlSuiteVersion 1
typedef struct PlayerDeviceControlSuite {
    int32_t (*prepare)(int32_t handle);
    int32_t (*preroll)(int32_t handle);
    int32_t (*play)(int32_t handle);
    int32_t (*stop)(int32_t handle);
} PlayerDeviceControlSuite;

#define kPlayerPPixSuite "Premiere PPix Suite"
#define kPlayerPPixSuiteVersion 1
typedef struct PlayerPPixSuite {
    int32_t (*dispose)(PlayerPPixHand frame);
    int32_t (*getPixels)(PlayerPPixHand frame, int32_t access, char** pixels);
    int32_t (*getBounds)(PlayerPPixHand frame, PlayerRect16* bounds);
    int32_t (*getRowBytes)(PlayerPPixHand frame, int32_t* rowBytes);
    PlayerReservedFunction reserved5;
    int32_t (*getPixelFormat)(PlayerPPixHand frame, uint32_t* format);
    PlayerReservedFunction reserved7, reserved8;
    int32_t (*getRenderTime)(PlayerPPixHand frame, int32_t* renderMilliseconds);
} PlayerPPixSuite;

#define kPlayerImageProcessingSuite "Premiere Image Processing Suite"
#define kPlayerImageProcessingSuiteVersion 1
typedef struct PlayerImageProcessingSuite {
    PlayerReservedFunction reserved1, reserved2, reserved3, reserved4;
    // Converts VUYA, vuya, bgra, uyvy or uyv7 into uyvy, uyv7, bgra, VUYA or vuya, scaled (nearest pixel).
    int32_t (*convertAndScale)(uint32_t srcFormat, int32_t srcWidth, int32_t srcHeight, int32_t srcRowBytes,
                               int32_t srcField, const void* src, uint32_t dstFormat, int32_t dstWidth,
                               int32_t dstHeight, int32_t dstRowBytes, int32_t dstField, void* dst, int32_t quality);
} PlayerImageProcessingSuite;

#define kPlayerScopeRenderSuite "Premiere Scope Render Suite"
#define kPlayerScopeRenderSuiteVersion 2
typedef struct PlayerScopeRenderSuite {
    int32_t (*drawScope)(const PlayerRect16* frameRect, int32_t rowBytes, const void* pixels, uint32_t format,
                         const PlayerDisplayParameters* display, uint64_t view, const PlayerViewRect* viewRect,
                         const PlayerRect16* viewArea);
} PlayerScopeRenderSuite;

#define kPlayerTimeSuite "Premiere Time Suite"
#define kPlayerTimeSuiteVersion 1
typedef struct PlayerTimeSuite {
    int32_t (*ticksPerSecond)(PlayerTime* ticks);
    PlayerReservedFunction reserved2;
    int32_t (*ticksPerAudioSample)(float sampleRate, PlayerTime* ticks);
} PlayerTimeSuite;

#define kPlayerErrorSuite "Premiere Error Suite"
#define kPlayerErrorSuiteVersion 3
enum { kPlayerMessageInformation = 1, kPlayerMessageWarning = 2, kPlayerMessageError = 3 };
typedef struct PlayerErrorSuite {
    int32_t (*reportMessage)(int32_t kind, const uint16_t* title, const uint16_t* message);  // UTF-16, zero-ended
} PlayerErrorSuite;

#define kPlayerVideoSegmentSuite "MediaCore Video Segment Suite"
#define kPlayerVideoSegmentSuiteVersion 3
typedef struct PlayerVideoSegmentSuite {
    PlayerReservedFunction reserved1;
    int32_t (*acquireSegments)(uint32_t timelineID, PlayerSegmentsRef* segments);
    PlayerReservedFunction reserved3;
    int32_t (*releaseSegments)(PlayerSegmentsRef segments);
    PlayerReservedFunction reserved5;
    int32_t (*segmentCount)(PlayerSegmentsRef segments, int32_t* count);
    int32_t (*segmentAt)(PlayerSegmentsRef segments, int32_t index, PlayerTime* start, PlayerTime* end,
                         PlayerTime* offset, char key[kPlayerSegmentKeySize]);
    int32_t (*nodeForKey)(const char* key, uint32_t* node);
    int32_t (*releaseNode)(uint32_t node);
    int32_t (*nodeType)(uint32_t node, char type[kPlayerNodeTypeSize]);
    int32_t (*inputCount)(uint32_t node, int32_t* count);
    int32_t (*inputAt)(uint32_t node, int32_t index, PlayerTime* offset, uint32_t* input);  // the input is acquired
    int32_t (*operatorCount)(uint32_t node, int32_t* count);
    int32_t (*operatorAt)(uint32_t node, int32_t index, uint32_t* op);                     // acquired too
    PlayerReservedFunction reserved15;
    // kPlayerHostOK with the value (free it with the memory manager's disposeString), kPlayerHostNotFound without.
    int32_t (*nodeProperty)(uint32_t node, const char* name, char** value);
} PlayerVideoSegmentSuite;

#define kPlayerMediaAcceleratorSuite "Premiere Media Accelerator Suite"
#define kPlayerMediaAcceleratorSuiteVersion 3
typedef struct PlayerMediaAcceleratorSuite {
    PlayerReservedFunction reserved1;
} PlayerMediaAcceleratorSuite;

#define kPlayerRollCrawlSuite "Premiere RollCrawl Suite"
#define kPlayerRollCrawlSuiteVersion 1
typedef struct PlayerRollCrawlSuite {
    int32_t (*getRollCrawlInfo)(int32_t clipID, int32_t* isRollCrawl);
    int32_t (*renderRollCrawl)(int32_t clipID, uint32_t format, int32_t width, int32_t height, uint32_t pixelAspectNum,
                               uint32_t pixelAspectDen, PlayerPPixHand* frame);
} PlayerRollCrawlSuite;

#ifdef __cplusplus
}  // extern "C"

// The layouts the plug-in reads at fixed offsets, and the suites' positions.
#define PLAYER_POSITION(suite, field) (offsetof(suite, field) / sizeof(void*) + 1)
static_assert(sizeof(PlayerStandardParms) == 20);
static_assert(sizeof(PlayerCreationRecord) == 80 && offsetof(PlayerCreationRecord, playerID) == 36 &&
              offsetof(PlayerCreationRecord, preferences) == 48 && offsetof(PlayerCreationRecord, width) == 56 &&
              offsetof(PlayerCreationRecord, pixelAspectNum) == 64 && offsetof(PlayerCreationRecord, fieldType) == 72);
static_assert(sizeof(PlayerPrerollRecord) == 44 && offsetof(PlayerPrerollRecord, speed) == 28);
static_assert(sizeof(PlayerDisplayParameters) == 116 && sizeof(PlayerSafeArea) == 24);
static_assert(sizeof(PlayerViewParameters) == 24 && sizeof(PlayerPositionRecord) == 12);
static_assert(sizeof(PlayerPutFrameRecord) == 20 && sizeof(PlayerRealTimeStatusRecord) == 28);
static_assert(offsetof(PlayerHasAudioRecord, hasAudio) == 12 && offsetof(PlayerDeviceNameRecord, name) == 24);
static_assert(offsetof(PlayerPixelFormatsRecord, formats) == 20 && offsetof(PlayerPixelFormatsRecord, count) == 276);
static_assert(offsetof(PlayerPreferencesDialogRecord, block) == 12);
static_assert(sizeof(PlayerAudioFormat) == 32 && sizeof(PlayerAudioRange) == 28);
static_assert(PLAYER_POSITION(PlayerRenderSuite, requestRender) == 2 && PLAYER_POSITION(PlayerRenderSuite, cancelRender) == 5 &&
              PLAYER_POSITION(PlayerRenderSuite, dropsReported) == 14);
static_assert(PLAYER_POSITION(PlayerAudioSuite, getSamples) == 4 && PLAYER_POSITION(PlayerAudioSuite, stopAudio) == 9);
static_assert(PLAYER_POSITION(PlayerMemoryManagerSuite, disposeString) == 12);
static_assert(PLAYER_POSITION(PlayerPPixSuite, getPixelFormat) == 6 && PLAYER_POSITION(PlayerPPixSuite, getRenderTime) == 9);
static_assert(PLAYER_POSITION(PlayerImageProcessingSuite, convertAndScale) == 5);
static_assert(PLAYER_POSITION(PlayerTimeSuite, ticksPerAudioSample) == 3);
static_assert(PLAYER_POSITION(PlayerVideoSegmentSuite, segmentAt) == 7 && PLAYER_POSITION(PlayerVideoSegmentSuite, operatorAt) == 14 &&
              PLAYER_POSITION(PlayerVideoSegmentSuite, nodeProperty) == 16);
#endif
