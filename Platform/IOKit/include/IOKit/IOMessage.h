// Message types that services send to their clients and to interested parties.
#pragma once

#include <IOKit/IOReturn.h>

// Builds 32-bit message numbers by ORing a code into 0xE0000000; common messages leave the bits
// from 14 up to the prefix zero, so 0x010 gives 0xE0000010.
#define iokit_common_msg(message) ((UInt32)(0xE0000000 | (message)))
// `message` must stay below 0x4000, or it runs into `sub`: sub 1 with message 0x10 gives
// 0xE0004010.
#define iokit_family_msg(sub, message) ((UInt32)(0xE0000000 | ((sub) << 14) | (message)))
// Equals a family message with sub 0x3F, so numbers start at 0xE00FC000; a family using that sub
// would collide.
#define iokit_vendor_specific_msg(message) ((UInt32)(0xE0000000 | (0x3F << 14) | (message)))

constexpr UInt32 kIOMessageServiceIsTerminated = iokit_common_msg(0x010);
constexpr UInt32 kIOMessageServiceIsSuspended = iokit_common_msg(0x020);
constexpr UInt32 kIOMessageServiceIsResumed = iokit_common_msg(0x030);
constexpr UInt32 kIOMessageServiceIsRequestingClose = iokit_common_msg(0x100);
constexpr UInt32 kIOMessageServiceWasClosed = iokit_common_msg(0x110);
constexpr UInt32 kIOMessageServiceBusyStateChange = iokit_common_msg(0x120);
constexpr UInt32 kIOMessageCanDevicePowerOff = iokit_common_msg(0x200);
constexpr UInt32 kIOMessageDeviceWillPowerOff = iokit_common_msg(0x210);
constexpr UInt32 kIOMessageDeviceHasPoweredOn = iokit_common_msg(0x230);
constexpr UInt32 kIOMessageSystemWillPowerOff = iokit_common_msg(0x250);
constexpr UInt32 kIOMessageSystemWillRestart = iokit_common_msg(0x310);
