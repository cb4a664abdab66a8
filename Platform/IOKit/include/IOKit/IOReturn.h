// Result codes of kernel operations.
#pragma once

#include <libkern/OSTypes.h>

// Gives kernel operations one shared result type and a fixed set of values for it: zero for
// success, and error codes built by one macro that puts a common prefix over a small number. A
// caller can compare a result with kIOReturnSuccess to detect failure, or with a single constant
// to tell the causes apart.
typedef kern_return_t IOReturn;

// ORs the prefix into the top three bits, so 0x2BC becomes 0xE00002BC. `code` must leave those
// bits clear, since a bit set there would vanish into the prefix and two codes could end up equal.
// Where kern_return_t is a signed 32-bit int the result is negative, so test for failure with !=
// kIOReturnSuccess, not > 0.
#define iokit_common_err(code) ((IOReturn)(0xE0000000 | (code)))

// Written without the macro, whose results have the prefix bits set and so can never be zero.
constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = iokit_common_err(0x2BC);
constexpr IOReturn kIOReturnNoMemory = iokit_common_err(0x2BD);
constexpr IOReturn kIOReturnNoResources = iokit_common_err(0x2BE);
constexpr IOReturn kIOReturnIPCError = iokit_common_err(0x2BF);
constexpr IOReturn kIOReturnNoDevice = iokit_common_err(0x2C0);
constexpr IOReturn kIOReturnNotPrivileged = iokit_common_err(0x2C1);
constexpr IOReturn kIOReturnBadArgument = iokit_common_err(0x2C2);
constexpr IOReturn kIOReturnLockedRead = iokit_common_err(0x2C3);
constexpr IOReturn kIOReturnLockedWrite = iokit_common_err(0x2C4);
constexpr IOReturn kIOReturnExclusiveAccess = iokit_common_err(0x2C5);
constexpr IOReturn kIOReturnBadMessageID = iokit_common_err(0x2C6);
constexpr IOReturn kIOReturnUnsupported = iokit_common_err(0x2C7);
constexpr IOReturn kIOReturnVMError = iokit_common_err(0x2C8);
constexpr IOReturn kIOReturnInternalError = iokit_common_err(0x2C9);
constexpr IOReturn kIOReturnIOError = iokit_common_err(0x2CA);
// The numbers are not contiguous: 0x2CB is skipped here, and 0x2D3, 0x2DC, 0x2EE and 0x2EF further
// down. Take a value from its constant, not from its position in the list.
constexpr IOReturn kIOReturnCannotLock = iokit_common_err(0x2CC);
constexpr IOReturn kIOReturnNotOpen = iokit_common_err(0x2CD);
constexpr IOReturn kIOReturnNotReadable = iokit_common_err(0x2CE);
constexpr IOReturn kIOReturnNotWritable = iokit_common_err(0x2CF);
constexpr IOReturn kIOReturnNotAligned = iokit_common_err(0x2D0);
constexpr IOReturn kIOReturnBadMedia = iokit_common_err(0x2D1);
constexpr IOReturn kIOReturnStillOpen = iokit_common_err(0x2D2);
constexpr IOReturn kIOReturnDMAError = iokit_common_err(0x2D4);
constexpr IOReturn kIOReturnBusy = iokit_common_err(0x2D5);
constexpr IOReturn kIOReturnTimeout = iokit_common_err(0x2D6);
constexpr IOReturn kIOReturnOffline = iokit_common_err(0x2D7);
constexpr IOReturn kIOReturnNotReady = iokit_common_err(0x2D8);
constexpr IOReturn kIOReturnNotAttached = iokit_common_err(0x2D9);
constexpr IOReturn kIOReturnNoChannels = iokit_common_err(0x2DA);
constexpr IOReturn kIOReturnNoSpace = iokit_common_err(0x2DB);
constexpr IOReturn kIOReturnPortExists = iokit_common_err(0x2DD);
constexpr IOReturn kIOReturnCannotWire = iokit_common_err(0x2DE);
constexpr IOReturn kIOReturnNoInterrupt = iokit_common_err(0x2DF);
constexpr IOReturn kIOReturnNoFrames = iokit_common_err(0x2E0);
constexpr IOReturn kIOReturnMessageTooLarge = iokit_common_err(0x2E1);
constexpr IOReturn kIOReturnNotPermitted = iokit_common_err(0x2E2);
constexpr IOReturn kIOReturnNoPower = iokit_common_err(0x2E3);
constexpr IOReturn kIOReturnNoMedia = iokit_common_err(0x2E4);
constexpr IOReturn kIOReturnUnformattedMedia = iokit_common_err(0x2E5);
constexpr IOReturn kIOReturnUnsupportedMode = iokit_common_err(0x2E6);
constexpr IOReturn kIOReturnUnderrun = iokit_common_err(0x2E7);
constexpr IOReturn kIOReturnOverrun = iokit_common_err(0x2E8);
constexpr IOReturn kIOReturnDeviceError = iokit_common_err(0x2E9);
constexpr IOReturn kIOReturnNoCompletion = iokit_common_err(0x2EA);
constexpr IOReturn kIOReturnAborted = iokit_common_err(0x2EB);
constexpr IOReturn kIOReturnNoBandwidth = iokit_common_err(0x2EC);
constexpr IOReturn kIOReturnNotResponding = iokit_common_err(0x2ED);
constexpr IOReturn kIOReturnNotFound = iokit_common_err(0x2F0);
// Stands outside the run above: its value is 0xE0000001, below the other error codes, so a range
// check starting at kIOReturnError misses it.
constexpr IOReturn kIOReturnInvalid = iokit_common_err(0x1);
