// A PAM conversation that answers every prompt from what the person typed in the dialog.
#include "PasswordCheck.h"

#include "PrivilegedLauncher.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace Security {
namespace {

// Checks a password in one PAM transaction per call. checkPassword lends its arguments to converse
// through PAM's data pointer, and PAM calls converse back when a module has messages or prompts.
// The references stay valid because the transaction ends before checkPassword returns.
struct Answers {
    const std::string& user;
    const std::string& password;
};

int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data)
{
    const auto* answers = static_cast<const Answers*>(data);
    // PAM releases the array and its strings with free, hence calloc and strdup. The zeroed
    // entries leave a null resp for messages that ask nothing, such as an information text.
    auto* replies = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            replies[i].resp = strdup(answers->password.c_str());
        else if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            replies[i].resp = strdup(answers->user.c_str());
    }
    *responses = replies;
    return PAM_SUCCESS;
}

}  // namespace

bool checkPassword(const std::string& user, const std::string& password, std::string& error)
{
    Answers answers{user, password};
    struct pam_conv conversation {converse, &answers};
    pam_handle_t* handle = nullptr;
    int result = pam_start(kAuthorizationPamService, user.c_str(), &conversation, &handle);
    if (result == PAM_SUCCESS)
        result = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    // A correct password does not suffice: an expired account, for example, is turned down here.
    if (result == PAM_SUCCESS)
        result = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
    if (result != PAM_SUCCESS)
        error = std::string("the password of ") + user + " was not accepted (" + pam_strerror(handle, result) + ")";
    if (handle)
        pam_end(handle, result);
    return result == PAM_SUCCESS;
}

}  // namespace Security
