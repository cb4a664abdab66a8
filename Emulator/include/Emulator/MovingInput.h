// A moving input picture that tells its frames apart: the frame number drawn in as blocks, a bar that moves.
#pragma once

#include "Emulator/Signals.h"

#include <cstddef>
#include <cstdint>

namespace Emulator {

// Frame n carries n in 32 blocks across the top eighth of the picture (most significant first, white for 1,
// black for 0), each a 32nd of the width, so the number survives packing, scaling and field splitting; below, a
// white bar moves 8 pixels a frame over grey.
class MovingInput {
public:
    MovingInput(int width, int height);

    // For connectInput: frame n's picture.
    PictureSource source() const;
    Picture picture(uint64_t frame) const;

    // The number drawn into a picture of any size; -1 when the blocks are not clean black and white.
    static int64_t frameNumber(const Picture& picture);
    // The same, read from packed lines as they lie in memory (format 0-3, lines `pitch` bytes apart); only the
    // line frameNumber reads is unpacked.
    static int64_t frameNumber(const uint8_t* lines, int width, int height, int format, size_t pitch);
    // Timecode words of frame n at `framesPerSecond` (with `dropFrame`, numbered as 29.97 or 59.94 drop-frame
    // timecode: the first two or four numbers of every minute but each tenth skipped), as the box's timecode
    // reader presents them: word 0 in BCD, frame units in bits 0-3 and tens in 4-5, seconds in 6-9 and 10-12,
    // minutes in 13-16 and 17-19, hours in 20-23 and 24-25; word 1 the frame number's low 32 bits. Above 30 frames
    // a second the frame digits count frame pairs (two bits of tens hold no more than 39) and bit 26 marks the
    // second frame of a pair.
    static constexpr uint32_t kSecondOfPair = 1u << 26;
    static TimecodeWords timecode(uint64_t frame, int framesPerSecond, bool dropFrame = false);

private:
    void draw(uint64_t frame, Picture& picture) const;

    int m_width;
    int m_height;
};

}  // namespace Emulator
