// What an AuthorizationRef points to, and the table of live references.
#pragma once

#include "TokenStore.h"

#include <Security/Authorization.h>

#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>

struct AuthorizationOpaqueRef {
    uid_t uid = 0;                    // the real user it was made for
    std::set<std::string> granted;    // rights this reference was granted
    bool hasToken = false;            // made into an external form, or made from one
    Security::Token token{};
};

namespace Security {

// Guards every reference and the table: calls on one authorization may come from several threads.
std::mutex& authorizationMutex();

AuthorizationOpaqueRef* newAuthorization(uid_t uid);
// The reference if it is live and still belongs to this process's real user, else NULL.
AuthorizationOpaqueRef* liveAuthorization(AuthorizationRef reference);
void deleteAuthorization(AuthorizationOpaqueRef* authorization);

// Gives the authorization a token (once) and returns it as the external form.
OSStatus externalize(AuthorizationOpaqueRef& authorization, AuthorizationExternalForm& form);

}  // namespace Security
