// File Manager: a file reference names a path kept by the process (its number sits in the reference), and a fork
// is an open file descriptor read and written with pread and pwrite, so threads writing at their own offsets never
// share a file position.
#include <QuickTime/Files.h>
#include <QuickTime/FileReplacement.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The table entry stands for the open descriptor: FSOpenFork opens it and FSCloseFork closes it.
// There is no destructor to do so, which lets the struct be copied freely but means an erased
// entry must have its descriptor closed by hand. The path is the key into usedEnds.
struct Fork {
    int descriptor;
    std::string path;
};

// The lock guards all the members and is not recursive, so code holding it must not call makeRef,
// pathOf, descriptorOf or another helper that takes it.
struct FileTable {
    std::mutex lock;
    std::vector<std::string> paths;  // a reference's number is its index + 1
    std::map<FSIORefNum, Fork> forks;  // open forks by reference number
    // How far each file written through a fork holds disk space: its length, or further where space was set aside
    // (which outlasts the fork, as on a disk).
    std::map<std::string, off_t> usedEnds;
    FSIORefNum nextFork = 1;
};

// A negative limit means that space is unlimited. Both settings are atomic because they may change
// while other threads are writing.
std::atomic<SInt64> g_spaceLimit{-1};
std::atomic<UInt32> g_writeDelay{0};
std::mutex g_readOnlyLock;
std::string g_readOnlyFolder;  // the test seam's folder that refuses changes; empty when none

FileTable& table()
{
    // Built on first use, which C++ makes safe between threads, so it does not depend on the order
    // in which static objects are set up.
    static FileTable files;
    return files;
}

// A path already in the table gets its old number back; a new one is appended. Paths are compared
// as text, so two spellings of one file get two numbers. Entries stay in place, so a reference
// goes on naming the same path even after the file is renamed, and the new name needs a reference
// of its own.
void makeRef(const std::string& path, FSRef* ref)
{
    FileTable& files = table();
    std::lock_guard<std::mutex> guard(files.lock);
    uint64_t number = 0;
    for (size_t i = 0; i < files.paths.size() && !number; ++i)
        if (files.paths[i] == path)
            number = i + 1;
    if (!number) {
        files.paths.push_back(path);
        number = files.paths.size();
    }
    // Clearing the whole reference first makes two references to one path equal byte for byte. As
    // numbers start at 1, a zeroed reference names nothing.
    memset(ref, 0, sizeof *ref);
    memcpy(ref->hidden, &number, sizeof number);
}

bool pathOf(const FSRef* ref, std::string& path)
{
    if (!ref)
        return false;
    // The number is copied out because the reference holds plain bytes. With 3 paths kept, 1 to 3
    // are valid, while 0 and 4 are refused and leave the caller's string untouched.
    uint64_t number;
    memcpy(&number, ref->hidden, sizeof number);
    FileTable& files = table();
    std::lock_guard<std::mutex> guard(files.lock);
    if (number == 0 || number > files.paths.size())
        return false;
    path = files.paths[number - 1];
    return true;
}

// Answers -1 for an unknown number, which callers turn into rfNumErr. The lock covers the lookup
// alone and the descriptor is used after it is released, so a fork has to stay open until the
// calls using it have returned.
int descriptorOf(FSIORefNum refNum)
{
    FileTable& files = table();
    std::lock_guard<std::mutex> guard(files.lock);
    auto it = files.forks.find(refNum);
    return it == files.forks.end() ? -1 : it->second.descriptor;
}

// The test seam's disk: claims space up to `end` for the fork, or answers false when the limit leaves no room.
bool claimSpace(FSIORefNum refNum, off_t end)
{
    SInt64 limit = g_spaceLimit.load();
    FileTable& files = table();
    std::lock_guard<std::mutex> guard(files.lock);
    auto it = files.forks.find(refNum);
    if (it == files.forks.end())
        return true;
    // The limit applies to each file by itself, not to a total. With a limit of 1000 and 400 held,
    // an end of 300 passes unchanged, 900 raises the mark to 900, and 1200 is refused with the
    // mark left alone. Space already held passes even if the limit has since been lowered.
    off_t& usedEnd = files.usedEnds[it->second.path];
    if (end <= usedEnd)
        return true;
    if (limit >= 0 && end > limit)
        return false;
    usedEnd = end;
    return true;
}

