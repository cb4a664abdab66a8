// Authorization Services: creating, judging (by polkit), externalizing and freeing authorizations.
#include "ActionJudgement.h"
#include "AuthorizationObject.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace Security {
namespace {

// Keeps a table of live authorizations and answers calls on them. A caller's pointer counts only
// while the table holds it, so the entry points look it up under authorizationMutex() before
// reading through it. AuthorizationCopyRights copies the granted names under the lock, lets
// judgeRights ask judgeAction about the others with the lock released, then locks and looks up
// again before recording the result. An external form is the bytes of a token from TokenStore,
// created on first request; joining that token makes a new reference with its own, empty list of
// granted rights.
constexpr AuthorizationFlags kKnownFlags = kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights |
                                           kAuthorizationFlagPartialRights | kAuthorizationFlagDestroyRights |
                                           kAuthorizationFlagPreAuthorize | kAuthorizationFlagNoData;
constexpr UInt32 kMaximumItems = 1024;

// Allocated once and never freed, so calls made while static objects are being destroyed still
// find it. The caller holds authorizationMutex().
std::set<AuthorizationOpaqueRef*>& liveTable()
{
    static auto* table = new std::set<AuthorizationOpaqueRef*>;
    return *table;
}

// An empty set is valid even with null items, but a null set is not. After this check judgeRights
// can build a string from each name without testing it.
bool isValidSet(const AuthorizationItemSet* set)
{
    if (!set || set->count > kMaximumItems || (set->count && !set->items))
        return false;
    for (UInt32 i = 0; i < set->count; ++i) {
        if (!set->items[i].name)
            return false;
    }
    return true;
}

AuthorizationRights* copyItemSet(const std::vector<std::string>& names)
{
    auto* set = static_cast<AuthorizationRights*>(std::calloc(1, sizeof(AuthorizationRights)));
    // One item more than needed, so that an empty list does not ask calloc for zero items. The
    // memory comes from calloc and strdup because AuthorizationFreeItemSet gives it back with
    // free.
    set->items = static_cast<AuthorizationItem*>(std::calloc(names.size() + 1, sizeof(AuthorizationItem)));
    for (const std::string& name : names)
        set->items[set->count++].name = strdup(name.c_str());
    return set;
}

// Judges each right: one already granted passes; a new one is judged only when the flags ask to extend. A refusal
// answers why the last right was refused; a cancelled dialog or a failure ends the judgement at once.
OSStatus judgeRights(const std::set<std::string>& held, const AuthorizationRights& rights, AuthorizationFlags flags,
                     std::vector<std::string>& granted)
{
    // With neither flag, a right not yet held is denied without polkit being asked.
    bool mayJudge = flags & (kAuthorizationFlagExtendRights | kAuthorizationFlagPreAuthorize);
    OSStatus refusal = errAuthorizationSuccess;
    for (UInt32 i = 0; i < rights.count; ++i) {
        std::string name = rights.items[i].name;
        OSStatus status = held.count(name) ? errAuthorizationSuccess
                          : mayJudge                         ? judgeAction(name, flags & kAuthorizationFlagInteractionAllowed)
                                                             : errAuthorizationDenied;
        if (status == errAuthorizationSuccess)
            granted.push_back(name);
        else if (status == errAuthorizationDenied || status == errAuthorizationInteractionNotAllowed)
            refusal = status;
        else
            return status;
    }
    // Given one right granted and one denied, kAuthorizationFlagPartialRights makes this a success
    // with the one name in granted; without the flag the denial is returned. With nothing granted
    // the refusal stands either way, and an empty set of rights succeeds.
    if (refusal != errAuthorizationSuccess && (!(flags & kAuthorizationFlagPartialRights) || granted.empty()))
        return refusal;
    return errAuthorizationSuccess;
}

}  // namespace

// Not recursive: newAuthorization, liveAuthorization, deleteAuthorization and externalize expect
// the caller to hold it, and calling a public function that locks it while holding it would
// deadlock.
std::mutex& authorizationMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

AuthorizationOpaqueRef* newAuthorization(uid_t uid)
{
    auto* authorization = new AuthorizationOpaqueRef;
    authorization->uid = uid;
    liveTable().insert(authorization);
    return authorization;
}

AuthorizationOpaqueRef* liveAuthorization(AuthorizationRef reference)
{
    auto* authorization = const_cast<AuthorizationOpaqueRef*>(reference);
    // Membership is tested by address first, so a pointer that is not in the table is refused
    // without being read. The uid test ends a reference's use once the process has changed its
    // real user.
    if (!liveTable().count(authorization) || authorization->uid != getuid())
        return nullptr;
    // Destroyed by another holder of its external form.
    if (authorization->hasToken && !TokenStore::isLive(authorization->token))
        return nullptr;
    return authorization;
}

void deleteAuthorization(AuthorizationOpaqueRef* authorization)
{
    liveTable().erase(authorization);
    delete authorization;
}

OSStatus externalize(AuthorizationOpaqueRef& authorization, AuthorizationExternalForm& form)
{
    // A second request reuses the token, so the forms made from one reference are identical.
    if (!authorization.hasToken) {
        std::string error;
        if (!TokenStore::create(authorization.token, error)) {
            std::fprintf(stderr, "Security: no external form: %s\n", error.c_str());
            return errAuthorizationExternalizeNotAllowed;
        }
        authorization.hasToken = true;
    }
    std::memcpy(form.bytes, authorization.token.data(), sizeof form.bytes);
    return errAuthorizationSuccess;
}

}  // namespace Security

