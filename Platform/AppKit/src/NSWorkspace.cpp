// Launches of application bundles: posix_spawn of the bundle's program, reaped in the background.
#include <AppKit/NSWorkspace.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFURL.h>

#include <spawn.h>
#include <sys/wait.h>

#include <climits>
#include <cstdio>
#include <thread>

extern char** environ;

namespace {

// The program of the bundle at `path`, or empty.
std::string executableOf(NSString* path)
{
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path->UTF8String()),
                                                           CFIndex(path->utf8().size()), true);
    CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
    CFURLRef executable = bundle ? CFBundleCopyExecutableURL(bundle) : nullptr;
    std::string result;
    char buffer[PATH_MAX];
    if (executable && CFURLGetFileSystemRepresentation(executable, true, reinterpret_cast<UInt8*>(buffer), sizeof buffer))
        result = buffer;
    for (CFTypeRef object : {CFTypeRef(executable), CFTypeRef(bundle), CFTypeRef(url)}) {
        if (object)
            CFRelease(object);
    }
    return result;
}

}  // namespace

NSWorkspace* NSWorkspace::sharedWorkspace()
{
    static NSWorkspace* shared = new NSWorkspace;
    return shared;
}

bool NSWorkspace::launchApplication(NSString* path)
{
    if (!path)
        return false;
    std::string program = executableOf(path);
    if (program.empty()) {
        fprintf(stderr, "NSWorkspace: %s is no application bundle\n", path->UTF8String());
        return false;
    }
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        fprintf(stderr, "NSWorkspace: cannot start %s (%d)\n", program.c_str(), error);
        return false;
    }
    // The launcher does not wait for the application, but its exit is collected so that it leaves no zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}
