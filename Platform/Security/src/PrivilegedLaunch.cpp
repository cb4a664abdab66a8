// Starting one of the package's programs with root's rights through pkexec, and the authorization such a program
// runs on.
#include "ActionJudgement.h"
#include "AuthorizationObject.h"
#include "ChildProcess.h"
#include "PkexecStart.h"
#include "PolkitAuthority.h"

#include <Machine/TrustedPath.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Security {
namespace {

std::vector<std::string> argumentList(char* const* arguments)
{
    std::vector<std::string> list;
    for (char* const* argument = arguments; argument && *argument; ++argument)
        list.emplace_back(*argument);
    return list;
}

// Only what root alone can have put there runs as root: the program and every folder above it root's, and no one
// else may change them (a sticky folder keeps others from replacing root's entries). Otherwise one line says which.
OSStatus checkRootControlled(const char* pathToTool)
{
    std::string error;
    const int program = Machine::openRootControlled(pathToTool, error);
    if (program < 0) {
        std::fprintf(stderr, "Security: %s is not started with administrator rights: %s\n", pathToTool, error.c_str());
        return errAuthorizationToolExecuteFailure;
    }
    close(program);
    return errAuthorizationSuccess;
}

// The action by which pkexec starts the program with these arguments: the package names one per program, with its
// one argument; anything else is refused with a line on standard error. Root, which needs no pkexec, starts any
// program by its absolute path. Either way the program must lie in root's folders.
OSStatus findExecAction(const char* pathToTool, const std::vector<std::string>& arguments, std::string& action)
{
    bool absolute = pathToTool && pathToTool[0] == '/';
    if (absolute && !isRoot())
        action = execActionFor(pathToTool, arguments);
    if (absolute && (isRoot() || !action.empty()))
        return checkRootControlled(pathToTool);
    std::fprintf(stderr, "Security: %s with these arguments is no program started with administrator rights\n",
                 pathToTool ? pathToTool : "(no program)");
    return errAuthorizationToolExecuteFailure;
}

// Root starts the program itself, with its own environment; anyone else through pkexec.
OSStatus startProgram(const char* pathToTool, const std::vector<std::string>& arguments, FILE** communicationsPipe)
{
    int pipeEnds[2] = {-1, -1};
    if (communicationsPipe && pipe2(pipeEnds, O_CLOEXEC) != 0)
        return errAuthorizationToolEnvironmentError;
    std::vector<std::string> command = {pathToTool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Start start{isRoot() ? command : pkexecCommand(pathToTool, arguments), currentEnvironment(), pipeEnds[0]};
    pid_t pid = 0;
    OSStatus status = spawn(start, pid) ? errAuthorizationSuccess : errAuthorizationToolExecuteFailure;
    if (pipeEnds[0] >= 0)
        close(pipeEnds[0]);
    if (communicationsPipe) {
        *communicationsPipe = status == errAuthorizationSuccess ? fdopen(pipeEnds[1], "w") : nullptr;
        if (!*communicationsPipe)
            close(pipeEnds[1]);
    }
    return status;
}

}  // namespace
}  // namespace Security

using namespace Security;

OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef reference, const char* pathToTool,
                                            AuthorizationFlags options, char* const* arguments,
                                            FILE** communicationsPipe)
{
    if (options != kAuthorizationFlagDefaults)
        return errAuthorizationInvalidFlags;
    {
        std::lock_guard<std::mutex> lock(authorizationMutex());
        if (!liveAuthorization(reference))
            return errAuthorizationInvalidRef;
    }
    std::vector<std::string> argumentsGiven = argumentList(arguments);
    std::string action;
    OSStatus status = findExecAction(pathToTool, argumentsGiven, action);
    // Judged here, asking the person if need be, so that pkexec (whose caller this process is) finds the proof
    // polkit keeps and asks nothing; its refusal comes back with the Authorization Services code.
    if (status == errAuthorizationSuccess)
        status = judgeAction(action, true);
    if (status == errAuthorizationSuccess)
        status = startProgram(pathToTool, argumentsGiven, communicationsPipe);
    return status;
}

OSStatus AuthorizationCopyPrivilegedReference(AuthorizationRef* authorization, AuthorizationFlags flags)
{
    if (!authorization)
        return errAuthorizationInvalidPointer;
    if (flags != kAuthorizationFlagDefaults)
        return errAuthorizationInvalidFlags;
    // pkexec hands nothing over: the program's own authorization holds root's rights.
    if (!isRoot())
        return errAuthorizationInvalidRef;
    return AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, authorization);
}
