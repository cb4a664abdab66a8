// Starting a program with the caller's privileges on an administrator's authorization, and finding that
// authorization again in the program.
#include "AuthorizationObject.h"
#include "RightsFile.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace Security {
namespace {

// The variable by which a started program learns the authorization of the process that started it.
constexpr char kVariable[] = "HL40_AUTHORIZATION";

std::string toHex(const AuthorizationExternalForm& form)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (char byte : form.bytes) {
        text += digits[static_cast<unsigned char>(byte) >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool fromHex(const char* text, AuthorizationExternalForm& form)
{
    if (!text || std::strlen(text) != 2 * sizeof form.bytes)
        return false;
    for (size_t i = 0; i < sizeof form.bytes; ++i) {
        char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        form.bytes[i] = char(std::strtol(pair, nullptr, 16));
    }
    return true;
}

// This process's environment with the authorization's variable set to the form.
std::vector<std::string> childEnvironment(const AuthorizationExternalForm& form)
{
    std::vector<std::string> variables;
    std::string prefix = std::string(kVariable) + "=";
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0)
            variables.emplace_back(*entry);
    }
    variables.push_back(prefix + toHex(form));
    return variables;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// The program's standard input is the pipe's read end, or /dev/null without a pipe.
OSStatus spawn(const char* path, char* const* arguments, const AuthorizationExternalForm& form, int input,
               pid_t& pid)
{
    std::vector<std::string> argv{path};
    for (char* const* argument = arguments; argument && *argument; ++argument)
        argv.emplace_back(*argument);
    std::vector<std::string> environment = childEnvironment(form);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int error = posix_spawn(&pid, path, &actions, nullptr, pointers(argv).data(), pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? errAuthorizationSuccess : errAuthorizationToolExecuteFailure;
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
        // Without a privileged helper, only a process that already has the privileges can hand them on.
        if (geteuid() != 0) {
            std::fprintf(stderr, "Security: %s cannot start with privileges from a process without them\n",
                         pathToTool);
            return errAuthorizationToolEnvironmentError;
        }
        OSStatus status = externalize(*authorization, form);
        if (status != errAuthorizationSuccess)
            return status;
    }
    int pipeEnds[2] = {-1, -1};
    if (communicationsPipe && pipe2(pipeEnds, O_CLOEXEC) != 0)
        return errAuthorizationToolEnvironmentError;
    pid_t pid = 0;
    OSStatus status = spawn(pathToTool, arguments, form, pipeEnds[0], pid);
    if (pipeEnds[0] >= 0)
        close(pipeEnds[0]);
    if (status == errAuthorizationSuccess) {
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
    if (!fromHex(std::getenv(kVariable), form))
        return errAuthorizationInvalidRef;
    return AuthorizationCreateFromExternalForm(&form, authorization);
}
