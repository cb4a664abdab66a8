// The install receipt, read only where nobody but root can have written it.
#include "InstallReceipt.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Machine/TrustedPath.h>

namespace Security {
namespace {

// Decides whether a program belongs to an install by looking its path up in a property list below
// the install's root. isListedInReceipt cuts the root off the path, reads and parses the receipt,
// and leaves the search to listsFile. A receipt that cannot be read or parsed, or has another
// shape, lists nothing.
constexpr char kReceipt[] = "/var/db/receipts/com.velnor.pkg.Hl40Installer.plist";
constexpr size_t kMaximumReceiptSize = 16 * 1024 * 1024;

bool listsFile(CFPropertyListRef receipt, const std::string& file)
{
    if (CFGetTypeID(receipt) != CFDictionaryGetTypeID())
        return false;
    CFTypeRef files = CFDictionaryGetValue(static_cast<CFDictionaryRef>(receipt), CFSTR("Files"));
    if (!files || CFGetTypeID(files) != CFArrayGetTypeID())
        return false;
    CFStringRef name = CFStringCreateWithCString(nullptr, file.c_str(), kCFStringEncodingUTF8);
    auto list = static_cast<CFArrayRef>(files);
    // The array compares whole strings, so a folder's entry does not cover the files in it. A path
    // that is not valid UTF-8 gives no name and counts as not listed.
    bool listed = name && CFArrayContainsValue(list, CFRangeMake(0, CFArrayGetCount(list)), name);
    if (name)
        CFRelease(name);
    return listed;
}

}  // namespace

bool isListedInReceipt(const std::string& root, const std::string& path, std::string& error)
{
    // The slash is compared along with the root: for "/opt/a", "/opt/a/bin/t" is looked up as
    // "/bin/t", while "/opt/ab/t" is refused. Root "/" becomes empty, so its paths are looked up
    // unchanged.
    std::string base = root == "/" ? std::string() : root;
    if (path.compare(0, base.size() + 1, base + "/") != 0) {
        error = path + " is not in the package's install at " + root;
        return false;
    }
    std::string text;
    if (!Machine::readRootControlled(base + kReceipt, kMaximumReceiptSize, text, error))
        return false;
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()));
    CFPropertyListRef receipt = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    bool listed = receipt && listsFile(receipt, path.substr(base.size()));
    if (receipt)
        CFRelease(receipt);
    if (!listed)
        error = path + " is not a file of the package's install at " + root;
    return listed;
}

}  // namespace Security
