// One display mode of the box's video output, as its mode list gives it.
#pragma once

#include <cstdint>
#include <string>

struct DisplayMode {
    int width = 0;
    int height = 0;
    int32_t refreshRate = 0;  // 16.16 fixed point
    uint32_t pixelType = 0;
    std::string name;         // its first 49 characters
    int modeIndex = 0;        // 1-based position in the component's list

    double refreshHz() const { return refreshRate / 65536.0; }
    // The 8-bit modes the patterns are made for: 1080PsF 29.97 or 25, 720p 59.94 or 50, 1080p 23.98.
    bool isUsable() const;
};
