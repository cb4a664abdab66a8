// A package program run by a test as a child process, answered by a script.
#include <Hl40Testing/ScriptedProgram.h>

#include <Hl40Testing/OtherUser.h>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace Hl40Testing {

namespace {

namespace fs = std::filesystem;

// The build tree's pieces a program reads, laid where another user reaches them: the libraries with the rights
// file beside them (share/), and each path of the build tree handed to it, with the whole bundle it lies in.
class ReachableBuild {
public:
    ReachableBuild() : m_folder("hl40-program")
    {
        m_folder.lay(m_build / "lib", "lib");
        m_folder.lay(m_build / "share", "share");
    }

    std::string libraries() const { return (m_folder.path() / "lib").string(); }

    // Where `path` lies in the folder; a path outside the build tree is its own.
    std::string reach(const std::string& path) const
    {
        const fs::path relative = fs::path(path).lexically_relative(m_build);
        if (relative.empty() || *relative.begin() == "..")
            return path;
        fs::path unit;
        for (const fs::path& part : relative) {
            unit /= part;
            if (part.extension() == ".app" || part.extension() == ".component")
                break;
        }
        m_folder.lay(m_build / unit, unit);
        return (m_folder.path() / relative).string();
    }

private:
    const fs::path m_build = HL40_TESTING_BUILD_DIR;
    SharedFolder m_folder;
};

}  // namespace

ProgramRun runScriptedProgram(const std::string& path, std::vector<std::string> arguments, const std::string& boxes,
                              const std::string& scriptPath, const std::string& outPath,
                              const Environment& environment, uid_t uid)
{
    // Another user's child reaches nothing of the build tree, which may lie where only its owner enters.
    std::unique_ptr<ReachableBuild> reachable;
    std::string program = path;
    Environment settings = environment;
    if (uid != 0) {
        reachable = std::make_unique<ReachableBuild>();
        program = reachable->reach(path);
        for (auto& setting : settings)
            setting.second = reachable->reach(setting.second);
        settings.emplace_back("LD_LIBRARY_PATH", reachable->libraries());
    }
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("HL40_BOXES", boxes.c_str(), 1);
        setenv("HL40_SCRIPT", scriptPath.c_str(), 1);
        for (const auto& [name, value] : settings)
            setenv(name.c_str(), value.c_str(), 1);
        unsetenv("HL40_KERNEL_HOST_SOCKET");
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(126);
        std::vector<char*> argv{program.data()};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ProgramRun result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outPath);
    result.out.assign(std::istreambuf_iterator<char>(in), {});
    return result;
}

}  // namespace Hl40Testing
