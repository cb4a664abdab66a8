// The embedded kernel host, loaded from beside this library.
#include "EmbeddedHost.h"

#include "AbsentHostTransport.h"

#include <IOKitLib/EmbeddedHost.h>
#include <Machine/LibraryFolder.h>

#include <dlfcn.h>

#include <cstdio>

namespace IOKitLib {

namespace {

CreateEmbeddedTransport findEntry(std::string& error)
{
    const std::string folder = Machine::libraryFolder(reinterpret_cast<const void*>(&createEmbeddedTransport));
    if (folder.empty()) {
        error = "the user-space IOKit's folder is unknown";
        return nullptr;
    }
    // The machine it runs cannot be taken back: the library is never unloaded.
    void* library = dlopen((folder + kEmbeddedHostLibrary).c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    void* entry = library ? dlsym(library, kEmbeddedHostEntry) : nullptr;
    if (!entry) {
        const char* reason = dlerror();
        error = reason ? reason : "its entry is missing";
    }
    return reinterpret_cast<CreateEmbeddedTransport>(entry);
}

}  // namespace

std::unique_ptr<Transport> createEmbeddedTransport()
{
    std::string error;
    CreateEmbeddedTransport create = findEntry(error);
    // Without its kernel host a program has no kernel to call: a broken install, said plainly once, and every call
    // the program makes fails as it would on a machine without the package's drivers.
    if (!create) {
        std::fprintf(stderr, "IOKit: the kernel host did not load: %s\n", error.c_str());
        return std::make_unique<AbsentHostTransport>();
    }
    return std::unique_ptr<Transport>(create());
}

}  // namespace IOKitLib
