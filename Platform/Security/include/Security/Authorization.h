// Authorization Services: rights asked for by name, each a polkit action judged by the system's polkit.
#pragma once

#include <MacTypes.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    errAuthorizationSuccess = 0,
    errAuthorizationInvalidSet = -60001,
    errAuthorizationInvalidRef = -60002,
    errAuthorizationInvalidTag = -60003,
    errAuthorizationInvalidPointer = -60004,
    errAuthorizationDenied = -60005,
    errAuthorizationCanceled = -60006,
    errAuthorizationInteractionNotAllowed = -60007,
    errAuthorizationInternal = -60008,
    errAuthorizationExternalizeNotAllowed = -60009,
    errAuthorizationInternalizeNotAllowed = -60010,
    errAuthorizationInvalidFlags = -60011,
    errAuthorizationToolExecuteFailure = -60031,
    errAuthorizationToolEnvironmentError = -60032,
    errAuthorizationBadAddress = -60033,
};

typedef UInt32 AuthorizationFlags;
enum {
    kAuthorizationFlagDefaults = 0,
    kAuthorizationFlagInteractionAllowed = 1u << 0,
    kAuthorizationFlagExtendRights = 1u << 1,
    kAuthorizationFlagPartialRights = 1u << 2,
    kAuthorizationFlagDestroyRights = 1u << 3,
    kAuthorizationFlagPreAuthorize = 1u << 4,
    kAuthorizationFlagNoData = 1u << 20,
};

typedef const struct AuthorizationOpaqueRef* AuthorizationRef;
typedef const char* AuthorizationString;

typedef struct {
    AuthorizationString name;
    size_t valueLength;
    void* value;
    UInt32 flags;
} AuthorizationItem;

typedef struct {
    UInt32 count;
    AuthorizationItem* items;
} AuthorizationItemSet;

typedef AuthorizationItemSet AuthorizationRights;
typedef AuthorizationItemSet AuthorizationEnvironment;

enum { kAuthorizationExternalFormLength = 32 };
typedef struct {
    char bytes[kAuthorizationExternalFormLength];
} AuthorizationExternalForm;

// Makes an authorization for the calling user. With rights and kAuthorizationFlagExtendRights, they are asked for
// at once (as AuthorizationCopyRights does); a refusal then makes no authorization. authorization may be NULL to
// only check the rights.
OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization);

// Frees the reference. kAuthorizationFlagDestroyRights also ends the authorization for every process that holds
// it through its external form.
OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

// Asks for rights. A right already granted to the authorization passes; a new one needs
// kAuthorizationFlagExtendRights and is judged by polkit for this process (its real user; root for a program pkexec
// started). An administrator proves who they are in polkit's authentication agent (the desktop's, or the package's
// own dialog) when kAuthorizationFlagInteractionAllowed is given; polkit keeps the proof a few minutes for that
// session. A refusal answers errAuthorizationDenied (also after three passwords not accepted),
// errAuthorizationCanceled when the person cancelled the dialog, errAuthorizationInteractionNotAllowed when a proof
// is needed but nobody may or can be asked; a failure to judge (no polkitd, a right it does not know) answers
// errAuthorizationInternal. With kAuthorizationFlagPartialRights the granted part is enough; authorizedRights (if
// not NULL) receives the granted rights, to be freed with AuthorizationFreeItemSet.
OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights);

OSStatus AuthorizationFreeItemSet(AuthorizationItemSet* set);

// The external form is an unguessable token that only processes of the creator's user can turn back into the
// authorization, and only while a process holds it and it was not destroyed.
OSStatus AuthorizationMakeExternalForm(AuthorizationRef authorization, AuthorizationExternalForm* externalForm);
OSStatus AuthorizationCreateFromExternalForm(const AuthorizationExternalForm* externalForm,
                                             AuthorizationRef* authorization);

// Starts the program at the absolute path pathToTool with the given arguments (NULL-terminated, never through a
// shell) with root's rights through pkexec, when one of polkit's actions names exactly that program and argument and
// polkit allows this process to take it (asking the person if need be); otherwise errAuthorizationToolExecuteFailure
// (no such action) or the refusal's code, and nothing starts. With communicationsPipe the caller gets a stream to the
// program's standard input. The program is the caller's child: wait for it with wait(). It runs with effective user
// root and the caller's user as its real one, and finds an authorization with AuthorizationCopyPrivilegedReference.
OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                            AuthorizationFlags options, char* const* arguments,
                                            FILE** communicationsPipe);

// In a program started by AuthorizationExecuteWithPrivileges: an authorization of its own, judged as root's;
// errAuthorizationInvalidRef in any other program.
OSStatus AuthorizationCopyPrivilegedReference(AuthorizationRef* authorization, AuthorizationFlags flags);

#ifdef __cplusplus
}
#endif
