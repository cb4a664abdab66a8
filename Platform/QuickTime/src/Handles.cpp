// Memory Manager handles: a master pointer in a block that also keeps the size and state, and a registry of live
// handles so that a stale or foreign one is refused instead of followed.
#include <QuickTime/MacMemory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// Implements handles over the C heap. A Handle is the address of the master field at the start of
// a HandleBlock, so following it gives the data and casting it gives the size and state. allocate
// enters each new handle in a mutex-guarded set, and blockOf looks there before the block is
// touched. The outcome is kept per thread in t_memError, which MemError returns, so it has to be
// read before another call replaces it.
struct HandleBlock {
    char* master;  // first, so that the handle is the address of this field
    Size size;
    SignedByte state;
};

thread_local OSErr t_memError = noErr;

std::mutex& liveLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_set<Handle>& liveHandles()
{
    static std::unordered_set<Handle> handles;
    return handles;
}

// Turns a handle into its block, or returns null with the reason in t_memError. Success resets
// t_memError to noErr, so callers set it again only when a later step fails. The lock covers the
// lookup, not the use of the block afterwards.
HandleBlock* blockOf(Handle h)
{
    if (!h) {
        t_memError = nilHandleErr;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(liveLock());
    if (!liveHandles().count(h)) {
        t_memError = memWZErr;
        return nullptr;
    }
    t_memError = noErr;
    return reinterpret_cast<HandleBlock*>(h);
}

Handle allocate(Size byteCount, bool clear)
{
    if (byteCount < 0) {
        t_memError = paramErr;
        return nullptr;
    }
    auto* block = new (std::nothrow) HandleBlock{nullptr, byteCount, 0};
    // One byte at least, so that an empty handle still has a master pointer that is not null.
    char* data = block ? static_cast<char*>(clear ? calloc(1, byteCount ? byteCount : 1) : malloc(byteCount ? byteCount : 1))
                       : nullptr;
    if (!data) {
        // Serves both failures: deleting a null block does nothing.
        delete block;
        t_memError = memFullErr;
        return nullptr;
    }
    block->master = data;
    Handle h = &block->master;
    std::lock_guard<std::mutex> guard(liveLock());
    liveHandles().insert(h);
    t_memError = noErr;
    return h;
}

}  // namespace

extern "C" {

Handle NewHandle(Size byteCount) { return allocate(byteCount, false); }
Handle NewHandleClear(Size byteCount) { return allocate(byteCount, true); }

void DisposeHandle(Handle h)
{
    if (!blockOf(h))
        return;
    {
        std::lock_guard<std::mutex> guard(liveLock());
        // The handle leaves the set before its memory is freed. In the other order, another thread
        // could be given the same address and have its new entry erased here.
        liveHandles().erase(h);
    }
    auto* block = reinterpret_cast<HandleBlock*>(h);
    free(block->master);
    delete block;
}

Size GetHandleSize(Handle h)
{
    HandleBlock* block = blockOf(h);
    return block ? block->size : 0;
}

void SetHandleSize(Handle h, Size newSize)
{
    HandleBlock* block = blockOf(h);
    if (!block)
        return;
    if (newSize < 0) {
        t_memError = paramErr;
        return;
    }
    // Only growth is refused for a locked block; shrinking goes on to realloc.
    if (newSize > block->size && (block->state & (1 << kHandleLockedBit))) {
        t_memError = memFullErr;  // a locked block cannot move
        return;
    }
    auto* data = static_cast<char*>(realloc(block->master, newSize ? newSize : 1));
    // A failed realloc leaves the old data in place, so master and size stay as they were.
    if (!data) {
        t_memError = memFullErr;
        return;
    }
    // The added bytes are zeroed even when the handle came from NewHandle, which does not clear
    // its own.
    if (newSize > block->size)
        memset(data + block->size, 0, newSize - block->size);
    block->master = data;
    block->size = newSize;
}

void HLock(Handle h)
{
    if (HandleBlock* block = blockOf(h))
        block->state |= 1 << kHandleLockedBit;
}

void HUnlock(Handle h)
{
    if (HandleBlock* block = blockOf(h))
        block->state &= ~(1 << kHandleLockedBit);
}

SignedByte HGetState(Handle h)
{
    HandleBlock* block = blockOf(h);
    return block ? block->state : 0;
}

void HSetState(Handle h, SignedByte flags)
{
    if (HandleBlock* block = blockOf(h))
        block->state = flags;
}

OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size)
{
    // A null source is accepted with size 0 and gives an empty handle.
    if (!dstHndl || size < 0 || (size > 0 && !srcPtr))
        return t_memError = paramErr;
    *dstHndl = NewHandle(size);
    if (!*dstHndl)
        return t_memError;
    if (size > 0)
        memcpy(**dstHndl, srcPtr, size);
    return noErr;
}

OSErr HandToHand(Handle* theHandle)
{
    if (!theHandle)
        return t_memError = paramErr;
    // Saved first, because PtrToHand overwrites *theHandle with null and then with the copy. The
    // source handle stays alive, and on an allocation failure *theHandle is left null.
    Handle source = *theHandle;
    if (!blockOf(source))
        return t_memError;
    return PtrToHand(*source, theHandle, GetHandleSize(source));
}

OSErr PtrAndHand(const void* ptr1, Handle hand2, long size)
{
    if (size < 0 || (size > 0 && !ptr1))
        return t_memError = paramErr;
    Size old = GetHandleSize(hand2);
    // GetHandleSize returns 0 both for an empty handle and for a refused one; t_memError tells
    // them apart.
    if (t_memError != noErr)
        return t_memError;
    SetHandleSize(hand2, old + size);
    // *hand2 is read again because the resize may have moved the data. With 4 old bytes and 3 new
    // ones the block becomes 7 long and the copy starts at offset 4. For the same reason ptr1 must
    // not point into hand2's own data.
    if (t_memError == noErr && size > 0)
        memcpy(*hand2 + old, ptr1, size);
    return t_memError;
}

OSErr MemError(void) { return t_memError; }

Boolean IsHandleValid(Handle h)
{
    if (!h)
        return false;
    std::lock_guard<std::mutex> guard(liveLock());
    return liveHandles().count(h) != 0;
}

Ptr NewPtr(Size byteCount)
{
    // A negative count skips malloc and is reported as memFullErr, where allocate reports
    // paramErr.
    Ptr p = byteCount >= 0 ? static_cast<Ptr>(malloc(byteCount ? byteCount : 1)) : nullptr;
    t_memError = p ? noErr : memFullErr;
    return p;
}

Ptr NewPtrClear(Size byteCount)
{
    Ptr p = byteCount >= 0 ? static_cast<Ptr>(calloc(1, byteCount ? byteCount : 1)) : nullptr;
    t_memError = p ? noErr : memFullErr;
    return p;
}

void DisposePtr(Ptr p) { free(p); }

void BlockMove(const void* srcPtr, void* destPtr, Size byteCount)
{
    // memmove lets the two ranges overlap; a count of zero or less does nothing.
    if (byteCount > 0)
        memmove(destPtr, srcPtr, byteCount);
}

void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount) { BlockMove(srcPtr, destPtr, byteCount); }

}  // extern "C"
