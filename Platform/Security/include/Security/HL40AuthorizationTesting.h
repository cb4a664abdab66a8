// Test seam of Authorization Services: judge rights by another rights file than the installed one.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// NULL returns to the installed file. Programs never call this: the file they trust is the one beside the library.
void HL40AuthorizationSetRightsFile(const char* path);

#ifdef __cplusplus
}
#endif
