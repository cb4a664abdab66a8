// Image descriptions: the 86-byte record in native order, followed by its extensions as big-endian atoms.
#include "ByteOrder.h"

#include <QuickTime/ImageCompression.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

using namespace QuickTimeLayer;

namespace {

// Treats an image description handle as a fixed record followed by a run of atoms, each with a
// 4-byte size, a 4-byte type and its data. The get, count, add and remove calls all start with
// extensions, which lists atoms by offset from the start of the handle; those offsets survive a
// move of the data but not an edit of the run. HL40ImageDescriptionFromFileBytes builds such a
// handle from file bytes. Apart from this, a mutex-guarded map keeps pixel format information by
// format code.
constexpr long kRecordSize = sizeof(ImageDescription);

struct Extension {
    long offset;  // of the atom's header in the handle
    long size;    // of the whole atom
};

// The description's extensions of a type (0: every type), in order; false when the handle holds no description.
bool extensions(ImageDescriptionHandle desc, long type, std::vector<Extension>& found)
{
    if (!IsHandleValid(reinterpret_cast<Handle>(desc)))
        return false;
    long handleSize = GetHandleSize(reinterpret_cast<Handle>(desc));
    if (handleSize < kRecordSize)
        return false;
    // The walk ends at idSize or at the end of the handle, whichever comes first, but idSize
    // counts as at least the record. A handle of 120 bytes with idSize 110 is read up to 110; with
    // idSize 0 it is read up to 86.
    long end = std::min<long>(handleSize, std::max<long>((**desc).idSize, kRecordSize));
    auto* bytes = reinterpret_cast<const uint8_t*>(*desc);
    for (long position = kRecordSize; end - position >= 8;) {
        long size = readBig32(bytes + position);
        // A size below 8 could not cover its own header, and 0 would keep the walk in place
        // forever; one past the end would read outside the handle. The atoms found so far still
        // count.
        if (size < 8 || size > end - position)
            break;
        if (type == 0 || readBig32(bytes + position + 4) == static_cast<uint32_t>(type))
            found.push_back(Extension{position, size});
        position += size;
    }
    return true;
}

std::mutex& formatLock()
{
    static std::mutex lock;
    return lock;
}

std::map<OSType, ICMPixelFormatInfo>& formats()
{
    static std::map<OSType, ICMPixelFormatInfo> registered;
    return registered;
}

}  // namespace

