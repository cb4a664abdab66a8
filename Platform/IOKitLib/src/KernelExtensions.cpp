// The package's kernel extensions, loaded from beside this library.
#include "KernelExtensions.h"

#include <dlfcn.h>

namespace IOKitLib {

namespace {

constexpr const char* kLibraryName = "libHL40KernelExtensions.so";

// The folder this library was loaded from, with its trailing slash; empty if unknown.
std::string ownFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&loadKernelExtensions), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool loadKernelExtensions(std::string& error)
{
    const std::string folder = ownFolder();
    if (folder.empty()) {
        error = "the user-space IOKit's folder is unknown";
        return false;
    }
    // Kernel classes and personalities cannot be taken back: the library is never unloaded.
    if (dlopen((folder + kLibraryName).c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE))
        return true;
    const char* reason = dlerror();
    error = reason ? reason : "dlopen failed";
    return false;
}

}  // namespace IOKitLib