// A shorter file gives its space past the new end back.
void releaseSpace(FSIORefNum refNum, off_t end)
{
    FileTable& files = table();
    std::lock_guard<std::mutex> guard(files.lock);
    auto it = files.forks.find(refNum);
    if (it != files.forks.end())
        files.usedEnds[it->second.path] = end;
}

// A write of noCacheMask is started on its way to the disk at once, and the bytes written this far before it leave
// the page cache: a stream of such writes lands in pages just given back rather than in memory the system must
// find anew after reclaiming it in bulk (several times the copy's cost on a virtual machine). Pages not yet on the
// disk stay; nothing written is lost.
constexpr off_t kNoCacheBehind = 32 << 20;

void passOn(int descriptor, off_t position, off_t length)
{
    // This starts the writing out without waiting for it to finish.
    sync_file_range(descriptor, position, length, SYNC_FILE_RANGE_WRITE);
    const off_t behind = std::max<off_t>(0, position - kNoCacheBehind);
    // For 1 MB written at 40 MB, the range dropped runs from 8 MB to 9 MB, so successive writes
    // drop successive ranges. The test must be strict: at exactly 32 MB the length would be 0,
    // which posix_fadvise takes to mean everything up to the end of the file.
    if (position + length > kNoCacheBehind)
        posix_fadvise(descriptor, behind, position + length - kNoCacheBehind - behind, POSIX_FADV_DONTNEED);
}

// Callers must pass errno straight after the call that failed, before another call can change it.
// Codes without a case of their own, such as that for a folder that is not empty, become ioErr.
OSErr errorOf(int error)
{
    switch (error) {
    case ENOENT: return fnfErr;
    case EEXIST: return dupFNErr;
    case ENOTDIR: return dirNFErr;
    case ENAMETOOLONG: return bdNamErr;
    case EMFILE:
    case ENFILE: return tmfoErr;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return dskFulErr;
    case EROFS: return wPrErr;
    case EACCES:
    case EPERM: return permErr;
    default: return ioErr;
    }
}

std::string utf8(const UniChar* name, UniCharCount length)
{
    CFStringRef string = CFStringCreateWithCharacters(nullptr, name, static_cast<CFIndex>(length));
    if (!string)
        return {};
    // The maximum size leaves out the terminating zero, hence the extra byte. A failed conversion
    // gives an empty string, which childPath refuses as a bad name.
    std::vector<char> text(
        static_cast<size_t>(CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8)) + 1);
    bool converted = CFStringGetCString(string, text.data(), static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8);
    CFRelease(string);
    return converted ? std::string(text.data()) : std::string();
}

// The absolute position a call names: only from the start or from the end of the fork.
bool positionOf(int descriptor, UInt16 positionMode, SInt64 offset, off_t& position)
{
    struct stat status;
    // The low two bits choose the base and the mask drops flags such as noCacheMask. In a fork of
    // 100 bytes, fsFromLEOF with -30 gives 70, while -130 gives -30 and is refused. Positions
    // relative to a mark are refused too, since no mark is kept.
    switch (positionMode & 3) {
    case fsFromStart: position = offset; break;
    case fsFromLEOF:
        if (fstat(descriptor, &status) != 0)
            return false;
        position = status.st_size + offset;
        break;
    default: return false;
    }
    return position >= 0;
}

// The path of `name` in the folder: empty and an error when the name is no single path component.
std::string childPath(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, OSErr& error)
{
    std::string folder;
    // The error is set ahead of each group of checks, so an early return carries the right code:
    // paramErr for missing arguments, then bdNamErr for the name itself.
    error = paramErr;
    if (!pathOf(parentRef, folder) || !name || nameLength == 0)
        return {};
    std::string leaf = utf8(name, nameLength);
    error = bdNamErr;
    // A slash, "." or ".." would let the name reach something other than an entry of this folder.
    if (leaf.empty() || leaf.find('/') != std::string::npos || leaf == "." || leaf == "..")
        return {};
    error = noErr;
    return folder + "/" + leaf;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "movie.mov" gives ".", "/movie.mov" gives "/" and "/a/movie.mov" gives "/a".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The test seam's read-only folder: an entry made, removed or renamed in it answers as the system does to a user
// who may not write there (which root, as tests run, is not refused).
bool inReadOnlyFolder(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_readOnlyLock);
    // Direct entries alone match: with "/a" set, "/a/x" is refused but "/a/b/x" is not.
    return !g_readOnlyFolder.empty() && folderOf(path) == g_readOnlyFolder;
}

