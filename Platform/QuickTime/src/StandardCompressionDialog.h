// The Standard Compression component's settings dialog, on the Dialog Manager.
#pragma once

#include <QuickTime/Movies.h>

#include <vector>

namespace QuickTimeLayer {

struct StandardCompressionChoice {
    CodecType codecType;
    CodecQ spatialQuality;
    Fixed frameRate;
    int32_t dataRate;
    std::vector<uint8_t> codecSettings;  // the compressor's own; another compressor starts without
};

// Lets the user choose among the installed compressors, and set the chosen one's own settings in its dialog
// (Options); scUserCancelled leaves the choice as it was.
OSErr runStandardCompressionDialog(StandardCompressionChoice& choice);

}  // namespace QuickTimeLayer
