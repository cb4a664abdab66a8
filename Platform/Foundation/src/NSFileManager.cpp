// Files and folders through POSIX calls; links are never followed when copying or removing.
#include <Foundation/NSFileManager.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSString.h>
#include <Foundation/NSValue.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

// Wraps POSIX file calls and reports a failure as false or nullptr plus an optional NSError with
// the errno value and the path. The public methods check for null paths and existing destinations,
// then hand the work to recursive helpers on plain strings. Those helpers look at each item with
// lstat, so a link is handled as a link, and stop at the first failure. Moving uses rename and
// falls back to copying and then removing when the two paths lie on different file systems.
NSString* const NSFileType = NSSTR("NSFileType");
NSString* const NSFileTypeDirectory = NSSTR("NSFileTypeDirectory");
NSString* const NSFileTypeRegular = NSSTR("NSFileTypeRegular");
NSString* const NSFileTypeSymbolicLink = NSSTR("NSFileTypeSymbolicLink");
NSString* const NSFileTypeUnknown = NSSTR("NSFileTypeUnknown");
NSString* const NSFileSize = NSSTR("NSFileSize");
NSString* const NSFileModificationDate = NSSTR("NSFileModificationDate");
NSString* const NSFilePosixPermissions = NSSTR("NSFilePosixPermissions");
NSString* const NSFileOwnerAccountID = NSSTR("NSFileOwnerAccountID");

namespace {

// Sets *error (when asked) from errno for the path, and returns false.
bool failed(NSError** error, const std::string& path, int code = errno)
{
    if (error) {
        auto* details = NSDictionary::dictionaryWithObjectsAndKeys({{NSFilePathErrorKey, NSString::string(path)}});
        *error = NSError::errorWithDomain(NSPOSIXErrorDomain, code, details);
    }
    return false;
}

// Sets code to 0 or to the errno of opendir, which is how callers tell an empty folder from an
// unreadable one. The listing is read whole and closed before returning, so recursive callers hold
// no open folder per level and can delete entries freely.
std::vector<std::string> namesIn(const std::string& folder, int& code)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        code = errno;
        return names;
    }
    code = 0;
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    // The order readdir gives is arbitrary; sorting makes listings and recursive work repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode, NSError** error)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failed(error, from);
    // O_EXCL makes the open fail if the destination exists, so a file already there is neither
    // overwritten nor removed by the cleanup below.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        int code = errno;
        ::close(in);
        return failed(error, to, code);
    }
    char buffer[65536];
    ssize_t got = 0;
    bool ok = true;
    while (ok && (got = ::read(in, buffer, sizeof(buffer))) != 0) {
        if (got < 0) {
            // A read broken off by a signal is tried again; another error ends the loop with ok
            // false.
            ok = errno == EINTR;
            continue;
        }
        // A write may take only part of the buffer. With 65536 bytes read and 40000 written, the
        // next round writes the remaining 25536.
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t wrote = ::write(out, buffer + done, size_t(got - done));
            ok = wrote > 0 || (wrote < 0 && errno == EINTR);
            done += wrote > 0 ? wrote : 0;
        }
    }
    int code = errno;
    // Closing comes first in the expression so that it happens even after a failure, and its own
    // failure counts too, since some write errors show up only then.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) {
        ::unlink(to.c_str());
        return failed(error, to, code ? code : EIO);
    }
    return true;
}

bool copyItem(const std::string& from, const std::string& to, NSError** error)
{
    struct stat status{};
    if (::lstat(from.c_str(), &status) != 0)
        return failed(error, from);
    // The link is made anew with the same target text, so a relative target is read from the new
    // place. readlink adds no terminator, which is why the string is built from the returned
    // length.
    if (S_ISLNK(status.st_mode)) {
        std::vector<char> target(PATH_MAX + 1, '\0');
        ssize_t length = ::readlink(from.c_str(), target.data(), PATH_MAX);
        if (length < 0)
            return failed(error, from);
        return ::symlink(std::string(target.data(), size_t(length)).c_str(), to.c_str()) == 0 || failed(error, to);
    }
    if (!S_ISDIR(status.st_mode))
        return copyFile(from, to, status.st_mode, error);
    // The folder must exist before its entries can be copied into it.
    if (::mkdir(to.c_str(), status.st_mode & 07777) != 0)
        return failed(error, to);
    int code = 0;
    for (const std::string& name : namesIn(from, code)) {
        if (!copyItem(from + "/" + name, to + "/" + name, error))
            return false;
    }
    // When the listing failed, the loop had no names to go through, and its error is reported
    // here.
    return code == 0 || failed(error, from, code);
}