// The disk space set aside for a file goes with it to its new name.
void moveUsedEnd(const std::string& from, const std::string& to)
{
    FileTable& files = table();
    std::lock_guard<std::mutex> guard(files.lock);
    auto it = files.usedEnds.find(from);
    if (it == files.usedEnds.end())
        return;
    // The value is copied before the erase destroys it, and erasing before storing keeps the entry
    // when both names are the same.
    off_t end = it->second;
    files.usedEnds.erase(it);
    files.usedEnds[to] = end;
}

}  // namespace

extern "C" {

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory)
{
    struct stat status;
    if (!path || !ref)
        return paramErr;
    // The path must exist before it is given a number, so a failed call adds nothing to the table.
    if (stat(reinterpret_cast<const char*>(path), &status) != 0)
        return errorOf(errno);
    if (isDirectory)
        *isDirectory = S_ISDIR(status.st_mode);
    makeRef(reinterpret_cast<const char*>(path), ref);
    return noErr;
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize)
{
    std::string name;
    if (!path || !pathOf(ref, name))
        return paramErr;
    // The terminating zero counts: "/a/b" needs room for 5 bytes.
    if (name.size() + 1 > maxPathSize)
        return bdNamErr;
    memcpy(path, name.c_str(), name.size() + 1);
    return noErr;
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef)
{
    UInt8 path[4096];
    if (!url || !fsRef || !CFURLGetFileSystemRepresentation(url, true, path, sizeof path))
        return false;
    return FSPathMakeRef(path, fsRef, nullptr) == noErr;
}

OSErr FSCreateFileUnicode(
    const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, uint32_t, const void*, FSRef* newRef, void*)
{
    OSErr error;
    std::string path = childPath(parentRef, nameLength, name, error);
    if (error)
        return error;
    if (inReadOnlyFolder(path))
        return errorOf(EACCES);
    // O_EXCL makes an existing file an error, answered as dupFNErr, rather than opening it.
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return errorOf(errno);
    close(descriptor);
    if (newRef)
        makeRef(path, newRef);
    return noErr;
}

OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, uint32_t, FSRef* newRef)
{
    OSErr error;
    std::string path = childPath(parentRef, nameLength, name, error);
    if (error || !newRef)
        return error ? error : OSErr(paramErr);
    return static_cast<OSErr>(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), newRef, nullptr));
}

OSErr FSDeleteObject(const FSRef* ref)
{
    std::string path;
    if (!pathOf(ref, path))
        return paramErr;
    if (inReadOnlyFolder(path))
        return errorOf(EACCES);
    // On Linux, unlink answers EISDIR for a folder, which is then tried with rmdir; that removes
    // it only when empty.
    if (unlink(path.c_str()) == 0 || (errno == EISDIR && rmdir(path.c_str()) == 0)) {
        FileTable& files = table();
        std::lock_guard<std::mutex> guard(files.lock);
        // A later file of the same name must not inherit this one's claim on space.
        files.usedEnds.erase(path);
        return noErr;
    }
    return errorOf(errno);
}

OSErr FSRenameUnicode(const FSRef* ref, UniCharCount nameLength, const UniChar* name, uint32_t, FSRef* newRef)
{
    std::string path;
    if (!pathOf(ref, path))
        return paramErr;
    FSRef folder;
    // The folder is turned into a reference so that childPath can check the new name as it does
    // for a new file. Either step may set the error, so it is tested once after both.
    OSErr error = static_cast<OSErr>(FSPathMakeRef(reinterpret_cast<const UInt8*>(folderOf(path).c_str()), &folder, nullptr));
    std::string renamed = error ? std::string() : childPath(&folder, nameLength, name, error);
    if (error)
        return error;
    if (inReadOnlyFolder(path) || inReadOnlyFolder(renamed))
        return errorOf(EACCES);
    // A plain rename would silently replace a file already bearing the new name; RENAME_NOREPLACE
    // fails with EEXIST instead, answered as dupFNErr.
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, renamed.c_str(), RENAME_NOREPLACE) != 0)
        return errorOf(errno);
    moveUsedEnd(path, renamed);
    if (newRef)
        makeRef(renamed, newRef);
    return noErr;
}

