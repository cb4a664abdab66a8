/*
 * Finds the folder, trailing slash kept, of the loaded library that holds an address; empty when
 * it cannot be told.
 */
#include <Machine/LibraryFolder.h>

#include <dlfcn.h>

namespace Machine {

std::string libraryFolder(const void* symbol)
{
    Dl_info info{};
    if (!dladdr(symbol, &info) || !info.dli_fname)
        return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace Machine
