// Programs started with root's rights through pkexec.
#pragma once

#include <string>
#include <vector>

namespace Security {

// pkexec, with whose set-user-ID root copy the system starts a program as root once polkit allowed its caller.
constexpr char kPkexecPath[] = "/usr/bin/pkexec";

// True in a program pkexec started (PKEXEC_UID names its caller, and its parent is that caller or pkexec). It began
// as root in every id; as it loaded, it took its caller back as its real and effective user and groups (PKEXEC_UID),
// keeping root as the saved user alone: it acts as the person, and takes root on only around the act that needs it
// (`Machine::RootForThisThread`).
bool wasStartedByPkexec();

// Root itself (real and effective user), or a program pkexec started as root: it holds every right, as polkit
// grants root every action, and needs nobody's proof.
bool isRoot();

// pkexec's command line that starts `path` with `arguments`, with no agent of pkexec's own: the caller's agent was
// already asked.
std::vector<std::string> pkexecCommand(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace Security
