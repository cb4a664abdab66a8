// Data references to files: the handle holds the file's absolute path.
#include "DataReferences.h"

#include <cstring>
#include <vector>

using namespace QuickTimeLayer;

namespace {

// The handle gets exactly path.size() bytes and no terminating NUL, so "/a.mov" makes a 6-byte
// handle and readers must take the length from GetHandleSize. A relative or empty path is refused
// before the output is touched.
OSErr newReference(const std::string& path, Handle* outDataRef, OSType* outDataRefType)
{
    if (!outDataRef || path.empty() || path.front() != '/')
        return paramErr;
    *outDataRef = nullptr;
    if (OSErr error = PtrToHand(path.data(), outDataRef, static_cast<long>(path.size())))
        return error;
    if (outDataRefType)
        *outDataRefType = AliasDataHandlerSubType;
    return noErr;
}

}  // namespace

std::string QuickTimeLayer::dataReferencePath(Handle dataRef, OSType dataRefType)
{
    if (dataRefType != AliasDataHandlerSubType || !IsHandleValid(dataRef))
        return {};
    std::string path(*dataRef, static_cast<size_t>(GetHandleSize(dataRef)));
    // A path with a NUL inside is refused, because code that takes it as a C string would see only
    // the part before the NUL and name another file.
    return path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ? std::string() : path;
}

extern "C" {

OSErr QTNewDataReferenceFromFSRef(const FSRef* fileRef, UInt32, Handle* outDataRef, OSType* outDataRefType)
{
    UInt8 path[4096];
    if (OSStatus error = FSRefMakePath(fileRef, path, sizeof path))
        return static_cast<OSErr>(error);
    return newReference(reinterpret_cast<const char*>(path), outDataRef, outDataRefType);
}

OSErr QTNewDataReferenceFromFullPathCFString(
    CFStringRef filePath, QTPathStyle, UInt32, Handle* outDataRef, OSType* outDataRefType)
{
    if (!filePath || CFGetTypeID(filePath) != CFStringGetTypeID())
        return paramErr;
    // The maximum size is a worst case for UTF-8 and leaves out the terminator, hence the extra
    // byte. newReference then measures the real length from the NUL that CFStringGetCString
    // writes.
    std::vector<char> text(
        static_cast<size_t>(CFStringGetMaximumSizeForEncoding(CFStringGetLength(filePath), kCFStringEncodingUTF8)) + 1);
    if (!CFStringGetCString(filePath, text.data(), static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8))
        return paramErr;
    return newReference(text.data(), outDataRef, outDataRefType);
}

}  // extern "C"
