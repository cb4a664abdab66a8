// The machine's recorder and movie input live in libHL40MachineMedia.so, loaded from beside this library on first
// use. A program that never records or plays a movie into an input then loads neither FFmpeg's libraries nor Qt:
// one library FFmpeg brings in gives up a set-user-ID program's rights as it loads, and the package's privileged
// tool must keep them.
#include "media/MachineMediaEntries.h"

#include <Machine/LibraryFolder.h>
#include <Machine/Log.h>

#include <dlfcn.h>

#include <mutex>

namespace KernelHost {

namespace {

constexpr const char* kLibraryName = "libHL40MachineMedia.so";

struct MediaLibrary {
    HL40MachineMediaRecordFunction record = nullptr;
    HL40MachineMediaOpenInputFunction openInput = nullptr;
    std::string error;
};

MediaLibrary load()
{
    MediaLibrary library;
    // Its threads and windows may outlive any owner's wish to unload it: it stays.
    const std::string folder = ::Machine::libraryFolder(reinterpret_cast<const void*>(&OutputRecorder::create));
    void* handle = dlopen((folder + kLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle) {
        library.record = reinterpret_cast<HL40MachineMediaRecordFunction>(dlsym(handle, "HL40MachineMediaRecord"));
        library.openInput =
            reinterpret_cast<HL40MachineMediaOpenInputFunction>(dlsym(handle, "HL40MachineMediaOpenInput"));
    }
    if (!library.record || !library.openInput) {
        const char* reason = dlerror();
        library.error = std::string(kLibraryName) + ": " + (reason ? reason : "not usable");
        ::Machine::Log::write("HL40 machine: " + library.error);
    }
    return library;
}

const MediaLibrary& mediaLibrary()
{
    static const MediaLibrary library = load();
    return library;
}

}  // namespace

std::unique_ptr<OutputRecorder> OutputRecorder::create(Emulator::Box& box, const RecordPaths& paths,
                                                       std::string& error)
{
    const MediaLibrary& library = mediaLibrary();
    if (!library.record) {
        error = library.error;
        return nullptr;
    }
    return std::unique_ptr<OutputRecorder>(library.record(box, paths));
}

std::shared_ptr<MovieInput> MovieInput::open(const std::string& path, const Emulator::StandardRaster& raster,
                                             std::string& error)
{
    const MediaLibrary& library = mediaLibrary();
    std::shared_ptr<MovieInput> input;
    if (!library.openInput)
        error = library.error;
    else
        library.openInput(path, raster, error, input);
    return input;
}

}  // namespace KernelHost
