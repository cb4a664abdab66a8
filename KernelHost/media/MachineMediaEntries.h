// What libHL40MachineMedia.so exports to libKernelHost.so, which loads it on first use: the machine's recorder
// and movie input, the only parts of the machine on FFmpeg's libraries and Qt.
#pragma once

#include <KernelHost/MovieInput.h>
#include <KernelHost/OutputRecorder.h>

extern "C" {

// A new recorder of `box`, owned by the caller.
KernelHost::OutputRecorder* HL40MachineMediaRecord(Emulator::Box& box, const KernelHost::RecordPaths& paths);
using HL40MachineMediaRecordFunction = decltype(&HL40MachineMediaRecord);

// `input` null, with `error`, when the movie cannot be an input.
void HL40MachineMediaOpenInput(const std::string& path, const Emulator::StandardRaster& raster, std::string& error,
                               std::shared_ptr<KernelHost::MovieInput>& input);
using HL40MachineMediaOpenInputFunction = decltype(&HL40MachineMediaOpenInput);
}
