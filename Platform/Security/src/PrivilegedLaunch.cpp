// Starting a program with the caller's privileges on an administrator's authorization, and finding that
// authorization again in the program.
#include "AuthorizationObject.h"
#include "ChildProcess.h"
#include "HexText.h"
#include "PrivilegedLauncher.h"
#include "RightsFile.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Security {
namespace {

std::string formText(const AuthorizationExternalForm& form)
{
    return hexText(form.bytes, sizeof form.bytes);
}

// This process's environment with the authorization's variable set to the form.
std::vector<std::string> childEnvironment(const AuthorizationExternalForm& form)
{
    std::vector<std::string> variables = currentEnvironment();
    std::string prefix = std::string(kAuthorizationVariable) + "=";
    std::erase_if(variables, [&](const std::string& variable) { return variable.starts_with(prefix); });
    variables.push_back(prefix + formText(form));
    return variables;
}

// A caller without privileges goes through the set-user-ID launcher, which checks everything again and starts the
// tool in its own place (so the tool is still the caller's child). It reports on its status pipe: the last status
// it wrote before the pipe closed, success when it started the tool.
OSStatus startThroughLauncher(Start& start, pid_t& pid)
{
    int statusEnds[2];
    if (pipe2(statusEnds, O_CLOEXEC) != 0)
        return errAuthorizationToolEnvironmentError;
    start.status = statusEnds[1];
    bool spawned = spawn(start, pid);
    close(statusEnds[1]);
    OSStatus status = errAuthorizationToolEnvironmentError;  // the launcher ended without a word
    OSStatus last;
    while (spawned && read(statusEnds[0], &last, sizeof last) == sizeof last)
        status = last;
    close(statusEnds[0]);
    if (spawned && status != errAuthorizationSuccess)
        waitpid(pid, nullptr, 0);  // refused: the launcher ends without starting anything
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
    if (!pathToTool || pathToTool[0] != '/')
        return errAuthorizationToolExecuteFailure;
    AuthorizationExternalForm form;
    {
        std::lock_guard<std::mutex> lock(authorizationMutex());
        AuthorizationOpaqueRef* authorization = liveAuthorization(reference);
        if (!authorization)
            return errAuthorizationInvalidRef;
        Verdict verdict = judgeAdministrator();
        if (verdict != Verdict::Granted)
            return verdict == Verdict::Failed ? errAuthorizationInternal : errAuthorizationDenied;
        OSStatus status = externalize(*authorization, form);
        if (status != errAuthorizationSuccess)
            return status;
    }
    Start start;
    bool throughLauncher = geteuid() != 0;
    if (throughLauncher)
        start.argv = {libexecPath(kPrivilegedLauncherName), formText(form)};
    start.argv.emplace_back(pathToTool);
    for (char* const* argument = arguments; argument && *argument; ++argument)
        start.argv.emplace_back(*argument);
    start.environment = childEnvironment(form);

    int pipeEnds[2] = {-1, -1};
    if (communicationsPipe && pipe2(pipeEnds, O_CLOEXEC) != 0)
        return errAuthorizationToolEnvironmentError;
    start.input = pipeEnds[0];
    pid_t pid = 0;
    OSStatus status = errAuthorizationToolExecuteFailure;
    if (throughLauncher)
        status = startThroughLauncher(start, pid);
    else if (spawn(start, pid))
        status = errAuthorizationSuccess;
    if (pipeEnds[0] >= 0)
        close(pipeEnds[0]);
    if (status == errAuthorizationSuccess && !throughLauncher) {
        Token token;
        std::memcpy(token.data(), form.bytes, token.size());
        TokenStore::join(token, pid);  // the program holds the authorization from its start
    }
    if (communicationsPipe) {
        *communicationsPipe = status == errAuthorizationSuccess ? fdopen(pipeEnds[1], "w") : nullptr;
        if (!*communicationsPipe)
            close(pipeEnds[1]);
    }
    return status;
}

OSStatus AuthorizationCopyPrivilegedReference(AuthorizationRef* authorization, AuthorizationFlags flags)
{
    if (!authorization)
        return errAuthorizationInvalidPointer;
    if (flags != kAuthorizationFlagDefaults)
        return errAuthorizationInvalidFlags;
    AuthorizationExternalForm form;
    // Read even in secure execution: the form is only a name, looked up among the real user's own tokens.
    if (!fromHexText(std::getenv(kAuthorizationVariable), form.bytes, sizeof form.bytes))
        return errAuthorizationInvalidRef;
    return AuthorizationCreateFromExternalForm(&form, authorization);
}
