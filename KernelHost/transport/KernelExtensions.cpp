// The package's kernel extensions, loaded from beside this library.
#include "KernelExtensions.h"

#include <Machine/LibraryFolder.h>

#include <dlfcn.h>

namespace KernelHostTransport {

namespace {

constexpr const char* kLibraryName = "libHL40KernelExtensions.so";

}  // namespace

bool loadKernelExtensions(std::string& error)
{
    const std::string folder = Machine::libraryFolder(reinterpret_cast<const void*>(&loadKernelExtensions));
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

}  // namespace KernelHostTransport
