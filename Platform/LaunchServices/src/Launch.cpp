// Starting an application by its path, and asking for the user's agent to restart.
#include "ArgumentVector.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFURL.h>
#include <CoreFoundation/HL40PrivateFolder.h>
#include <LaunchServices/AgentLauncher.h>
#include <LaunchServices/Launch.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <thread>

// Resolves a path to a program and spawns it without a shell, or asks whoever keeps the agent to
// restart it. A launched application is reaped in the background, while systemctl is waited for
// because its exit status is the answer. The launcher is found through its lock file: the lock
// tells that it runs, the text inside tells its process id.
extern char** environ;

namespace LaunchServices {
namespace {

// The program that the bundle's Info.plist names (CFBundleExecutable); empty without one.
std::string namedProgramOf(const std::string& bundle)
{
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(bundle.c_str()),
                                                           CFIndex(bundle.size()), true);
    CFBundleRef info = url ? CFBundleCreate(nullptr, url) : nullptr;
    CFURLRef program = info ? CFBundleCopyExecutableURL(info) : nullptr;
    char path[PATH_MAX];
    bool named = program && CFURLGetFileSystemRepresentation(program, true, reinterpret_cast<UInt8*>(path), sizeof path);
    // All three come from Create or Copy calls and are owned here. Any may be null after an
    // earlier step failed, and CFRelease must not be given null.
    for (CFTypeRef object : {CFTypeRef(program), CFTypeRef(info), CFTypeRef(url)}) {
        if (object)
            CFRelease(object);
    }
    return named ? path : std::string();
}

// "<folder>/<Name>.app" runs the program its Info.plist names, else "<folder>/<Name>.app/Contents/MacOS/<Name>";
// anything else runs itself.
std::string programOf(const std::string& path)
{
    std::string bundle = path;
    // "/a/Stand In.app/" has to lose its slash for the suffix test and the name below to work; a
    // lone "/" is kept.
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    struct stat status {};
    constexpr std::string_view kSuffix = ".app";
    if (stat(bundle.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || !bundle.ends_with(kSuffix))
        return bundle;
    if (std::string named = namedProgramOf(bundle); !named.empty())
        return named;
    // "/a/Stand In.app" gives the name "Stand In.app" and so "/a/Stand In.app/Contents/MacOS/Stand
    // In".
    std::string name = bundle.substr(bundle.rfind('/') + 1);
    return bundle + "/Contents/MacOS/" + name.substr(0, name.size() - kSuffix.size());
}

pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, std::string& error)
{
    ArgumentVector argv(program, arguments);
    pid_t pid = -1;
    int failure = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.get(), environ);
    if (failure != 0) {
        error = program + ": " + std::strerror(failure);
        return -1;
    }
    return pid;
}

// The running launcher's process id, or -1 when none holds the lock.
pid_t runningLauncher()
{
    std::string error;
    std::string folder = HL40RuntimeFolder(error);
    if (folder.empty())
        return -1;
    int fd = open((folder + "/agent-launcher.lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    pid_t pid = -1;
    // Only a refused lock proves a live launcher. If the shared lock is granted, the file is a
    // leftover and its number may by now belong to another process, so it isn't read.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        char text[32] = {};
        if (read(fd, text, sizeof text - 1) > 0)
            pid = pid_t(std::atoi(text));
    }
    close(fd);
    return pid > 0 ? pid : -1;
}

}  // namespace

pid_t launchApplication(const std::string& path, const std::vector<std::string>& arguments, std::string& error)
{
    pid_t pid = spawn(programOf(path), arguments, error);
    // Without a waitpid the ended application would stay a zombie for as long as this process
    // runs; the detached thread spares the caller the wait.
    if (pid > 0)
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return pid;
}

bool restartUserAgent(std::string& error)
{
    pid_t launcher = runningLauncher();
    // True means that the signal was sent, not that the agent is already running again.
    if (launcher > 0)
        return kill(launcher, SIGHUP) == 0;
    pid_t systemctl = spawn("/usr/bin/systemctl", {"--user", "restart", kAgentUnit}, error);
    int status = -1;
    if (systemctl > 0 && waitpid(systemctl, &status, 0) == systemctl && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0)
        return true;
    error = "no agent launcher runs and the systemd user manager did not restart " + std::string(kAgentUnit);
    return false;
}

}  // namespace LaunchServices
