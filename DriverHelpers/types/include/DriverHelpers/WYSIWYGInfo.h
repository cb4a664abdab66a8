// The desktop-preview (WYSIWYG) settings as the WYSIWYG service returns them to a program.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct WYSIWYGInfo {
    uint16_t videoFormat;  // index of the display mode chosen for the preview
    uint8_t scaleToFit;    // 0 or 1
    uint8_t alphaOnly;     // 0 or 1
};

static_assert(sizeof(WYSIWYGInfo) == 4);
static_assert(offsetof(WYSIWYGInfo, videoFormat) == 0 && offsetof(WYSIWYGInfo, scaleToFit) == 2 &&
              offsetof(WYSIWYGInfo, alphaOnly) == 3);
