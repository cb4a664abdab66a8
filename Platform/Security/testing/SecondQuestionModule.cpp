// A PAM module of the tests' that asks a second question after the password (as an expired password's "new password"
// would), for the accounts its answers file names; any other account it leaves alone.
#include <Hl40Testing/PolkitTestSystem.h>

#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The answer the file ("name:answer" a line) gives the user; empty when it names none.
std::string answerFor(const char* file, const char* user)
{
    std::ifstream answers(file);
    const std::string prefix = std::string(user) + ":";
    for (std::string line; std::getline(answers, line);)
        if (line.starts_with(prefix))
            return line.substr(prefix.size());
    return {};
}

}  // namespace

// Arguments: answers=<file>. (pam_modules.h declares the entry points with C linkage.)
PAM_EXTERN int pam_sm_authenticate(pam_handle_t* handle, int, int argc, const char** argv)
{
    const char* user = nullptr;
    if (argc != 1 || std::strncmp(argv[0], "answers=", 8) != 0 || pam_get_user(handle, &user, nullptr) != PAM_SUCCESS)
        return PAM_SERVICE_ERR;
    const std::string expected = answerFor(argv[0] + 8, user);
    if (expected.empty())
        return PAM_IGNORE;
    char* response = nullptr;
    if (pam_prompt(handle, PAM_PROMPT_ECHO_OFF, &response, "%s", Hl40Testing::kSecondPamQuestion) != PAM_SUCCESS ||
        !response)
        return PAM_CONV_ERR;
    const bool right = expected == response;
    std::free(response);
    return right ? PAM_SUCCESS : PAM_AUTH_ERR;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t*, int, int, const char**)
{
    return PAM_IGNORE;
}
