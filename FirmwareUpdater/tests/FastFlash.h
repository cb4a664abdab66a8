// The boxes' flash sped up for update tests: its busy times and the serial interface to it cut short, so that the
// driver's polls and ours stay few.
#pragma once

#include <Emulator/BoxConfig.h>
#include <KernelHost/Machine.h>

// The serial interface sped up; the base of every fault a test injects.
Emulator::Faults fastSerial();
// Every box of the machine with fast flash timings and a fast serial interface.
void speedUpFlash(KernelHost::Machine& machine);
