// The system's polkit authority, which judges every right: asked about this process over the system bus.
#pragma once

#include <string>
#include <vector>

namespace Security {

enum class PolkitAnswer {
    Authorized,
    NeedsProof,  // an administrator must prove who they are, and nobody could be asked
    Denied,
    Dismissed,   // the person cancelled the authentication dialog
    Failed,      // no authority, or an action it does not know
};

// Whether this process may take the action. With interaction allowed, polkit asks the person through the
// authentication agent of the process or of its session; a proof is kept by polkit for a short while, for this
// session (or this process outside a session) alone. The process is judged as its real user.
PolkitAnswer checkAuthorization(const std::string& action, bool allowInteraction);

// The package's action that starts the program `path` with exactly `arguments` through pkexec (its annotations name
// the program and its one argument); empty when there is none.
std::string execActionFor(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace Security