using namespace Security;

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment*,
                             AuthorizationFlags flags, AuthorizationRef* authorization)
{
    if (flags & ~kKnownFlags)
        return errAuthorizationInvalidFlags;
    if (rights && !isValidSet(rights))
        return errAuthorizationInvalidSet;
    AuthorizationOpaqueRef* created;
    {
        std::lock_guard<std::mutex> lock(authorizationMutex());
        created = newAuthorization(getuid());
    }
    if (rights && rights->count) {
        // Runs after the lock above is released, since AuthorizationCopyRights takes the same
        // mutex itself.
        OSStatus status = AuthorizationCopyRights(created, rights, nullptr, flags, nullptr);
        // Without a place for the reference the call only tests the rights: the status is returned
        // and the reference freed.
        if (status != errAuthorizationSuccess || !authorization) {
            AuthorizationFree(created, kAuthorizationFlagDefaults);
            return status;
        }
    }
    if (authorization)
        *authorization = created;
    else
        AuthorizationFree(created, kAuthorizationFlagDefaults);
    return errAuthorizationSuccess;
}

OSStatus AuthorizationFree(AuthorizationRef reference, AuthorizationFlags flags)
{
    if (flags & ~kKnownFlags)
        return errAuthorizationInvalidFlags;
    std::lock_guard<std::mutex> lock(authorizationMutex());
    auto* authorization = const_cast<AuthorizationOpaqueRef*>(reference);
    // Looked up in the table directly rather than by liveAuthorization, so a reference whose token
    // was destroyed, or whose user no longer matches, can still be freed.
    if (!liveTable().count(authorization))
        return errAuthorizationInvalidRef;
    if (authorization->hasToken) {
        if (flags & kAuthorizationFlagDestroyRights)
            TokenStore::destroy(authorization->token);
        else
            TokenStore::leave(authorization->token);
    }
    deleteAuthorization(authorization);
    return errAuthorizationSuccess;
}

OSStatus AuthorizationCopyRights(AuthorizationRef reference, const AuthorizationRights* rights,
                                 const AuthorizationEnvironment*, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights)
{
    if (flags & ~kKnownFlags)
        return errAuthorizationInvalidFlags;
    if (!isValidSet(rights))
        return errAuthorizationInvalidSet;
    std::set<std::string> held;
    {
        std::lock_guard<std::mutex> lock(authorizationMutex());
        const AuthorizationOpaqueRef* authorization = liveAuthorization(reference);
        if (!authorization)
            return errAuthorizationInvalidRef;
        held = authorization->granted;
    }
    // Judged without the lock: a person may take minutes over the dialog, and the program's other authorization
    // calls go on meanwhile.
    std::vector<std::string> granted;
    OSStatus status = judgeRights(held, *rights, flags, granted);
    // A dialog cancelled on the third right therefore also drops the first two: nothing is
    // recorded or handed out.
    if (status != errAuthorizationSuccess)
        return status;
    std::lock_guard<std::mutex> lock(authorizationMutex());
    AuthorizationOpaqueRef* authorization = liveAuthorization(reference);
    if (!authorization)
        return errAuthorizationInvalidRef;  // freed while the person answered
    // Pre-authorized rights are reported to the caller but not kept in the reference, so a later
    // call does not find them held.
    if (!(flags & kAuthorizationFlagPreAuthorize))
        authorization->granted.insert(granted.begin(), granted.end());
    if (authorizedRights)
        *authorizedRights = copyItemSet(granted);
    return errAuthorizationSuccess;
}

OSStatus AuthorizationFreeItemSet(AuthorizationItemSet* set)
{
    if (!set)
        return errAuthorizationInvalidSet;
    for (UInt32 i = 0; i < set->count; ++i)
        std::free(const_cast<char*>(set->items[i].name));
    std::free(set->items);
    std::free(set);
    return errAuthorizationSuccess;
}

OSStatus AuthorizationMakeExternalForm(AuthorizationRef reference, AuthorizationExternalForm* externalForm)
{
    if (!externalForm)
        return errAuthorizationInvalidPointer;
    std::lock_guard<std::mutex> lock(authorizationMutex());
    AuthorizationOpaqueRef* authorization = liveAuthorization(reference);
    if (!authorization)
        return errAuthorizationInvalidRef;
    return externalize(*authorization, *externalForm);
}

OSStatus AuthorizationCreateFromExternalForm(const AuthorizationExternalForm* externalForm,
                                             AuthorizationRef* authorization)
{
    if (!externalForm || !authorization)
        return errAuthorizationInvalidPointer;
    Token token;
    // externalize copies by the form's size and this by the token's, so the two sizes must stay
    // equal.
    std::memcpy(token.data(), externalForm->bytes, token.size());
    std::lock_guard<std::mutex> lock(authorizationMutex());
    // Joined before the reference is made, so a refused token leaves no entry in the table.
    if (!TokenStore::join(token))
        return errAuthorizationInvalidRef;
    AuthorizationOpaqueRef* joined = newAuthorization(getuid());
    joined->hasToken = true;
    joined->token = token;
    *authorization = joined;
    return errAuthorizationSuccess;
}
