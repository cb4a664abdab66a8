// The entry points libKernelHost.so looks up when it loads this library.
#include "MachineMediaEntries.h"

#include "../input/MovieFileInput.h"
#include "../recording/MovieRecorder.h"

extern "C" {

// C linkage leaves the name unmangled, so a lookup by plain name finds it.
KernelHost::OutputRecorder* HL40MachineMediaRecord(Emulator::Box& box, const KernelHost::RecordPaths& paths)
{
    return new KernelHost::MovieRecorder(box, paths);
}

void HL40MachineMediaOpenInput(const std::string& path, const Emulator::StandardRaster& raster, std::string& error,
                               std::shared_ptr<KernelHost::MovieInput>& input)
{
    // Returns only once the decoding thread has queued a first picture or failed; a zero raster
    // size or rate gives null before any file is opened.
    input = KernelHost::MovieFileInput::open(path, raster, error);
}
}
