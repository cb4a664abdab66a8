// The system's polkit for tests: a private system bus and polkitd with the tests' actions, accounts and a PAM
// service of their own, seen only by this process and its children; the machine's /etc, /run and polkit actions
// stay untouched.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Hl40Testing {

struct TestAccount {
    std::string name;
    uid_t uid;
    bool administrator;    // a member of the "sudo" group, which the system's polkit rules make administrators
    std::string password;  // checked by libpam-wrapper's pam_matrix behind polkit's PAM service
    std::string secondAnswer = {};  // when given, PAM then asks kSecondPamQuestion, which this answers
};

// The second question the tests' PAM service asks an account with a second answer, in PAM's own words: the agent
// shows it in its dialog, where a test finds its run of full blocks in a picture of the dialog.
inline constexpr char kSecondPamQuestion[] =
    "Code from your token \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588:";

// Moves this process (it must run as root and have no other thread yet) into a mount namespace of its own and there
// lays copies of /etc/passwd, /etc/group and /etc/shadow with the accounts added, polkit's PAM service backed by a
// password file of the test's (and the tests' own module for the second questions), a tmpfs over /run/dbus with a
// system bus of its own, and `actions` (a folder of policy files) over /usr/share/polkit-1/actions, and `rules` (a
// folder of rules files, if given) over /etc/polkit-1/rules.d; then starts polkitd. Files go in `folder`. Empty when
// done; else why it cannot be done here (a test then skips).
std::string startPolkitTestSystem(const std::filesystem::path& folder, const std::vector<TestAccount>& accounts,
                                  const std::filesystem::path& actions, const std::filesystem::path& rules = {});

// Starts rtkit-daemon on the private system bus started before, whose polkit must grant RealtimeKit's actions (its
// policy among `actions`, a rule among `rules`). Empty once it answers; else why it cannot be done here.
std::string startRealtimeKitTestDaemon();

// Ends rtkit-daemon, polkitd and the bus.
void stopPolkitTestSystem();

}  // namespace Hl40Testing
