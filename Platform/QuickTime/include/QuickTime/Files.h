// File Manager: file references, files created and deleted in a folder, and data forks read and written at absolute
// offsets (from several threads at once: each call names its own position).
#pragma once

#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>
#include <QuickTime/ToolboxTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

// An existing file or folder of this process's file system view.
typedef struct FSRef {
    UInt8 hidden[80];
} FSRef;
typedef unsigned long UniCharCount;
typedef int16_t FSIORefNum;
typedef unsigned long ByteCount;
typedef struct HFSUniStr255 {
    uint16_t length;
    UniChar unicode[255];
} HFSUniStr255;

enum {
    fnfErr = -43,
    dupFNErr = -48,
    eofErr = -39,
    ioErr = -36,
    rfNumErr = -51,
    dirNFErr = -120,
    bdNamErr = -37,
    tmfoErr = -42,
    dskFulErr = -34,
};
enum { fsCurPerm = 0, fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3 };
enum { fsAtMark = 0, fsFromStart = 1, fsFromLEOF = 2, fsFromMark = 3 };
// Added to a write's position mode: the bytes are not to be kept in the cache once written (for data written
// once and not read back soon, such as a recording).
enum { noCacheBit = 5, noCacheMask = 0x0020 };
enum { kFSCatInfoNone = 0 };

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize);
Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef);
// Creates the file `name` in the folder parentRef: dupFNErr when it exists. catalogInfo and newSpec are not used.
OSErr FSCreateFileUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, uint32_t whichInfo,
    const void* catalogInfo, FSRef* newRef, void* newSpec);
// The reference of the existing file or folder `name` in the folder parentRef: fnfErr when there is none.
OSErr FSMakeFSRefUnicode(
    const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, uint32_t textEncodingHint, FSRef* newRef);
OSErr FSDeleteObject(const FSRef* ref);
// The data fork is the fork of the empty name (HFSUniStr255 length 0, or nameLength 0).
OSErr FSOpenFork(
    const FSRef* ref, UniCharCount forkNameLength, const UniChar* forkName, SInt8 permissions, FSIORefNum* forkRefNum);
OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
    const void* buffer, ByteCount* actualCount);
OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
    void* buffer, ByteCount* actualCount);
OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64* forkSize);
OSErr FSCloseFork(FSIORefNum forkRefNum);
// Sets the fork's length (its end of file): a shorter fork gives back the space past the new end.
OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset);
// Sets aside disk space for requestCount bytes from the position without changing the fork's length, so that later
// writes there cannot find the disk full; dskFulErr when the disk or the process's file-size limit has no room.
typedef UInt16 FSAllocationFlags;
enum { kFSAllocDefaultFlags = 0 };
OSErr FSAllocateFork(FSIORefNum forkRefNum, FSAllocationFlags flags, UInt16 positionMode, SInt64 positionOffset,
    UInt64 requestCount, UInt64* actualCount);

// Test seam: a disk that holds at most `bytes` of any data fork opened from now on (writes and allocations past it
// fail with dskFulErr, as a full disk answers); a negative value takes the limit away.
void HL40SetFileSpaceLimit(SInt64 bytes);
// Test seam: a slow disk, each fork write taking at least this many microseconds of real time (0: as fast as it is).
void HL40SetFileWriteDelay(UInt32 microseconds);
// Test seam: the folder at `path` is read-only, as for a user who may not write there: files made, deleted or
// renamed in it answer permErr (null: no such folder).
void HL40SetReadOnlyFolder(const char* path);

#ifdef __cplusplus
}
#endif
