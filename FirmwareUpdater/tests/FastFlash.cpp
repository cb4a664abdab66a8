/*
 * Gives each box of a machine short flash busy times and the faults from fastSerial, in which only
 * the serial byte time is changed and the rest keep their defaults.
 */
#include "FastFlash.h"

Emulator::Faults fastSerial()
{
    Emulator::Faults faults;
    faults.serialByteTime = 100;
    return faults;
}

void speedUpFlash(KernelHost::Machine& machine)
{
    for (size_t i = 0; i < machine.boxCount(); ++i) {
        Emulator::FlashTimings timings;
        timings.pageProgram = 2 * Machine::kNanosPerMicro;
        timings.sectorErase = 200 * Machine::kNanosPerMicro;
        timings.bulkErase = 2 * Machine::kNanosPerMilli;
        timings.writeStatus = 20 * Machine::kNanosPerMicro;
        machine.box(i).setFlashTimings(timings);
        machine.box(i).setFaults(fastSerial());
    }
}
