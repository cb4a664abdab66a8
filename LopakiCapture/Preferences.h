// The capture settings: where movies and frame grabs go and how they are named, what is recorded, the audio tracks.
#pragma once

#include <cstdint>
#include <string>

struct Preferences {
    uint32_t movieResolution = 0;
    std::string moviePath;
    std::string movieName;
    int32_t movieFilenameFormat = 0;  // 0 no suffix, 1 number, 2 date and time
    bool reportDroppedFrames = true;
    bool captureVideoOnly = false;
    bool isSDAnamorphic = false;
    std::string frameGrabBaseFilePath;
    int32_t frameGrabFilenameFormat = 0;
    int32_t frameGrabFileFormat = 0;  // 0 TIFF, 1 BMP, 2 GIF, 3 JPEG, 4 PNG
    uint32_t currentFileNumber = 0;
    uint32_t currentFrameFileNumber = 0;
    uint32_t numberOfAudioTracks = 16;
    bool showVolumeControl = false;
};