OSStatus FSReplaceObject(const FSRef* originalObject, const FSRef* replacementObject, CFStringRef newName, CFStringRef,
    const FSRef*, uint32_t, FSRef* resultObject)
{
    std::string original, replacement;
    if (!pathOf(originalObject, original) || !pathOf(replacementObject, replacement))
        return paramErr;
    struct stat status;
    if (stat(original.c_str(), &status) != 0)
        return errorOf(errno);
    std::string target = original;
    if (newName) {
        char leaf[1024];
        if (!CFStringGetCString(newName, leaf, sizeof leaf, kCFStringEncodingUTF8) || !*leaf || strchr(leaf, '/'))
            return bdNamErr;
        target = folderOf(original) + "/" + leaf;
    }
    // The target lies in the original's folder, so checking it covers the original as well.
    if (inReadOnlyFolder(replacement) || inReadOnlyFolder(target))
        return errorOf(EACCES);
    // Unlike FSRenameUnicode, this replaces whatever bears the target name, in one step. With a
    // new name, the original is removed only after the rename succeeds: replacing "/a/x" by "/a/t"
    // under the name "y" moves "/a/t" to "/a/y", then removes "/a/x". A failed rename leaves the
    // original in place.
    if (rename(replacement.c_str(), target.c_str()) != 0)
        return errorOf(errno);
    if (target != original)
        unlink(original.c_str());
    moveUsedEnd(replacement, target);
    if (resultObject)
        makeRef(target, resultObject);
    return noErr;
}

OSErr FSOpenFork(
    const FSRef* ref, UniCharCount forkNameLength, const UniChar*, SInt8 permissions, FSIORefNum* forkRefNum)
{
    std::string path;
    if (!forkRefNum || !pathOf(ref, path))
        return paramErr;
    if (forkNameLength != 0)
        return fnfErr;  // only the data fork
    // The two permission bits decide; when neither is set, the fork opens for both reading and
    // writing.
    int flags = O_CLOEXEC
        | ((permissions & fsRdWrPerm) == fsRdPerm        ? O_RDONLY
                : (permissions & fsRdWrPerm) == fsWrPerm ? O_WRONLY
                                                         : O_RDWR);
    int descriptor = open(path.c_str(), flags);
    if (descriptor < 0)
        return errorOf(errno);
    FileTable& files = table();
    std::lock_guard<std::mutex> guard(files.lock);
    // Fewer than 32767 open forks means that one of the numbers 1 to 32767 is free, so the search
    // below ends. Numbers in use are skipped, and one that is no longer positive starts again from
    // 1.
    if (files.forks.size() >= 32767) {
        close(descriptor);
        return tmfoErr;
    }
    while (files.forks.count(files.nextFork) || files.nextFork <= 0)
        files.nextFork = static_cast<FSIORefNum>(files.nextFork <= 0 ? 1 : files.nextFork + 1);
    *forkRefNum = files.nextFork++;
    struct stat status;
    // The larger value is kept: the file may be longer than last recorded, or hold space set aside
    // beyond its length.
    off_t& usedEnd = files.usedEnds[path];
    if (fstat(descriptor, &status) == 0)
        usedEnd = std::max(usedEnd, status.st_size);
    files.forks[*forkRefNum] = Fork{descriptor, path};
    return noErr;
}

OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
    const void* buffer, ByteCount* actualCount)
{
    if (actualCount)
        *actualCount = 0;
    int descriptor = descriptorOf(forkRefNum);
    off_t position;
    if (descriptor < 0)
        return rfNumErr;
    if ((!buffer && requestCount) || !positionOf(descriptor, positionMode, positionOffset, position))
        return paramErr;
    // Space is claimed before a byte is written, so a write over the limit is refused whole.
    if (!claimSpace(forkRefNum, position + static_cast<off_t>(requestCount)))
        return dskFulErr;
    // No lock is held here, so writes on several threads wait side by side.
    if (UInt32 delay = g_writeDelay.load())
        usleep(delay);
    auto* bytes = static_cast<const char*>(buffer);
    ByteCount done = 0;
    while (done < requestCount) {
        // pwrite may take fewer bytes than asked, so the loop carries on from where it stopped.
        // The count is reported only once the whole request is written.
        ssize_t written = pwrite(descriptor, bytes + done, requestCount - done, position + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return errorOf(errno);
        done += static_cast<ByteCount>(written);
    }
    if (positionMode & noCacheMask)
        passOn(descriptor, position, static_cast<off_t>(done));
    if (actualCount)
        *actualCount = done;
    return noErr;
}

OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
    void* buffer, ByteCount* actualCount)
{
    if (actualCount)
        *actualCount = 0;
    int descriptor = descriptorOf(forkRefNum);
    off_t position;
    if (descriptor < 0)
        return rfNumErr;
    if ((!buffer && requestCount) || !positionOf(descriptor, positionMode, positionOffset, position))
        return paramErr;
    auto* bytes = static_cast<char*>(buffer);
    ByteCount done = 0;
    while (done < requestCount) {
        ssize_t got = pread(descriptor, bytes + done, requestCount - done, position + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errorOf(errno);
        // The end of the file is not a failure of the read: asking for 50 bytes at 80 in a fork of
        // 100 delivers 20, sets the count to 20 and answers eofErr.
        if (got == 0)
            break;
        done += static_cast<ByteCount>(got);
    }
    if (actualCount)
        *actualCount = done;
    return done < requestCount ? OSErr(eofErr) : OSErr(noErr);
}

OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64* forkSize)
{
    struct stat status;
    int descriptor = descriptorOf(forkRefNum);
    if (descriptor < 0)
        return rfNumErr;
    if (!forkSize)
        return paramErr;
    // Space set aside by FSAllocateFork past the end is not part of this size.
    if (fstat(descriptor, &status) != 0)
        return errorOf(errno);
    *forkSize = status.st_size;
    return noErr;
}

