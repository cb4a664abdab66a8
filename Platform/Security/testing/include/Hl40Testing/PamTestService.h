// The authorization helper's PAM service for tests: a password file of the test's own instead of the system's
// accounts, laid over /etc/pam.d where only this process and its children see it.
#pragma once

#include <filesystem>
#include <string>

namespace Hl40Testing {

// Moves this process (it must run as root and have no other thread yet) into a mount namespace of its own and lays
// there, over /etc/pam.d, a copy of the machine's services with the helper's service backed by libpam-wrapper's
// pam_matrix module and a password file in `folder` that gives `user` the password `password`. The machine's
// /etc/pam.d stays untouched. Empty when done; else why it cannot be done here (a test then skips).
std::string usePamTestService(const std::filesystem::path& folder, const std::string& user,
                              const std::string& password);

}  // namespace Hl40Testing
