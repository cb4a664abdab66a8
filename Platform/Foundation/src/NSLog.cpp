// The console log line of programs.
#include <Foundation/NSLog.h>

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSProcessInfo.h>
#include <Foundation/NSString.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

// Formats a message and writes it to stderr as one line with local time, process name, process id
// and thread id. NSLog only packs its arguments for NSLogv, which does the work and uses up the
// list it is given.
void NSLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    NSLogv(format, arguments);
    va_end(arguments);
}

void NSLogv(const char* format, va_list arguments)
{
    NSAutoreleasePool pool;
    NSString* text = NSString::stringWithFormatArguments(format, arguments);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    static std::mutex lock;
    // Taken after the text is formatted, so slow formatting does not hold up other threads.
    std::lock_guard<std::mutex> hold(lock);
    // Whole milliseconds padded to three digits: 45600000 ns prints as .045.
    std::fprintf(stderr, "%s.%03ld %s[%d:%ld] %s\n", stamp, now.tv_nsec / 1000000,
                 NSProcessInfo::processInfo()->processName()->UTF8String(), int(getpid()), long(syscall(SYS_gettid)),
                 text->UTF8String());
}
