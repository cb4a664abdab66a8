// A movie file as the signal on a box's input, in place of the moving pattern: its pictures fitted to the input's
// raster, its timecode and its audio (up to 16 channels at 48 kHz). Frames are decoded ahead on a thread of the
// input's own; input frame n (counted from the connection) is the movie's frame n (the movie starts again at its
// end), with its audio and timecode, whether the box takes it or not, as a real source's frames pass. On the real
// clock a frame not decoded in time repeats the picture before it.
#pragma once

#include <Emulator/Signals.h>

#include <memory>
#include <string>

namespace KernelHost {

class MovieInput {
public:
    // Null, with `error`, when the file has no video stream FFmpeg decodes, its sizes are unusable or the
    // machine's media library cannot be loaded.
    static std::shared_ptr<MovieInput> open(const std::string& path, const Emulator::StandardRaster& raster,
                                            std::string& error);
    virtual ~MovieInput() = default;

    // For Box::connectInput; they keep the input alive.
    virtual Emulator::PictureSource pictures() = 0;
    virtual Emulator::ExtrasSource extras() = 0;
    // Pictures packed as the box last asked, on the decoding thread: the box's engines, which keep the machine's
    // time, are spared the packing.
    virtual Emulator::PackedSource packings() = 0;
    // Input frames that repeated the picture before them because the movie's decode was late (the box never
    // waits for it).
    virtual uint64_t repeatedFrames() const = 0;
    // Pictures the decoder decoded: a frame passed over in a movie of intra-coded pictures is not.
    virtual uint64_t decodedPictures() const = 0;
};

}  // namespace KernelHost