OSErr FSCloseFork(FSIORefNum forkRefNum)
{
    FileTable& files = table();
    std::unique_lock<std::mutex> guard(files.lock);
    auto it = files.forks.find(forkRefNum);
    if (it == files.forks.end())
        return rfNumErr;
    int descriptor = it->second.descriptor;
    // The entry goes before the descriptor is closed, so no later lookup can find a descriptor
    // number that the system may already have given to another file. The close itself runs outside
    // the lock, where a slow one does not hold up other calls.
    files.forks.erase(it);
    guard.unlock();
    return close(descriptor) == 0 ? OSErr(noErr) : OSErr(ioErr);
}

OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset)
{
    int descriptor = descriptorOf(forkRefNum);
    off_t size;
    if (descriptor < 0)
        return rfNumErr;
    if (!positionOf(descriptor, positionMode, positionOffset, size))
        return paramErr;
    // Growth has to be claimed before the file changes. When shrinking from 900 to 300 the claim
    // changes nothing, and releaseSpace lowers the mark to 300 once the truncation has succeeded.
    if (!claimSpace(forkRefNum, size))
        return dskFulErr;
    if (ftruncate(descriptor, size) != 0)
        return errorOf(errno);
    releaseSpace(forkRefNum, size);
    return noErr;
}

OSErr FSAllocateFork(FSIORefNum forkRefNum, FSAllocationFlags, UInt16 positionMode, SInt64 positionOffset,
    UInt64 requestCount, UInt64* actualCount)
{
    if (actualCount)
        *actualCount = 0;
    int descriptor = descriptorOf(forkRefNum);
    off_t position;
    if (descriptor < 0)
        return rfNumErr;
    // positionOf guarantees a position of at least 0, so the subtraction cannot overflow, and the
    // test keeps the sum below within off_t.
    if (!positionOf(descriptor, positionMode, positionOffset, position)
        || requestCount > static_cast<UInt64>(INT64_MAX - position))
        return paramErr;
    off_t end = position + static_cast<off_t>(requestCount);
    // Space set aside past the end of file escapes the file-size limit; the writes into it later would not.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && static_cast<rlim_t>(end) > limit.rlim_cur)
        return dskFulErr;
    if (!claimSpace(forkRefNum, end))
        return dskFulErr;
    // fallocate rejects a length of 0, so an empty request skips it and succeeds.
    // FALLOC_FL_KEEP_SIZE reserves the space without changing the fork's length.
    if (requestCount && fallocate(descriptor, FALLOC_FL_KEEP_SIZE, position, static_cast<off_t>(requestCount)) != 0)
        return errorOf(errno);
    if (actualCount)
        *actualCount = requestCount;
    return noErr;
}

void HL40SetFileSpaceLimit(SInt64 bytes)
{
    g_spaceLimit = bytes < 0 ? -1 : bytes;
}

void HL40SetFileWriteDelay(UInt32 microseconds)
{
    g_writeDelay = microseconds;
}

void HL40SetReadOnlyFolder(const char* path)
{
    std::string folder = path ? path : "";
    // folderOf gives folders without a trailing slash, so "/a/" must become "/a" to match; "/"
    // alone is kept. A null or empty path turns the refusal off.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::lock_guard<std::mutex> guard(g_readOnlyLock);
    g_readOnlyFolder = folder;
}

}  // extern "C"
