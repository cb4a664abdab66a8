/* What a program may ask of the emulated boxes of the machine it runs on, as a person at the computer would do
 * it: plug a box of a preset in, connect or disconnect a box's genlock reference and its input signal. The
 * platform's own requests (power-cycle, pull out) are in <IOKitLib/MachineControl.h>. Embedded, the machine is the
 * one in this process; remote (HL40_KERNEL_HOST_SOCKET set), the kernel host daemon's, which takes these requests
 * only from a program of its own user.
 *
 * Boxes are numbered in bus order from 0, as the machine lists them. Each call returns once the drivers have
 * matched what changed. False (or -1) when the machine is not reachable, the request is refused, or the box or
 * value is unknown. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Plugs in a new box of a preset ("standard", "codec", "rack", "light", "safe", "newer"); its number, or -1. */
int32_t HL40MachineAttachBox(const char* preset);

/* Connects a genlock reference of a video standard (the box's numbering, 0-38) to the box, or with -1
 * disconnects it. */
bool HL40MachineSetGenlockReference(int32_t box, int32_t standard);
/* Connects a signal of a video standard to one of the box's video inputs (0 analog, 1 SDI, 2 HDMI), or with -1
 * disconnects it. The signal carries the machine's input pictures: a movie when HL40_INPUT_MOVIE names one, else
 * a moving pattern. */
bool HL40MachineSetInputSignal(int32_t box, int32_t input, int32_t standard);

#ifdef __cplusplus
}
#endif
