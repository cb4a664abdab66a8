// A package program run by a test as a child process, answered by a script.
#include <Hl40Testing/ScriptedProgram.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace Hl40Testing {

ProgramRun runScriptedProgram(const std::string& path, std::vector<std::string> arguments, const std::string& boxes,
                              const std::string& scriptPath, const std::string& outPath,
                              const Environment& environment, uid_t uid)
{
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("HL40_BOXES", boxes.c_str(), 1);
        setenv("HL40_SCRIPT", scriptPath.c_str(), 1);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        unsetenv("HL40_KERNEL_HOST_SOCKET");
        if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0))
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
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
