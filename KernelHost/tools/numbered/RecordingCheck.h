// A recording of a numbered movie read back and judged: the box's output recorded during a play of the movie, or
// a capture of an input that the movie feeds (looping).
#pragma once

#include <string>

namespace NumberedMovie {

enum class Source {
    Play,     // the movie played once from its start: every frame once, the first and last may stay on
    Capture,  // the movie looping on an input: consecutive numbers from anywhere, the timecode the input's
};

// Prints what was found and a verdict; 0 when no frame was lost (1 when some were, or a tone is missing; 2 when
// the files cannot be read; 3 when a capture's file is wrong whatever was lost: its timecode is not the input's,
// or its edits hide more than one written picture).
int checkRecording(Source source, const std::string& moviePath, const std::string& recordingPath);

}  // namespace NumberedMovie
