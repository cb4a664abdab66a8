// The names of the next movie and the next frame grab, from the settings.
#pragma once

#include "Preferences.h"

#include <ctime>
#include <string>

// The next movie's path, or "" when the movie folder is not absolute; the number suffix advances past numbers
// already used in the folder. `shownName` gets the name and suffix the window shows while recording.
std::string createNextMovieFilePath(Preferences& preferences, time_t now, std::string* shownName);
// The next frame grab's path, or "" when the base is not absolute.
std::string createNextFrameGrabFilePath(Preferences& preferences, time_t now);
