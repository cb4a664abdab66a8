// The running program, read from the system (so that it works in a library without main's arguments).
#include <Foundation/NSProcessInfo.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <Machine/Clock.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

// Describes the running process from /proc, the environ table and POSIX calls. One shared object,
// created on first use, serves the callers, and its methods read the system again on each call
// instead of keeping results.
extern char** environ;

NSProcessInfo* NSProcessInfo::processInfo()
{
    static NSProcessInfo* info = new NSProcessInfo;
    return info;
}

NSArray* NSProcessInfo::arguments() const
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* arguments = NSMutableArray::array();
    size_t at = 0;
    while (at < all.size()) {
        // A NUL ends each argument, so "a", NUL, NUL, "b", NUL gives "a", an empty argument and
        // "b". Without a final NUL the rest of the text is the last argument.
        size_t end = all.find('\0', at);
        if (end == std::string::npos)
            end = all.size();
        arguments->addObject(NSString::string(all.substr(at, end - at)));
        at = end + 1;
    }
    return arguments;
}

NSDictionary* NSProcessInfo::environment() const
{
    auto* variables = NSMutableDictionary::dictionary();
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        // Splits at the first equals sign, so "A=b=c" sets A to "b=c".
        size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables->setObject(NSString::string(text.substr(equals + 1)), NSString::string(text.substr(0, equals)));
    }
    return variables;
}

NSString* NSProcessInfo::processName() const
{
    // The kernel keeps at most 15 bytes of this name; getline drops the newline after it.
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return NSString::string(name);
}

int NSProcessInfo::processIdentifier() const
{
    return int(getpid());
}

NSString* NSProcessInfo::hostName() const
{
    char name[256] = {};
    // Leaving out the last byte of the zeroed buffer keeps even a cut name terminated.
    gethostname(name, sizeof(name) - 1);
    return NSString::string(name);
}

NSUInteger NSProcessInfo::processorCount() const
{
    long count = sysconf(_SC_NPROCESSORS_CONF);
    // sysconf gives -1 on failure, which is reported as one processor.
    return count > 0 ? NSUInteger(count) : 1;
}

NSUInteger NSProcessInfo::activeProcessorCount() const
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? NSUInteger(count) : 1;
}

double NSProcessInfo::systemUptime() const
{
    return double(Machine::Clock::get().now()) / double(Machine::kNanosPerSecond);
}
