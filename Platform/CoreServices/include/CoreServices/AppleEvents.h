// The Apple Event Manager calls the programs make: the shut-down request to the system process. On this platform
// that request power-cycles the emulated boxes and restarts the user's agent; the computer stays up.
#pragma once

#include <MacTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef FourCharCode DescType;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef SInt16 AEReturnID;
typedef SInt32 AETransactionID;
typedef SInt32 AESendMode;
typedef SInt16 AESendPriority;

typedef struct OpaqueAEDataStorageType* AEDataStorage;
typedef struct AEDesc {
    DescType descriptorType;
    AEDataStorage dataHandle;
} AEDesc;
typedef AEDesc AEAddressDesc;
typedef AEDesc AppleEvent;

// Idle and filter procedures are never called: pass NULL.
typedef void* AEIdleUPP;
typedef void* AEFilterUPP;

typedef struct ProcessSerialNumber {
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
} ProcessSerialNumber;

enum { kNoProcess = 0, kSystemProcess = 1, kCurrentProcess = 2 };

// Four-character codes, written as numbers so that no compiler warns of multi-character constants.
enum {
    typeNull = 0x6E756C6C,                 // 'null'
    typeAppleEvent = 0x61657674,           // 'aevt'
    typeProcessSerialNumber = 0x70736E20,  // 'psn '
    kCoreEventClass = 0x61657674,          // 'aevt'
    kAEShutDown = 0x73687574,              // 'shut'
};

enum { kAutoGenerateReturnID = -1, kAnyTransactionID = 0 };
enum {
    kAENoReply = 0x00000001,
    kAEQueueReply = 0x00000002,
    kAEWaitReply = 0x00000003,
    kAENeverInteract = 0x00000010,
    kAECanInteract = 0x00000020,
    kAEAlwaysInteract = 0x00000030,
};
enum { kAENormalPriority = 0, kAEHighPriority = 1 };
enum { kAEDefaultTimeout = -1, kNoTimeOut = -2 };

enum {
    noErr = 0,
    paramErr = -50,
    procNotFound = -600,
    errAENotAEDesc = -1701,
    errAEWrongDataType = -1703,
    errAEEventNotHandled = -1708,
    errAEEventFailed = -10000,
};

// A descriptor holding a copy of the bytes.
OSErr AECreateDesc(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* result);
// An event of a class and identifier for a target (a process serial number descriptor).
OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc* target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent* result);
OSErr AEDisposeDesc(AEDesc* theAEDesc);

// Only kCoreEventClass/kAEShutDown to the system process ({0, kSystemProcess}) is handled: every box of the
// program's machine (or of the kernel host daemon it uses) is power-cycled, then the user's agent restarts, as a
// restart and a new log-in would; the call returns when both are done. Another target answers procNotFound,
// another event errAEEventNotHandled, and a power cycle or restart that fails errAEEventFailed. A reply, if asked
// for, is a null descriptor.
OSErr AESend(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode sendMode, AESendPriority sendPriority,
             SInt32 timeOutInTicks, AEIdleUPP idleProc, AEFilterUPP filterProc);

#ifdef __cplusplus
}
#endif
