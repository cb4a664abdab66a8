// The user's runtime folder, where the agent launcher keeps its lock.
#include <LaunchServices/AgentLauncher.h>

#include <CoreFoundation/HL40PrivateFolder.h>

#include <unistd.h>

#include <cstdlib>

namespace LaunchServices {

std::string runtimeFolder(std::string& error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && runtime[0] == '/' ? std::string(runtime) + "/hl40"
                                                      : "/tmp/hl40-" + std::to_string(getuid());
    return HL40EnsurePrivateFolder(folder, error) ? folder : std::string();
}

}  // namespace LaunchServices
