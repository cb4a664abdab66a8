// What the player window's own views (timecode editors, scrub bar, jog bar), its formatter and its shuttle worker
// ask of the window controller: the movie's rate, the timecode display, the positions they request and report.
#pragma once

#include <Foundation/NSObject.h>

#include <cstdint>

class PlayerWindowProtocol {
public:
    virtual ~PlayerWindowProtocol() = default;

    virtual double frameRate() const = 0;
    // The application's choice of drop-frame display (it applies at 29.97 and 59.94 only).
    virtual bool isDropFrame() const = 0;

    virtual void scrubAtFrame(int64_t frame) = 0;
    virtual void setInPointFrame(int64_t frame) = 0;
    virtual void setOutPointFrame(int64_t frame) = 0;
    virtual void gotoPrevButtonPressed(id sender) = 0;
    virtual void gotoNextButtonPressed(id sender) = 0;
    virtual void incrementCurrentFrame(int64_t step) = 0;
    // The shuttle's reports: the frame it showed, and its run ended at either end of the movie.
    virtual void setCurrentFrame(int64_t frame) = 0;
    virtual void stopPlayback() = 0;
};
