// The Standard Compression component's settings dialog, on the Dialog Manager.
#pragma once

#include <QuickTime/Movies.h>

namespace QuickTimeLayer {

struct StandardCompressionChoice {
    CodecType codecType;
    CodecQ spatialQuality;
    Fixed frameRate;
    int32_t dataRate;
};

// Lets the user choose among the installed compressors; scUserCancelled leaves the choice as it was.
OSErr runStandardCompressionDialog(StandardCompressionChoice& choice);

}  // namespace QuickTimeLayer