extern "C" {

OSErr GetImageDescriptionExtension(ImageDescriptionHandle desc, Handle* extension, long idType, long index)
{
    if (!extension)
        return paramErr;
    *extension = nullptr;
    std::vector<Extension> found;
    if (!extensions(desc, idType, found))
        return paramErr;
    if (index < 1 || static_cast<size_t>(index) > found.size())
        return noSuchImageDescriptionExtension;
    const Extension& e = found[index - 1];
    // Skips the 8-byte header, so an 18-byte atom gives a 10-byte handle, which the caller must
    // dispose of.
    return PtrToHand(*reinterpret_cast<Handle>(desc) + e.offset + 8, extension, e.size - 8);
}

OSErr CountImageDescriptionExtensionType(ImageDescriptionHandle desc, long idType, long* count)
{
    std::vector<Extension> found;
    // A description without matching extensions is no error: the count is 0.
    if (!count || !extensions(desc, idType, found))
        return paramErr;
    *count = static_cast<long>(found.size());
    return noErr;
}

OSErr AddImageDescriptionExtension(ImageDescriptionHandle desc, Handle extension, long idType)
{
    std::vector<Extension> all;
    if (!extensions(desc, 0, all) || !IsHandleValid(extension))
        return paramErr;
    long dataSize = GetHandleSize(extension);
    // The new atom goes right after the last whole one, so leftover bytes that extensions did not
    // accept are overwritten or cut off. After the record and one 18-byte atom, end is 86 + 18 =
    // 104.
    long end = all.empty() ? kRecordSize : all.back().offset + all.back().size;
    // Written as a subtraction so that the test itself cannot overflow; the total has to fit the
    // 32-bit idSize.
    if (dataSize > INT32_MAX - 8 - end)
        return paramErr;
    auto handle = reinterpret_cast<Handle>(desc);
    SetHandleSize(handle, end + 8 + dataSize);
    if (OSErr error = MemError())
        return error;
    // Taken only after the resize, which may have moved the data.
    auto* atom = reinterpret_cast<uint8_t*>(*handle) + end;
    writeBig32(atom, static_cast<uint32_t>(8 + dataSize));
    writeBig32(atom + 4, static_cast<uint32_t>(idType));
    memcpy(atom + 8, *extension, static_cast<size_t>(dataSize));
    (**desc).idSize = static_cast<int32_t>(end + 8 + dataSize);
    return noErr;
}

OSErr RemoveImageDescriptionExtension(ImageDescriptionHandle desc, long idType, long index)
{
    std::vector<Extension> found;
    if (!extensions(desc, idType, found))
        return paramErr;
    if (index < 1 || static_cast<size_t>(index) > found.size())
        return noSuchImageDescriptionExtension;
    auto handle = reinterpret_cast<Handle>(desc);
    const Extension& e = found[index - 1];
    long size = GetHandleSize(handle);
    // Moves everything behind the atom down over it, then the handle is cut. Removing an 18-byte
    // atom at 86 from 122 bytes moves 122 - 86 - 18 = 18 bytes and leaves 104.
    memmove(*handle + e.offset, *handle + e.offset + e.size, static_cast<size_t>(size - e.offset - e.size));
    SetHandleSize(handle, size - e.size);
    (**desc).idSize = static_cast<int32_t>(std::max<long>((**desc).idSize - e.size, kRecordSize));
    return MemError();
}

OSErr HL40ImageDescriptionFromFileBytes(const void* bytes, long size, ImageDescriptionHandle* desc)
{
    if (!desc || !bytes || size < 0)
        return paramErr;
    *desc = nullptr;
    auto* in = static_cast<const uint8_t*>(bytes);
    // The length is tested first, so that the size word can be read. The declared size must cover
    // the record and fit in the input; input beyond it is ignored.
    if (size < kRecordSize || static_cast<long>(readBig32(in)) < kRecordSize || static_cast<long>(readBig32(in)) > size)
        return badImageDescription;
    long declared = readBig32(in);
    Handle handle = NewHandleClear(kRecordSize);
    if (!handle)
        return MemError();
    // This reference is good only until SetHandleSize below, which may move the data; idSize is
    // therefore written through *handle afterwards.
    ImageDescription& d = *reinterpret_cast<ImageDescription*>(*handle);
    d.idSize = kRecordSize;
    d.cType = readBig32(in + 4);
    d.dataRefIndex = static_cast<int16_t>(readBig16(in + 14));
    d.version = static_cast<int16_t>(readBig16(in + 16));
    d.revisionLevel = static_cast<int16_t>(readBig16(in + 18));
    d.vendor = static_cast<int32_t>(readBig32(in + 20));
    d.temporalQuality = readBig32(in + 24);
    d.spatialQuality = readBig32(in + 28);
    d.width = static_cast<int16_t>(readBig16(in + 32));
    d.height = static_cast<int16_t>(readBig16(in + 34));
    d.hRes = static_cast<Fixed>(readBig32(in + 36));
    d.vRes = static_cast<Fixed>(readBig32(in + 40));
    d.dataSize = static_cast<int32_t>(readBig32(in + 44));
    d.frameCount = static_cast<int16_t>(readBig16(in + 48));
    // The name is a length byte and at most 31 characters, bytes 50 to 81. A larger length is cut
    // to 31, so the copy stops short of the depth at 82.
    size_t nameLength = std::min<size_t>(in[50], 31);
    d.name[0] = static_cast<unsigned char>(nameLength);
    memcpy(d.name + 1, in + 51, nameLength);
    d.depth = static_cast<int16_t>(readBig16(in + 82));
    d.clutID = static_cast<int16_t>(readBig16(in + 84));
    // Extensions are kept up to the first one that does not fit (files often end the list with a zero word).
    long end = kRecordSize;
    // With 100 declared bytes, an atom of 10 at 86 moves end to 96; the 4 bytes left cannot hold a
    // header, so the description ends up 96 long.
    while (declared - end >= 8) {
        long atomSize = readBig32(in + end);
        if (atomSize < 8 || atomSize > declared - end)
            break;
        end += atomSize;
    }
    SetHandleSize(handle, end);
    if (OSErr error = MemError()) {
        DisposeHandle(handle);
        return error;
    }
    memcpy(*handle + kRecordSize, in + kRecordSize, static_cast<size_t>(end - kRecordSize));
    reinterpret_cast<ImageDescription*>(*handle)->idSize = static_cast<int32_t>(end);
    *desc = reinterpret_cast<ImageDescriptionHandle>(handle);
    return noErr;
}

OSErr ICMSetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfo* theInfo)
{
    // The caller's size must cover at least the fields before cmpCount; what it does not cover
    // stays zero in the stored copy.
    if (!theInfo || theInfo->size < offsetof(ICMPixelFormatInfo, cmpCount))
        return paramErr;
    std::lock_guard<std::mutex> guard(formatLock());
    ICMPixelFormatInfo info{};
    memcpy(&info, theInfo, std::min<size_t>(theInfo->size, sizeof info));
    // emplace does not replace an entry, so the first information registered for a format is the
    // one kept.
    formats().emplace(pixelFormat, info);
    return noErr;
}

OSErr ICMGetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfo* theInfo)
{
    if (!theInfo)
        return paramErr;
    std::lock_guard<std::mutex> guard(formatLock());
    auto it = formats().find(pixelFormat);
    if (it == formats().end())
        return paramErr;
    // On input, size is the room the caller has, with 0 standing for the whole record. The copy
    // overwrites that field, so it is set afterwards to the number of bytes copied.
    uint32_t size = std::min<uint32_t>(theInfo->size ? theInfo->size : sizeof *theInfo, sizeof *theInfo);
    memcpy(theInfo, &it->second, size);
    theInfo->size = size;
    return noErr;
}

}  // extern "C"