// Empties a folder before rmdir, which refuses one with entries. A link to a folder is unlinked
// and its target left alone. After a failure, what was already removed stays removed.
bool removeItem(const std::string& path, NSError** error)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0)
        return failed(error, path);
    if (S_ISDIR(status.st_mode)) {
        int code = 0;
        for (const std::string& name : namesIn(path, code)) {
            if (!removeItem(path + "/" + name, error))
                return false;
        }
        if (code != 0)
            return failed(error, path, code);
        return ::rmdir(path.c_str()) == 0 || failed(error, path);
    }
    return ::unlink(path.c_str()) == 0 || failed(error, path);
}

// A dangling link counts as existing here, since its name is taken.
bool exists(const std::string& path)
{
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

NSFileManager* NSFileManager::defaultManager()
{
    static NSFileManager* manager = new NSFileManager;
    return manager;
}

bool NSFileManager::fileExistsAtPath(NSString* path) const
{
    return fileExistsAtPath(path, nullptr);
}

// Follows links, unlike exists: a dangling link gives false, and a link to a folder counts as a
// folder. isDirectory is written only when the result is true.
bool NSFileManager::fileExistsAtPath(NSString* path, bool* isDirectory) const
{
    struct stat status{};
    if (!path || ::stat(path->UTF8String(), &status) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(status.st_mode);
    return true;
}

// access tests the real user and group of the process, not the effective ones.
bool NSFileManager::isReadableFileAtPath(NSString* path) const
{
    return path && ::access(path->UTF8String(), R_OK) == 0;
}

bool NSFileManager::isWritableFileAtPath(NSString* path) const
{
    return path && ::access(path->UTF8String(), W_OK) == 0;
}

bool NSFileManager::copyItemAtPath(NSString* source, NSString* destination, NSError** error)
{
    if (!source || !destination)
        return failed(error, "", EINVAL);
    // Refused before any copying, so the cleanup after a failure can't delete an item this check
    // found in place.
    if (exists(destination->utf8()))
        return failed(error, destination->utf8(), EEXIST);
    if (copyItem(source->utf8(), destination->utf8(), error))
        return true;
    // Nothing half-done is left behind.
    if (exists(destination->utf8()))
        removeItem(destination->utf8(), nullptr);
    return false;
}

bool NSFileManager::moveItemAtPath(NSString* source, NSString* destination, NSError** error)
{
    if (!source || !destination)
        return failed(error, "", EINVAL);
    // Needed because rename would silently replace an existing file.
    if (exists(destination->utf8()))
        return failed(error, destination->utf8(), EEXIST);
    if (::rename(source->UTF8String(), destination->UTF8String()) == 0)
        return true;
    // EXDEV means that the paths are on different file systems. Only then is the item copied, and
    // the source is removed only once the whole copy has succeeded.
    if (errno != EXDEV)
        return failed(error, source->utf8());
    return copyItemAtPath(source, destination, error) && removeItemAtPath(source, error);
}

bool NSFileManager::removeItemAtPath(NSString* path, NSError** error)
{
    return path ? removeItem(path->utf8(), error) : failed(error, "", EINVAL);
}

bool NSFileManager::createDirectoryAtPath(NSString* path, bool withIntermediateDirectories, NSDictionary* attributes,
                                          NSError** error)
{
    if (!path || path->utf8().empty())
        return failed(error, "", EINVAL);
    auto* permissions = attributes ? dynamic_cast<NSNumber*>(attributes->objectForKey(NSFilePosixPermissions)) : nullptr;
    // The mask keeps the permission bits together with set-user, set-group and sticky; without the
    // attribute the mode is 0755.
    mode_t mode = permissions ? mode_t(permissions->intValue()) & 07777 : 0755;
    std::string target = path->stringByStandardizingPath()->utf8();
    // Without intermediates, a missing parent or an existing target is an error; with them, a
    // target that is already a folder is a success.
    if (!withIntermediateDirectories)
        return ::mkdir(target.c_str(), mode) == 0 || failed(error, target);
    // Walks the path one prefix at a time: /a/b/c gives /a, /a/b and, once no slash is left, the
    // whole path. The search starts at 1 so that a leading slash does not yield an empty name.
    for (size_t slash = target.find('/', 1);; slash = target.find('/', slash + 1)) {
        std::string folder = target.substr(0, slash);
        bool isFolder = false;
        if (!fileExistsAtPath(NSString::string(folder), &isFolder)) {
            // EEXIST is accepted because another process may have made the folder since the check.
            if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
                return failed(error, folder);
        } else if (!isFolder) {
            return failed(error, folder, ENOTDIR);
        }
        if (slash == std::string::npos)
            return true;
    }
}

bool NSFileManager::createFileAtPath(NSString* path, NSData* contents, NSDictionary* attributes)
{
    // Null contents make an empty file.
    NSData* bytes = contents ? contents : NSData::data();
    if (!bytes->writeToFile(path, true))
        return false;
    auto* permissions = attributes ? dynamic_cast<NSNumber*>(attributes->objectForKey(NSFilePosixPermissions)) : nullptr;
    // Applied after the write, so the file must exist by then; a failed chmod makes the result
    // false although the contents are written.
    return !permissions || ::chmod(path->UTF8String(), mode_t(permissions->intValue()) & 07777) == 0;
}

NSData* NSFileManager::contentsAtPath(NSString* path) const
{
    return NSData::dataWithContentsOfFile(path);
}

// Describes a link itself, not its target.
NSDictionary* NSFileManager::attributesOfItemAtPath(NSString* path, NSError** error) const
{
    struct stat status{};
    if (!path || ::lstat(path->UTF8String(), &status) != 0) {
        failed(error, path ? path->utf8() : "", path ? errno : EINVAL);
        return nullptr;
    }
    NSString* type = S_ISDIR(status.st_mode)   ? NSFileTypeDirectory
                     : S_ISREG(status.st_mode) ? NSFileTypeRegular
                     : S_ISLNK(status.st_mode) ? NSFileTypeSymbolicLink
                                               : NSFileTypeUnknown;
    // Joins whole seconds and nanoseconds: 10 s and 500000000 ns give 10.5.
    double modified = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) * 1e-9;
    return NSDictionary::dictionaryWithObjectsAndKeys({
        {NSFileType, type},
        {NSFileSize, NSNumber::numberWithLongLong(status.st_size)},
        {NSFileModificationDate, NSDate::dateWithTimeIntervalSince1970(modified)},
        {NSFilePosixPermissions, NSNumber::numberWithInt(int(status.st_mode & 07777))},
        {NSFileOwnerAccountID, NSNumber::numberWithUnsignedInt(status.st_uid)},
    });
}

NSArray* NSFileManager::contentsOfDirectoryAtPath(NSString* path, NSError** error) const
{
    // Stays EINVAL for a null path; otherwise namesIn replaces it. An empty folder gives an empty
    // array, and nullptr is kept for errors.
    int code = EINVAL;
    std::vector<std::string> names = path ? namesIn(path->utf8(), code) : std::vector<std::string>();
    if (code != 0) {
        failed(error, path ? path->utf8() : "", code);
        return nullptr;
    }
    auto* result = NSMutableArray::array();
    for (const std::string& name : names)
        result->addObject(NSString::string(name));
    return result;
}

NSString* NSFileManager::currentDirectoryPath() const
{
    // With a null buffer, getcwd allocates one of the needed size, which is freed below. If it
    // fails, "/" stands in.
    char* folder = ::getcwd(nullptr, 0);
    NSString* result = NSString::string(folder ? folder : "/");
    free(folder);
    return result;
}
