// Bytes and their files.
#include <Foundation/NSData.h>

#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/CFURLAccess.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Holds a block of bytes in a vector and moves it to and from files, CFData and text. Bytes passed
// in by pointer are copied, so the caller's buffer can go at once, and a null pointer gives empty
// data whatever the length. Reading and direct writing loop over the POSIX calls, because each may
// handle only part of the data or be interrupted. Failed writes are passed up as an errno value,
// from which writeToFile builds the NSError.
NSData::NSData(const void* bytes, NSUInteger length)
    : m_bytes(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + (bytes ? length : 0))
{
}

NSData* NSData::data()
{
    return NSAutoreleased<NSData>();
}

NSData* NSData::dataWithBytes(const void* bytes, NSUInteger length)
{
    return NSAutoreleased<NSData>(bytes, length);
}

// Makes its own copy, so the result doesn't depend on the CFData staying alive.
NSData* NSData::fromCF(CFDataRef data)
{
    if (!data)
        return nullptr;
    return dataWithBytes(CFDataGetBytePtr(data), NSUInteger(CFDataGetLength(data)));
}

// Reads until end of file rather than asking for the size first, so files that report no useful
// size work as well. An empty file gives empty data, not nil.
NSData* NSData::dataWithContentsOfFile(const NSString* path)
{
    if (!path)
        return nullptr;
    int fd = ::open(path->UTF8String(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    ssize_t got;
    // Goes on after data or an interrupted call. It ends with got at 0 for end of file, or below 0
    // for a real error.
    while ((got = ::read(fd, buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    // Bytes read before an error are thrown away, so a caller never gets part of a file as if it
    // were whole.
    if (got < 0)
        return nullptr;
    return NSAutoreleased<NSData>(std::move(bytes));
}

namespace {

// Truncates an existing file on opening, so a failure further on leaves it empty or partly
// written.
bool writeDirectly(const char* path, const std::vector<uint8_t>& bytes, int& error)
{
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    size_t done = 0;
    // write may take less than it is offered: if 4096 of 10000 bytes are taken, the next call
    // starts at 4096 with 5904 left.
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write that takes nothing sets no errno, so ENOSPC stands in; giving up here also
            // keeps the loop from running forever.
            error = wrote < 0 ? errno : ENOSPC;
            ::close(fd);
            return false;
        }
        done += size_t(wrote);
    }
    // Some file systems report a failed write only on close, so this result counts as well.
    if (::close(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool writeAtomically(const NSString* path, const NSData* data, int& error)
{
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path->cfString(), kCFURLPOSIXPathStyle, false);
    CFDataRef bytes = static_cast<CFDataRef>(data->copyPropertyList());
    // Cleared so that a value left by an earlier call isn't taken for the cause. If the write
    // fails without setting errno, EIO is reported.
    errno = 0;
    SInt32 code = 0;
    bool written = url && CFURLWriteDataAndPropertiesToResource(url, bytes, nullptr, &code);
    error = written ? 0 : (errno ? errno : EIO);
    if (url)
        CFRelease(url);
    CFRelease(bytes);
    return written;
}

}  // namespace

bool NSData::writeToFile(const NSString* path, bool atomically, NSError** error) const
{
    // Stays EINVAL when the path is nil, since neither writer runs then; the error also has no
    // file path in its details.
    int code = EINVAL;
    bool written = path && (atomically ? writeAtomically(path, this, code)
                                       : writeDirectly(path->UTF8String(), m_bytes, code));
    if (!written && error) {
        auto* details = path ? NSDictionary::dictionaryWithObjectsAndKeys({{NSFilePathErrorKey, const_cast<NSString*>(path)}})
                             : nullptr;
        *error = NSError::errorWithDomain(NSPOSIXErrorDomain, code, details);
    }
    return written;
}

// Two hex digits per byte with a space after every four: the bytes 1 to 5 give "<01020304 05>",
// and empty data gives "<>".
NSString* NSData::description() const
{
    std::string hex = "<";
    char digits[3];
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            hex += ' ';
        std::snprintf(digits, sizeof(digits), "%02x", m_bytes[i]);
        hex += digits;
    }
    return NSString::string(hex + ">");
}

bool NSData::isEqual(const NSObject* other) const
{
    auto* data = dynamic_cast<const NSData*>(other);
    return data && data->m_bytes == m_bytes;
}

// Only the length counts: equal data has an equal hash, but different data of one length shares it
// too.
NSUInteger NSData::hash() const
{
    return m_bytes.size();
}

// The caller owns the returned CFData, which has its own copy of the bytes.
CFTypeRef NSData::copyPropertyList() const
{
    return CFDataCreate(nullptr, m_bytes.data(), CFIndex(m_bytes.size()));
}

NSMutableData* NSMutableData::data()
{
    return NSAutoreleased<NSMutableData>();
}

void NSMutableData::appendBytes(const void* bytes, NSUInteger length)
{
    if (bytes)
        m_bytes.insert(m_bytes.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
}

void NSMutableData::appendData(const NSData* other)
{
    if (other)
        appendBytes(other->bytes(), other->length());
}

// Growing fills the new bytes with zero; shrinking drops the bytes at the end.
void NSMutableData::setLength(NSUInteger length)
{
    m_bytes.resize(length, 0);
}
