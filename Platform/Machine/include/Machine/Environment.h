// The environment as the package's libraries may trust it: not at all in a process that runs with rights its
// real user lacks.
#pragma once

namespace Machine {

// True in a process whose effective or saved user or group differs from its real one (root held in reserve
// included), or that the kernel started with raised rights (a set-user-ID program, gained capabilities): its
// environment is its real user's to set.
bool isSecureExecution();

// The variable's value; NULL when unset, and always NULL in secure execution, where the caller uses its root-owned
// defaults instead.
const char* userEnvironment(const char* name);

}  // namespace Machine
