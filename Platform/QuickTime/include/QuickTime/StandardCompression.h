// The Standard Compression component ('scdi' 'imag'): the user's choice of compressor and its spatial, temporal and
// data-rate settings, kept as an atom container and handed to compression sessions as their options.
#pragma once

#include <QuickTime/Movies.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { StandardCompressionType = 0x73636469 /* 'scdi' */, StandardCompressionSubType = 0x696D6167 /* 'imag' */ };
enum {
    scSpatialSettingsType = 0x7370746C,  // 'sptl': SCSpatialSettings
    scTemporalSettingsType = 0x7470726C,  // 'tprl': SCTemporalSettings
    scDataRateSettingsType = 0x64726174,  // 'drat': SCDataRateSettings
    scPreferenceFlagsType = 0x70726566,  // 'pref': long
};
enum { scAllowEncodingWithCompressionSession = 1 << 8 };
enum { scUserCancelled = 1 };

typedef Component CodecComponent;
typedef struct SCSpatialSettings {
    CodecType codecType;
    CodecComponent codec;
    short depth;
    CodecQ spatialQuality;
} SCSpatialSettings;
typedef struct SCTemporalSettings {
    CodecQ temporalQuality;
    Fixed frameRate;
    long keyFrameRate;
} SCTemporalSettings;
typedef struct SCDataRateSettings {
    long dataRate;  // bytes a second
    long frameDuration;
    CodecQ minSpatialQuality;
    CodecQ minTemporalQuality;
} SCDataRateSettings;

ComponentResult SCGetInfo(ComponentInstance ci, OSType infoType, void* info);
ComponentResult SCSetInfo(ComponentInstance ci, OSType infoType, void* info);
// The settings as a new atom container the caller disposes of.
ComponentResult SCGetSettingsAsAtomContainer(ComponentInstance ci, QTAtomContainer* settings);
// Applies settings read from an atom container, all of them or, when any is damaged, none
// (invalidAtomContainerErr).
ComponentResult SCSetSettingsFromAtomContainer(ComponentInstance ci, QTAtomContainer settings);
// The options for a compression session with these settings: frame rate and data rate.
ComponentResult SCCopyCompressionSessionOptions(ComponentInstance ci, ICMCompressionSessionOptionsRef* outOptions);
// Shows the settings dialog; scUserCancelled when the user cancels (nothing changes then).
ComponentResult SCRequestSequenceSettings(ComponentInstance ci);

#ifdef __cplusplus
}
#endif
