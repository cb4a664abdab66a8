// Test seam of Authorization Services: judge rights by another rights file than the installed one.
#pragma once

#include <Security/Authorization.h>

#ifdef __cplusplus
extern "C" {
#endif

// NULL returns to the installed file. Programs never call this: the file they trust is the one beside the library.
void HL40AuthorizationSetRightsFile(const char* path);

// Grants the right to the authorization (and to every process that holds its external form) as if its user had
// just proved who they are, as an installer that asked for it beforehand does. Only a process with effective user
// root may: errAuthorizationDenied otherwise.
OSStatus HL40AuthorizationGrantAsProved(AuthorizationRef authorization, const char* right);

#ifdef __cplusplus
}
#endif
