// Programs started with root's rights through pkexec.
#pragma once

#include <string>
#include <vector>

namespace Security {

// pkexec, with whose set-user-ID root copy the system starts a program as root once polkit allowed its caller.
constexpr char kPkexecPath[] = "/usr/bin/pkexec";

// True in a program pkexec started. It began as root in every id; as it loaded, it took its caller's user back as
// its real one (PKEXEC_UID, which pkexec sets), keeping root as the effective and saved user, as a set-user-ID root
// program runs: so it reaches the person's files with the person's rights.
bool wasStartedByPkexec();

// Root itself (real and effective user), or a program pkexec started as root: it holds every right, as polkit
// grants root every action, and needs nobody's proof.
bool isRoot();

// pkexec's command line that starts `path` with `arguments`, with no agent of pkexec's own: the caller's agent was
// already asked.
std::vector<std::string> pkexecCommand(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace Security
