// Our own reading of a QuickTime or MP4 file's 'moov': each track's ID, header size and first sample
// descriptions exactly as the file stores them (FFmpeg keeps no extension it does not use itself).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuickTimeLayer {

struct TrackAtoms {
    uint32_t trackId = 0;
    int32_t width = 0;   // tkhd, 16.16
    int32_t height = 0;  // tkhd, 16.16
    uint32_t handlerType = 0;
    std::vector<std::vector<uint8_t>> sampleDescriptions;  // 'stsd' entries, big-endian, each with its size
};

// Reads the movie atom of the file at path. Anything damaged ends the walk where it is: the tracks read so far are
// kept, and what follows is left to FFmpeg's view of the file.
std::vector<TrackAtoms> readMovieAtoms(const std::string& path);
// The same over a movie atom's bytes (its header included); what the fuzzer drives.
std::vector<TrackAtoms> parseMovieAtom(const uint8_t* bytes, size_t size);

}  // namespace QuickTimeLayer
