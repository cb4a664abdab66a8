// Memory Manager handles: relocatable blocks with a state byte, their sizes, and the last call's error.
#pragma once

#include <QuickTime/ToolboxTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bits of the state byte that HGetState answers and HSetState takes.
enum { kHandleIsResourceBit = 5, kHandlePurgeableBit = 6, kHandleLockedBit = 7 };

Handle NewHandle(Size byteCount);
Handle NewHandleClear(Size byteCount);
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
void SetHandleSize(Handle h, Size newSize);
void HLock(Handle h);
void HUnlock(Handle h);
SignedByte HGetState(Handle h);
void HSetState(Handle h, SignedByte flags);
OSErr HandToHand(Handle* theHandle);
OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size);
OSErr PtrAndHand(const void* ptr1, Handle hand2, long size);
// The error of this thread's last Memory Manager call (noErr, memFullErr, nilHandleErr, memWZErr).
OSErr MemError(void);
// True while h is a live handle of this process; false for null, disposed and foreign pointers.
Boolean IsHandleValid(Handle h);

Ptr NewPtr(Size byteCount);
Ptr NewPtrClear(Size byteCount);
void DisposePtr(Ptr p);
void BlockMove(const void* srcPtr, void* destPtr, Size byteCount);
void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount);

#ifdef __cplusplus
}
#endif
