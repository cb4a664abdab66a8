// The movie input of the machine's media library: frames decoded ahead by a thread of the input's own and handed
// to the box as it takes them.
#pragma once

#include <KernelHost/MovieInput.h>

namespace KernelHost {

class MovieFileInput : public MovieInput, public std::enable_shared_from_this<MovieFileInput> {
public:
    static std::shared_ptr<MovieFileInput> open(const std::string& path, const Emulator::StandardRaster& raster,
                                                std::string& error);
    ~MovieFileInput() override;
    MovieFileInput(const MovieFileInput&) = delete;
    MovieFileInput& operator=(const MovieFileInput&) = delete;

    Emulator::PictureSource pictures() override;
    Emulator::ExtrasSource extras() override;
    Emulator::PackedSource packings() override;
    uint64_t repeatedFrames() const override;
    uint64_t decodedPictures() const override;

private:
    struct Frame;
    struct Taken;
    struct State;
    MovieFileInput() = default;
    Taken frame(uint64_t number, bool forExtras = false);

    std::unique_ptr<State> m_state;
};

}  // namespace KernelHost
