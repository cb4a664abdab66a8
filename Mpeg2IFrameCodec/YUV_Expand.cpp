// The resampler class's set-up and its workspaces.
#include "YUV_Expand.h"

#include "Inline_asm.h"

#include <cstdlib>
#include <new>

namespace com_velnor_kdt_SDK {

namespace {
template <class Workspace>
Workspace* AllocateAligned()
{
    void* raw = std::malloc(sizeof(Workspace) + 16);
    if (raw == nullptr)
        throw std::bad_alloc();
    // Workspace{} zeroes the fields, pRawAllocation included, so the raw pointer can be stored
    // only afterwards.
    auto* ws = new (AlignPointer(raw, 16)) Workspace{};
    ws->pRawAllocation = raw;
    return ws;
}
} // namespace

KvResult CYuvExpandYuyv::Initialize() { return KV_NOERROR; }

// When memory runs out, std::bad_alloc leaves this call instead of an error code and *ws keeps its
// old value.
KvResult CYuvExpandYuyv::AllocateWSpace(SYuvSdHdWSpace** ws)
{
    *ws = AllocateAligned<SYuvSdHdWSpace>();
    (*ws)->ulBitDepth = 8;
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::ReleaseWSpace(SYuvSdHdWSpace* ws)
{
    // The workspace lies inside the block being freed, and free needs the pointer malloc gave,
    // which can differ from ws.
    if (ws != nullptr)
        std::free(ws->pRawAllocation);
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::AllocateWSpace(SYuvExpandWSpace** ws)
{
    *ws = AllocateAligned<SYuvExpandWSpace>();
    (*ws)->ulSrcWidth = 1440;
    return KV_NOERROR;
}

KvResult CYuvExpandYuyv::ReleaseWSpace(SYuvExpandWSpace* ws)
{
    if (ws != nullptr)
        std::free(ws->pRawAllocation);
    return KV_NOERROR;
}

} // namespace com_velnor_kdt_SDK
