/* What a program may ask of the machine it runs on, as a person at the computer would do it: power-cycle the
 * devices on its bus, pull one out. Embedded, the machine is the one in this process; remote (HL40_KERNEL_HOST_SOCKET
 * set), the kernel host daemon's, which takes these requests only from a program of its own user. The kernel host
 * adds requests of its own for the boxes it emulates (<KernelHost/BoxControl.h>).
 *
 * Boxes are numbered in bus order from 0, as the machine lists them; removing a box renumbers those after it.
 * Each call returns once the drivers have matched (or let go of) what changed. False when the machine is not
 * reachable, the request is refused, or the box is unknown. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every box goes away and comes back running what its flash holds, as after a restart of the boxes: their
 * drivers detach and match again. */
bool HL40MachinePowerCycleBoxes(void);
/* The same for one box. */
bool HL40MachinePowerCycleBox(int32_t box);

/* Pulls a box out: its drivers see it gone, then it leaves the bus. */
bool HL40MachineRemoveBox(int32_t box);

/* Why the calling thread's last request to the machine failed, as the machine answered it (these above, and the
 * kernel host's own in <KernelHost/BoxControl.h>): kIOReturnSuccess; kIOReturnBadArgument, no such box, preset,
 * input or standard; kIOReturnNotPrivileged, the daemon serves another user; kIOReturnNotReady, no machine; else the
 * transport's failure (no daemon answers, or it went away). */
int32_t HL40MachineLastResult(void);

#ifdef __cplusplus
}
#endif
