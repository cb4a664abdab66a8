// CFURL for files: absolute POSIX paths, and whole-file reads and atomic writes of what they name.
#include "FileAccess.h"
#include "String.h"

#include <CoreFoundation/CFURL.h>
#include <CoreFoundation/CFURLAccess.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Implements URLs as plain absolute paths with a folder flag, and reads or replaces the files they
// name. Both creation functions end in makeUrl, which sets the form that the rest relies on: the
// path is not empty, starts with '/', holds no zero byte and has no trailing slash unless it is
// "/". File errors are turned from errno into CFURL codes by codeOf, and setCode lets callers pass
// no error pointer.
struct CFURLObject;

namespace CF {

namespace {

bool equalUrls(CFTypeRef a, CFTypeRef b);
CFHashCode hashUrl(CFTypeRef object);
std::string describeUrl(CFTypeRef object);

// The class record names functions that use CFURLObject, and the object's constructor names the
// record. The declarations above break that circle.
constexpr TypeClass kUrlClass{kUrlTypeId, deleteAs<CFURLObject>, equalUrls, hashUrl, describeUrl};

}  // namespace
}  // namespace CF

struct CFURLObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kUrlTypeId;
    CFURLObject(std::string filePath, bool isFolder) : Object(&CF::kUrlClass), path(std::move(filePath)), folder(isFolder) {}

    std::string path;  // absolute
    bool folder;
};

namespace CF {

namespace {

// The folder flag is ignored, so /tmp made as a folder equals /tmp made as a file. hashUrl uses
// the path alone as well, which keeps equal URLs at equal hashes.
bool equalUrls(CFTypeRef a, CFTypeRef b)
{
    return static_cast<const CFURLObject*>(a)->path == static_cast<const CFURLObject*>(b)->path;
}

CFHashCode hashUrl(CFTypeRef object)
{
    return std::hash<std::string>()(static_cast<const CFURLObject*>(object)->path);
}

std::string describeUrl(CFTypeRef object)
{
    auto* url = static_cast<const CFURLObject*>(object);
    return "file://" + url->path + (url->folder && url->path != "/" ? "/" : "");
}

CFURLRef makeUrl(std::string path, bool isFolder, const char* function)
{
    // A zero byte would end the name early in the system calls, which would then act on a
    // different file.
    if (path.empty() || path.find('\0') != std::string::npos) {
        report(function, "not a file path");
        return nullptr;
    }
    // A relative path is fixed to the working directory at creation, so a later change of
    // directory does not affect the URL. Parts such as ".." are kept as they are.
    if (path[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (!cwd) {
            report(function, "the working directory is unknown");
            return nullptr;
        }
        path = std::string(cwd) + "/" + path;
        free(cwd);
    }
    // /tmp// becomes /tmp, while the size test keeps "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return new CFURLObject(std::move(path), isFolder);
}

void setCode(SInt32* errorCode, SInt32 code)
{
    if (errorCode)
        *errorCode = code;
}

SInt32 codeOf(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return kCFURLResourceNotFoundError;
    if (error == EACCES || error == EPERM || error == EROFS)
        return kCFURLResourceAccessViolationError;
    return kCFURLUnknownError;
}

}  // namespace
}  // namespace CF

CFTypeID CFURLGetTypeID(void)
{
    return CF::kUrlTypeId;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory)
{
    auto* path = CF::asString(filePath, "CFURLCreateWithFileSystemPath");
    if (!path || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    return CF::makeUrl(std::string(path->view()), isDirectory, "CFURLCreateWithFileSystemPath");
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory)
{
    if (!buffer || bufLen <= 0)
        return nullptr;
    return CF::makeUrl(std::string(reinterpret_cast<const char*>(buffer), size_t(bufLen)), isDirectory,
                       "CFURLCreateFromFileSystemRepresentation");
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen)
{
    auto* object = CF::as<CFURLObject>(url, "CFURLGetFileSystemRepresentation");
    // The buffer must also hold the terminating zero: /tmp has 4 bytes and needs maxBufLen of at
    // least 5. Nothing is written when it does not fit.
    if (!object || !buffer || CFIndex(object->path.size()) >= maxBufLen)
        return false;
    std::memcpy(buffer, object->path.c_str(), object->path.size() + 1);
    return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle)
{
    auto* object = CF::as<CFURLObject>(url, "CFURLCopyFileSystemPath");
    if (!object || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(object->path.data()),
                                   CFIndex(object->path.size()), kCFStringEncodingUTF8, false);
}

Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef, CFURLRef url, CFDataRef* resourceData,
                                                 CFDictionaryRef* properties, CFArrayRef, SInt32* errorCode)
{
    // Both results are cleared before anything can fail, so the caller finds null after an error.
    // Properties are not supplied on success either.
    if (properties)
        *properties = nullptr;
    if (resourceData)
        *resourceData = nullptr;
    auto* object = CF::as<CFURLObject>(url, "CFURLCreateDataAndPropertiesFromResource");
    if (!object) {
        CF::setCode(errorCode, kCFURLUnknownError);
        return false;
    }
    std::string contents;
    if (CF::readWholeFile(object->path, contents) != CF::ReadResult::Read) {
        // Takes errno as the read left it, so no call that may change errno can be placed in
        // between.
        CF::setCode(errorCode, CF::codeOf(errno));
        return false;
    }
    if (resourceData)
        *resourceData = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(contents.data()), CFIndex(contents.size()));
    CF::setCode(errorCode, 0);
    return true;
}

Boolean CFURLWriteDataAndPropertiesToResource(CFURLRef url, CFDataRef dataToWrite, CFDictionaryRef, SInt32* errorCode)
{
    auto* object = CF::as<CFURLObject>(url, "CFURLWriteDataAndPropertiesToResource");
    // "/" has no file name to replace, so it is refused before the path is split.
    if (!object || !dataToWrite || object->path == "/") {
        CF::setCode(errorCode, kCFURLUnknownError);
        return false;
    }
    size_t slash = object->path.rfind('/');
    // /notes has its only slash at 0, where the substring would be empty, so the folder is given
    // as "/". /a/notes splits into /a and notes.
    std::string folder = slash == 0 ? "/" : object->path.substr(0, slash);
    std::string name = object->path.substr(slash + 1);
    struct stat existing{};
    // Replacing a file keeps the permission bits it had; the mask drops the file type from
    // st_mode. When stat fails, as for a new file, 0644 is used.
    mode_t mode = ::stat(object->path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0644;
    std::string contents(reinterpret_cast<const char*>(CFDataGetBytePtr(dataToWrite)),
                         size_t(CFDataGetLength(dataToWrite)));
    std::string error;
    if (!CF::replaceFileAtomically(folder, name, contents, mode, error)) {
        CF::setCode(errorCode, CF::codeOf(errno));
        return false;
    }
    CF::setCode(errorCode, 0);
    return true;
}
