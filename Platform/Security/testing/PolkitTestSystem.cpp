// Starting polkitd on a private system bus in a mount namespace of the test's own.
#include <Hl40Testing/PolkitTestSystem.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace Hl40Testing {

namespace fs = std::filesystem;

namespace {

// Builds a disposable polkit environment around the calling process and takes its daemons down
// again. Setup checks its requirements first, then enters a private mount namespace, covers
// account, PAM, bus and policy paths with the test's copies, and only then starts the bus and
// polkitd, which inherit those mounts through fork. Failures travel as a sentence to the caller,
// empty meaning success. The daemons' process ids are kept in file-wide variables, so the realtime
// daemon can be started only after the bus, and one stop call ends them.
constexpr char kPolkitd[] = "/usr/lib/polkit-1/polkitd";
constexpr char kBusSocket[] = "/run/dbus/system_bus_socket";

constexpr char kRealtimeKitDaemon[] = "/usr/libexec/rtkit-daemon";

// Zero means not running; startRealtimeKitTestDaemon relies on this for the bus, and
// stopPolkitTestSystem resets each id to it.
pid_t s_polkitd = 0;
pid_t s_bus = 0;
pid_t s_realtimeKit = 0;

// A file that cannot be opened reads as empty text, not as an error.
std::string readFile(const fs::path& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Started so that it ends with this process, however the test ends.
pid_t start(std::vector<std::string> argv)
{
    // execv wants a null-ended array of writable strings; the pointers refer into argv, which this
    // function owns by value until the exec.
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The setting survives execv, so the started program receives SIGTERM when its parent
        // goes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execv(pointers[0], pointers.data());
        // _exit skips the exit handlers and buffered output inherited from the parent. A failed
        // exec therefore shows only as status 127, never in start's result.
        _exit(127);
    }
    // A failed fork becomes 0, so callers can test the id as a boolean.
    return pid > 0 ? pid : 0;
}

bool bindOver(const fs::path& copy, const char* target)
{
    return mount(copy.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

// The machine's account files with the test's accounts added, laid over /etc.
bool layAccounts(const fs::path& folder, const std::vector<TestAccount>& accounts)
{
    std::string passwd = readFile("/etc/passwd"), group = readFile("/etc/group"), shadow = readFile("/etc/shadow");
    std::string administrators;
    for (const TestAccount& account : accounts) {
        std::string id = std::to_string(account.uid);
        // The uid doubles as the gid, matching the group of the same name added below.
        passwd += account.name + ":x:" + id + ":" + id + "::" + folder.string() + ":/bin/sh\n";
        group += account.name + ":x:" + id + ":\n";
        // The "!" matches no password hash; passwords are checked through the PAM service that
        // layPamService writes.
        shadow += account.name + ":!:19000:0:99999:7:::\n";
        if (account.administrator)
            administrators += (administrators.empty() ? "" : ",") + account.name;
    }
    // The sudo group's members are the test's administrators alone.
    std::string sudo = "\nsudo:x:27:";
    // The leading newline ties the match to the start of a line, so a group whose name merely ends
    // in "sudo" is not taken.
    size_t at = group.find(sudo);
    if (at == std::string::npos)
        return false;
    // The search starts at at + 1 to pass the newline that begins the match. For
    // "\nsudo:x:27:alice\n" the next newline is at + 16, and 16 minus the 11 matched characters
    // replaces the 5 of "alice".
    group.replace(at + sudo.size(), group.find('\n', at + 1) - at - sudo.size(), administrators);
    std::ofstream(folder / "passwd") << passwd;
    std::ofstream(folder / "group") << group;
    std::ofstream(folder / "shadow") << shadow;
    fs::permissions(folder / "shadow", fs::perms::owner_read | fs::perms::owner_write);
    return bindOver(folder / "passwd", "/etc/passwd") && bindOver(folder / "group", "/etc/group") &&
           bindOver(folder / "shadow", "/etc/shadow");
}

// Each account's password checked by pam_matrix, then the second questions of the accounts that have them.
bool layPamService(const fs::path& folder, const std::vector<TestAccount>& accounts)
{
    const fs::path services = folder / "pam.d", passwords = folder / "passdb", answers = folder / "answers";
    std::error_code error;
    // Existing files are not overwritten, so a folder already used for this makes the copy fail.
    fs::copy("/etc/pam.d", services, fs::copy_options::recursive, error);
    std::ofstream list(passwords), answerList(answers);
    for (const TestAccount& account : accounts) {
        list << account.name << ":" << account.password << ":polkit-1\n";
        if (!account.secondAnswer.empty())
            answerList << account.name << ":" << account.secondAnswer << "\n";
    }
    const std::string rule = std::string(HL40_PAM_MATRIX) + " passdb=" + passwords.string() + "\n";
    std::ofstream service(services / "polkit-1");
    service << "auth required " << rule;
    // tellp counts characters still buffered, so this tells whether any account has a second
    // answer before the file is flushed.
    if (answerList.tellp() > 0)
        service << "auth required " << HL40_PAM_SECOND_QUESTION << " answers=" << answers.string() << "\n";
    service << "account required " << rule;
    // The streams flush when they are destroyed on return, after the bind; the mount shows the
    // same files, so their text is there before any daemon starts.
    return !error && bindOver(services, "/etc/pam.d");
}

bool ownsName(const char* name)
{
    const std::string command = "/usr/bin/dbus-send --system --print-reply --dest=org.freedesktop.DBus "
                                "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:" +
                                std::string(name);
    FILE* reply = popen(command.c_str(), "r");
    if (!reply)
        return false;
    // One byte stays unread, and no output at all counts as the name not being owned.
    char text[256] = {};
    const size_t length = fread(text, 1, sizeof(text) - 1, reply);
    pclose(reply);
    return std::string(text, length).find("boolean true") != std::string::npos;
}

bool waitFor(const fs::path& path)
{
    // Up to 500 waits of 10 ms, about five seconds; the check after the loop decides.
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}

}  // namespace

std::string startPolkitTestSystem(const fs::path& folder, const std::vector<TestAccount>& accounts,
                                  const fs::path& actions, const fs::path& rules)
{
    const fs::path module = HL40_PAM_MATRIX;
    if (module.empty() || !fs::exists(module))
        return "libpam-wrapper's pam_matrix module is not installed";
    const bool secondQuestions = std::any_of(accounts.begin(), accounts.end(),
                                             [](const TestAccount& account) { return !account.secondAnswer.empty(); });
    if (secondQuestions && !fs::exists(HL40_PAM_SECOND_QUESTION))
        return "the tests' PAM module for second questions is not built (PAM's development files are missing)";
    if (!fs::exists(kPolkitd) || !fs::exists("/usr/bin/pkexec") || !fs::exists("/usr/bin/dbus-daemon"))
        return "polkitd, pkexec or dbus-daemon is not installed";
    if (geteuid() != 0)
        return "a private polkit needs root";
    // Making every mount private, recursively, keeps the later binds from propagating back to the
    // machine's namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "no private mount namespace here";
    if (!layAccounts(folder, accounts) || !layPamService(folder, accounts))
        return "the test's accounts and PAM service cannot be laid over /etc";
    // The empty tmpfs also hides the machine's own bus socket, so waitFor below can only find the
    // private one.
    if (mount("tmpfs", "/run/dbus", "tmpfs", 0, "mode=0755") != 0 ||
        !bindOver(actions, "/usr/share/polkit-1/actions") ||
        (!rules.empty() && !bindOver(rules, "/etc/polkit-1/rules.d")))
        return "no private /run/dbus or polkit actions folder here";
    // Without --nofork the daemon would leave the process whose id is kept here for stopping it.
    s_bus = start({"/usr/bin/dbus-daemon", "--system", "--nofork", "--nopidfile"});
    if (!s_bus || !waitFor(kBusSocket))
        return "the private system bus does not start";
    s_polkitd = start({kPolkitd, "--no-debug"});
    // polkitd is ready once it owns its name on the bus; pkaction waits for it.
    pid_t check = start({"/usr/bin/pkaction"});
    int status = 0;
    // An exit by signal or a nonzero status from pkaction counts as failure. The bus may already
    // be running then, and its id stays stored for stopPolkitTestSystem.
    if (!s_polkitd || !check || waitpid(check, &status, 0) != check || !WIFEXITED(status) || WEXITSTATUS(status))
        return "polkitd does not start";
    return {};
}

std::string startRealtimeKitTestDaemon()
{
    if (!fs::exists(kRealtimeKitDaemon))
        return "rtkit-daemon is not installed";
    if (!s_bus)
        return "no private system bus";
    // As root and without its own watchdog: the test's namespace has no rtkit account to drop to, and the test's
    // threads never run long.
    s_realtimeKit = start({kRealtimeKitDaemon, "--no-canary", "--no-drop-privileges", "--no-chroot"});
    // The id only proves that fork worked, so readiness is judged by the bus name; a failed fork
    // ends the loop at once.
    for (int i = 0; i < 500 && s_realtimeKit && !ownsName("org.freedesktop.RealtimeKit1"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!s_realtimeKit || !ownsName("org.freedesktop.RealtimeKit1"))
        return "rtkit-daemon does not start";
    return {};
}

void stopPolkitTestSystem()
{
    // The bus goes last, since the other two are its clients.
    for (pid_t* pid : {&s_realtimeKit, &s_polkitd, &s_bus}) {
        // kill with 0 would signal this process's whole group, so daemons that never started are
        // passed over, and a repeated stop does nothing.
        if (*pid > 0) {
            kill(*pid, SIGTERM);
            // Reaping waits until the daemon has really ended and leaves no zombie behind.
            waitpid(*pid, nullptr, 0);
            *pid = 0;
        }
    }
}

}  // namespace Hl40Testing
