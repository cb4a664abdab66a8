// Image codec selectors the components answer beyond those the QuickTime layer's headers name.
#pragma once

#include <QuickTime/ImageCodec.h>

enum {
    kImageCodecGetMaxCompressionSizeSelect = 0x0002,
    kImageCodecGetSettingsAsTextSelect = 0x001A,
    kImageCodecGetDITLForSizeSelect = 0x002E,
    kImageCodecDITLInstallSelect = 0x002F,
    kImageCodecDITLEventSelect = 0x0030,
    kImageCodecDITLItemSelect = 0x0031,
    kImageCodecDITLRemoveSelect = 0x0032,
    kImageCodecDITLValidateInputSelect = 0x0033,
};
