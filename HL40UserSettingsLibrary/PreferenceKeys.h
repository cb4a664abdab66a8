// The section keys and value keys of the settings domain, exported so that code reading a settings file directly
// uses the same names.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

// Declares nine section names and 63 value names as shared CFString constants. A value is
// addressed by two of them: a section class passes the section name to its base constructor, then
// uses value names within that section. Value names are unique only inside their section, so a
// constant has to be used with the section it is listed under. The extern matters because a const
// at namespace scope otherwise has internal linkage in C++.
extern const CFStringRef g_strSectionKeyNameGeneral;
extern const CFStringRef g_strSectionKeyNameGenlock;
// The stored name is "primary_video_channel", which does not follow the constant's name.
extern const CFStringRef g_strSectionKeyNameOutputResolution;
extern const CFStringRef g_strSectionKeyNameVideoInput;
extern const CFStringRef g_strSectionKeyNameAudioInput;
extern const CFStringRef g_strSectionKeyNameAudioOutput;
extern const CFStringRef g_strSectionKeyNameVideoOutput;
extern const CFStringRef g_strSectionKeyNameCaptioning;
extern const CFStringRef g_strSectionKeyNameWysiwyg;

// Section "general".
extern const CFStringRef g_strValueKeyNameAnalogBlackLevel;
extern const CFStringRef g_strValueKeyNameAllowSuperWhite;
extern const CFStringRef g_strValueKeyNameAllowSuperBlack;

// Section "genlock".
extern const CFStringRef g_strValueKeyNameHDelay;
extern const CFStringRef g_strValueKeyNameVDelay;
// Stored as "resolution", the same text as the output and input resolution keys; only the section
// tells the three apart.
extern const CFStringRef g_strValueKeyNameGenlockResolution;
extern const CFStringRef g_strValueKeyNameUseExternal;
extern const CFStringRef g_strValueKeyNameEnableFlywheel;
extern const CFStringRef g_strValueKeyNameMaxRecoveryTime;
extern const CFStringRef g_strValueKeyNameMaxUnlockedTime;

// Section "primary_video_channel".
extern const CFStringRef g_strValueKeyNameResolution;
extern const CFStringRef g_strValueKeyNameAutomatic;

// Section "video_input".
extern const CFStringRef g_strValueKeyNameVideoInputSource;
extern const CFStringRef g_strValueKeyNameVideoInputResolution;
extern const CFStringRef g_strValueKeyNamePulldownRemovalStartOffset;
extern const CFStringRef g_strValueKeyNameVideoInputAspectRatioConversionMethod;
extern const CFStringRef g_strValueKeyNameEnableVaricam;
extern const CFStringRef g_strValueKeyNameAnalogHue;
extern const CFStringRef g_strValueKeyNameAnalogSaturation;
extern const CFStringRef g_strValueKeyNameAnalogContrast;
extern const CFStringRef g_strValueKeyNameAnalogBrightness;

// Section "audio_input".
extern const CFStringRef g_strValueKeyNameAudioInputSource;

// Section "audio_output".
extern const CFStringRef g_strValueKeyNameEnableRouting;
// The spelling is part of the file format: the key reads "aes_ebu_level_adjustement", and values
// stored under it would not be found under another spelling.
extern const CFStringRef g_strValueKeyNameAesEbuLevelAdjustement;
// The number counts pairs, whereas the stored name gives channels: pair 2 is
// "aes_ebu_routing_3_4".
extern const CFStringRef g_strValueKeyNameAesEbuRouting1;
extern const CFStringRef g_strValueKeyNameAesEbuRouting2;
extern const CFStringRef g_strValueKeyNameAnalogRouting1;
extern const CFStringRef g_strValueKeyNameAnalogRouting2;
extern const CFStringRef g_strValueKeyNameAnalogRouting3;
extern const CFStringRef g_strValueKeyNameAnalogRouting4;
extern const CFStringRef g_strValueKeyNameSdiRouting1;
extern const CFStringRef g_strValueKeyNameSdiRouting2;
extern const CFStringRef g_strValueKeyNameSdiRouting3;
extern const CFStringRef g_strValueKeyNameSdiRouting4;
extern const CFStringRef g_strValueKeyNameSdiRouting5;
extern const CFStringRef g_strValueKeyNameSdiRouting6;
extern const CFStringRef g_strValueKeyNameSdiRouting7;
// Pair 8 is stored as "sdi_routing_15_16".
extern const CFStringRef g_strValueKeyNameSdiRouting8;
extern const CFStringRef g_strValueKeyNameHdmiRouting1;
extern const CFStringRef g_strValueKeyNameHdmiRouting2;
extern const CFStringRef g_strValueKeyNameHdmiRouting3;
extern const CFStringRef g_strValueKeyNameHdmiRouting4;
extern const CFStringRef g_strValueKeyNameNumberOfActiveHdmiChannels;

// Section "video_output".
extern const CFStringRef g_strValueKeyNameAnalogRouting;
// Selects video routing and is stored as "sdi_output_routing"; the numbered constants above are
// audio pairs.
extern const CFStringRef g_strValueKeyNameSdiRouting;
extern const CFStringRef g_strValueKeyNameHdmiRouting;
// Stored as "convert_16_9_to_4_3_method", unlike the input's "aspect_ratio_conversion_method".
extern const CFStringRef g_strValueKeyNameVideoOutputAspectRatioConversionMethod;
extern const CFStringRef g_strValueKeyNamePulldownSequence;
extern const CFStringRef g_strValueKeyNameStillMode;
extern const CFStringRef g_strValueKeyNameForceHdmiOutputRgb;
// Stored with capitals, as "hdmi_Calibration_Enable"; dictionary lookup of the name is
// case-sensitive.
extern const CFStringRef g_strValueKeyNameHdmiCalibrationEnable;
extern const CFStringRef g_strValueKeyNameForceComponentOutputRgb;
// Stored as "three_dimension_monitoring_method".
extern const CFStringRef g_strValueKeyName3dMonitoringMethod;

// Section "captioning".
extern const CFStringRef g_strValueKeyNameEnableAtCapture;
extern const CFStringRef g_strValueKeyNameEnableAtPlayback;
extern const CFStringRef g_strValueKeyNameEnableSdiVanc;
extern const CFStringRef g_strValueKeyNameEnableSdSdiLine21;
extern const CFStringRef g_strValueKeyNameEnableSdAnalogLine21;
extern const CFStringRef g_strValueKeyNameEnableAFDAtCapture;
extern const CFStringRef g_strValueKeyNameEnableAFDAtPlayback;

// Section "wysiwyg".
extern const CFStringRef g_strValueKeyNameWysiwygVideoFormat;
// The stored names in this section repeat the section's own name as a prefix.
extern const CFStringRef g_strValueKeyNameWysiwygScaleToFit;
extern const CFStringRef g_strValueKeyNameWysiwygAlphaOnly;
