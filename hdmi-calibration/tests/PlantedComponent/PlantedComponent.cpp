// A component bundle with no components whose loading leaves a mark: its effective user, written into the file
// "<bundle>.loaded" beside the bundle that the test laid out for it, so that a test sees who loaded it from where.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

__attribute__((constructor)) void markLoaded()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&markLoaded), &info) || !info.dli_fname)
        return;
    std::string bundle = info.dli_fname;
    for (int up = 0; up < 3; ++up)  // Contents/MacOS/<executable>
        bundle = bundle.substr(0, bundle.rfind('/'));
    const std::string mark = bundle + ".loaded", user = std::to_string(geteuid());
    int fd = open(mark.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        (void)!write(fd, user.data(), user.size());
        close(fd);
    }
}

}  // namespace
