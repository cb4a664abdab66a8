// The installed uninstall tool in a temporary root: exactly the package's files (and, when asked, the users'
// package preferences) go; links in homes are never followed; hostile input and refused rights touch nothing.
#include "DescriptorRemoval.h"

#include <Security/Security.h>

#include <Hl40Testing/OtherUser.h>
#include <Hl40Testing/PolkitTestSystem.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
// Accounts of the test's own, by ids no other run holds. An administrator, in the sudo group.
const uid_t kAdministrator = Hl40Testing::claimTestUser();
// An administrator of the test's whom no rule lets in: they prove who they are with their password.
const uid_t kProvingAdministrator = Hl40Testing::claimTestUser();
const char* const kProvingPassword = "provers-password";
const char* const kToolPath = "usr/libexec/hl40-uninstall-tool";
const std::string kPreferences = "Library/Preferences/";
const std::string kPresets = "Library/Application Support/Compressor/Velnor ZYN H.264 Settings/";
const std::string kPresetsSource = "Library/Application Support/Velnor Video/Compressor Presets/";

void writeFile(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Every entry below a folder (links not followed), as relative paths.
std::set<std::string> entriesUnder(const fs::path& folder)
{
    std::set<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        entries.insert(fs::relative(entry.path(), folder).string());
    return entries;
}

std::string externalForm(AuthorizationRef authorization)
{
    AuthorizationExternalForm form;
    if (AuthorizationMakeExternalForm(authorization, &form) != errAuthorizationSuccess)
        return {};
    return std::string(form.bytes, sizeof form.bytes);
}

std::string flag(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

struct ToolRun {
    std::string input;             // standard input, after the child's own form when it makes one
    bool asNobody = false;         // real user 65534, effective root (a set-user-ID tool started by nobody)
    bool selfRepair = false;       // "--self-repair", as pkexec starts it (but not started by pkexec)
    bool unprivileged = false;     // wholly user 65534, as a person starts the installed tool
    bool administrator = false;    // the test's administrator instead, whom polkit's rules here let uninstall
    std::function<void()> atStart = {};  // run once the kernel started the tool, before the tool's first instruction
    // A set-user-ID program runs without $ORIGIN run paths: the refusals run the build's copy of the tool, which
    // asks for the right before it looks for its root.
    const char* path() const { return asNobody ? TOOL_PATH : nullptr; }
};

// polkit's rules of the test: its first administrator may uninstall without a password, as after the uninstaller
// asked.
const char* const kRules = R"(polkit.addRule(function(action, subject) {
    if (action.id.indexOf("com.velnor.kdt.") == 0 && subject.user == "hl40admin")
        return polkit.Result.YES;
});
)";

class UninstallTool : public testing::Test {
protected:
    // polkitd on a private system bus, with the actions of the install each test makes.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/hl40-uninstall-polkit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        chmod(pattern, 0755);
        s_polkit = pattern;
        fs::create_directories(s_polkit / "actions");
        fs::create_directories(s_polkit / "rules");
        std::ofstream(s_polkit / "rules/50-test.rules") << kRules;
        std::ofstream(s_polkit / "actions/com.velnor.kdt.hl40.uninstall.policy") << "";
        s_unavailable = Hl40Testing::startPolkitTestSystem(
            s_polkit,
            {{"hl40admin", kAdministrator, true, "unused"}, {"hl40prover", kProvingAdministrator, true, kProvingPassword}},
            s_polkit / "actions", s_polkit / "rules");
    }
    static void TearDownTestSuite()
    {
        Hl40Testing::stopPolkitTestSystem();
        fs::remove_all(s_polkit);
        for (uid_t user : {kAdministrator, kProvingAdministrator})
            fs::remove_all("/tmp/hl40-" + std::to_string(user));  // the accounts' runtime folders
    }

    // polkitd reads the actions folder again when it changes: the install's actions are in force once it names
    // the installed tool.
    void layInstalledActions()
    {
        const std::string policy = "usr/share/polkit-1/actions/com.velnor.kdt.hl40.uninstall.policy";
        fs::copy_file(root / policy, s_polkit / "actions/next.policy", fs::copy_options::overwrite_existing);
        fs::rename(s_polkit / "actions/next.policy", s_polkit / "actions/com.velnor.kdt.hl40.uninstall.policy");
        const std::string check = "pkaction --verbose --action-id com.velnor.kdt.hl40.run-uninstall-tool 2>/dev/null"
                                  " | grep -qF '" + (root / kToolPath).string() + "'";
        for (int i = 0; i < 500 && std::system(check.c_str()) != 0; ++i)
            usleep(10000);
    }

    void SetUp() override
    {
        ASSERT_EQ(getuid(), 0u) << "the tool runs as root; refusals drop to an unprivileged user";
        if (!s_unavailable.empty())
            GTEST_SKIP() << s_unavailable;
        // The package's agent finds no display here: it refuses a user who is not an administrator and asks nobody.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        char pattern[] = "/tmp/hl40-uninstall-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        chmod(pattern, 0755);  // an unprivileged user starts the installed tool
        folder = pattern;
        root = folder / "root";
        outside = folder / "outside";
        fs::create_directories(root);
        seedHomes();
        seeded = entriesUnder(folder);
        ASSERT_EQ(std::system((std::string(CMAKE_COMMAND) + " --install '" + BUILD_DIR + "' --prefix '" +
                               root.string() + "' >/dev/null").c_str()),
                  0);
        ASSERT_TRUE(fs::is_regular_file(root / kToolPath));
        installed = entriesUnder(folder);
        layInstalledActions();
    }
    void TearDown() override { fs::remove_all(folder); }

    static inline fs::path s_polkit;
    static inline std::string s_unavailable;

    // alice: the package's preferences and presets beside her own; mallory: links out of her home everywhere the
    // tool looks; eve: her home is a link.
    void seedHomes()
    {
        const fs::path alice = root / "home/alice";
        writeFile(alice / kPreferences / "com.velnor.kdt.Velnor HL40.plist");
        writeFile(alice / kPreferences / "com.velnor.kdt.Lopaki_Capture.plist");
        writeFile(alice / kPreferences / "com.apple.FinalCutPro.plist");
        writeFile(alice / kPreferences / "Final Cut Pro User Data/Final Cut Pro 7.0 Prefs.fcset");
        writeFile(alice / kPreferences / "own.plist");
        writeFile(root / kPresetsSource / "HD.setting");
        writeFile(root / kPresetsSource / "SD/NTSC.setting");
        writeFile(alice / kPresets / "HD.setting");
        writeFile(alice / kPresets / "SD/NTSC.setting");
        writeFile(alice / kPresets / "Mine.setting");
        writeFile(alice / kPresets / "Velnor.group");
        const std::string onlyPackage = "Library/Application Support/Compressor/Settings/Velnor ZYN H.264 Settings/";
        writeFile(alice / onlyPackage / "HD.setting");
        writeFile(alice / onlyPackage / "SD/NTSC.setting");
        writeFile(alice / onlyPackage / "Velnor.group");

        writeFile(outside / "Preferences/com.apple.FinalCutPro.plist");
        writeFile(outside / "Preferences/com.velnor.kdt.Velnor HL40.plist");
        writeFile(outside / "Compressor/Velnor ZYN H.264 Settings/HD.setting");
        writeFile(outside / "SD/NTSC.setting");
        writeFile(outside / "HD.setting");
        const fs::path mallory = root / "home/mallory";
        fs::create_directories(mallory / "Library");
        fs::create_directory_symlink(outside / "Preferences", mallory / "Library/Preferences");
        fs::create_directories(mallory / "Library/Application Support");
        fs::create_directory_symlink(outside / "Compressor", mallory / "Library/Application Support/Compressor");
        const fs::path trent = root / "home/trent";
        fs::create_directories(trent / kPresets);
        fs::create_directory_symlink(outside / "SD", trent / kPresets / "SD");
        fs::create_symlink(outside / "HD.setting", trent / kPresets / "HD.setting");
        fs::create_directory_symlink(outside / "Preferences", root / "home/eve");
    }

    // Runs the installed tool; its exit status (255 for -1).
    int runTool(const ToolRun& run)
    {
        const std::string tool = run.path() ? run.path() : (root / kToolPath).string();
        const pid_t pid = fork();
        if (pid == 0) {
            std::string input = run.input;
            if (run.asNobody || run.unprivileged) {
                AuthorizationRef authorization = nullptr;
                const uid_t user = run.administrator ? kAdministrator : kNobody;
                const uid_t effective = run.unprivileged ? user : 0;
                unsetenv("XDG_RUNTIME_DIR");
                if (setgroups(0, nullptr) != 0 || setresgid(user, effective, effective) != 0 ||
                    setresuid(user, effective, effective) != 0 ||
                    AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization) != 0)
                    _exit(100);
                if (!run.selfRepair)
                    input = externalForm(authorization) + input;
            }
            const int in = memfd_create("input", 0);
            if (in < 0 || write(in, input.data(), input.size()) != ssize_t(input.size()) ||
                lseek(in, 0, SEEK_SET) != 0 || dup2(in, STDIN_FILENO) < 0)
                _exit(101);
            if (run.atStart && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                _exit(103);
            if (run.selfRepair)
                execl(tool.c_str(), tool.c_str(), "--self-repair", nullptr);
            else
                execl(tool.c_str(), tool.c_str(), nullptr);
            _exit(102);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (run.atStart && WIFSTOPPED(status)) {  // stopped by the exec it is traced through
            run.atStart();
            ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            waitpid(pid, &status, 0);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The root's own authorization, held by this process while the tool runs.
    std::string rootForm()
    {
        if (!authorization)
            AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization);
        return externalForm(authorization);
    }

    // What is left after a removal: what the test seeded but the package's files of the homes (and, with the flag,
    // the users' package preferences); the install is gone.
    void expectPackageRemoved(int32_t removeSettings)
    {
        std::set<std::string> expected = seeded;
        for (const char* gone :
             {"root/home/alice/Library/Preferences/com.apple.FinalCutPro.plist",
              "root/home/alice/Library/Preferences/Final Cut Pro User Data/Final Cut Pro 7.0 Prefs.fcset",
              "root/home/alice/Library/Application Support/Compressor/Velnor ZYN H.264 Settings/HD.setting",
              "root/home/alice/Library/Application Support/Compressor/Velnor ZYN H.264 Settings/SD/NTSC.setting",
              "root/home/alice/Library/Application Support/Compressor/Velnor ZYN H.264 Settings/SD",
              "root/home/alice/Library/Application Support/Compressor/Settings/Velnor ZYN H.264 Settings",
              "root/home/alice/Library/Application Support/Compressor/Settings/Velnor ZYN H.264 Settings/HD.setting",
              "root/home/alice/Library/Application Support/Compressor/Settings/Velnor ZYN H.264 Settings/SD",
              "root/home/alice/Library/Application Support/Compressor/Settings/Velnor ZYN H.264 Settings/SD/"
              "NTSC.setting",
              "root/home/alice/Library/Application Support/Compressor/Settings/Velnor ZYN H.264 Settings/"
              "Velnor.group"})
            EXPECT_EQ(expected.erase(gone), 1u) << gone;
        if (removeSettings) {
            for (const char* gone : {"root/home/alice/Library/Preferences/com.velnor.kdt.Velnor HL40.plist",
                                     "root/home/alice/Library/Preferences/com.velnor.kdt.Lopaki_Capture.plist"})
                EXPECT_EQ(expected.erase(gone), 1u) << gone;
        }
        const std::set<std::string> left = entriesUnder(folder);
        for (const std::string& entry : left)
            EXPECT_EQ(expected.count(entry), 1u) << "left behind: " << entry;
        for (const std::string& entry : expected)
            EXPECT_EQ(left.count(entry), 1u) << "removed: " << entry;
    }

    struct Uninstall {
        int status = -1;  // the tool's exit status, kNotProved when the uninstaller's own proof failed
        int asked = 0;    // how often the person was asked for their password
        std::string said;  // the uninstaller's and the tool's standard error
    };
    static constexpr int kNotProved = 200;

    // The uninstall as the proving administrator does it: the uninstaller's process proves the right, the password typed on polkit's text agent (`pkttyagent`, registered
    // for that process alone, on a terminal of the test's), then starts the installed tool with its authorization's
    // external form and the flag, as the uninstaller application does. There is no display for the package's
    // agent: an ask of the tool's own finds nobody to answer.
    Uninstall uninstallAsThePerson()
    {
        const std::string tool = (root / kToolPath).string(), said = (s_polkit / "said").string();
        int go[2], done[2], registered[2];
        if (pipe2(go, O_CLOEXEC) != 0 || pipe2(done, O_CLOEXEC) != 0)
            return {};
        const pid_t uninstaller = fork();
        if (uninstaller == 0) {
            close(go[1]);
            close(done[0]);
            const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            char byte = 0;
            for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
                unsetenv(variable);
            if (out < 0 || dup2(out, STDERR_FILENO) < 0 || setgroups(0, nullptr) != 0 ||
                setresgid(kProvingAdministrator, kProvingAdministrator, kProvingAdministrator) != 0 ||
                setresuid(kProvingAdministrator, kProvingAdministrator, kProvingAdministrator) != 0 ||
                read(go[0], &byte, 1) != 1)
                _exit(100);
            AuthorizationRef authorization = nullptr;
            AuthorizationItem item = {"com.velnor.kdt.Hl40Uninstaller", 0, nullptr, 0};
            AuthorizationRights rights = {1, &item};
            if (AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization) != 0 ||
                AuthorizationCopyRights(authorization, &rights, nullptr,
                                        kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights,
                                        nullptr) != errAuthorizationSuccess)
                _exit(kNotProved);
            const std::string input = externalForm(authorization) + flag(0);
            const pid_t started = fork();
            if (started == 0) {
                const int in = memfd_create("input", 0);
                if (in < 0 || write(in, input.data(), input.size()) != ssize_t(input.size()) ||
                    lseek(in, 0, SEEK_SET) != 0 || dup2(in, STDIN_FILENO) < 0)
                    _exit(101);
                execl(tool.c_str(), tool.c_str(), nullptr);
                _exit(102);
            }
            int status = 0;
            _exit(waitpid(started, &status, 0) == started && WIFEXITED(status) ? WEXITSTATUS(status) : 103);
        }
        close(go[0]);
        close(done[1]);
        // Made once the uninstaller is apart, so that only the agent holds the end it closes.
        if (pipe2(registered, O_CLOEXEC) != 0)
            registered[0] = registered[1] = -1;
        int terminal = -1;
        const pid_t agent = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (agent == 0) {
            const std::string process = std::to_string(uninstaller);
            const std::string notify = std::to_string(dup(registered[1]));  // without close-on-exec
            execl("/usr/bin/pkttyagent", "pkttyagent", "--process", process.c_str(), "--notify-fd", notify.c_str(),
                  nullptr);
            _exit(127);
        }
        close(registered[1]);
        char byte = 0;
        Uninstall result;
        // The agent closes its end once it is registered.
        if (agent > 0 && read(registered[0], &byte, 1) == 0 && write(go[1], "g", 1) == 1)
            result.asked = answerThePasswordQuestions(terminal, done[0]);
        close(go[1]);
        int status = 0;
        waitpid(uninstaller, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (agent > 0) {
            kill(agent, SIGTERM);
            waitpid(agent, nullptr, 0);
        }
        for (int fd : {terminal, done[0], registered[0]})
            close(fd);
        std::ifstream in(said);
        result.said.assign(std::istreambuf_iterator<char>(in), {});
        return result;
    }

    // Types the password at each of the agent's password questions on the terminal, until the uninstaller ended
    // (`ended` closes); how many were asked.
    static int answerThePasswordQuestions(int terminal, int ended)
    {
        int asked = 0;
        std::string shown;
        pollfd watched[] = {{terminal, POLLIN, 0}, {ended, POLLIN, 0}};
        while (poll(watched, 2, -1) > 0 && !(watched[1].revents & (POLLIN | POLLHUP))) {
            char chunk[256];
            const ssize_t got = read(terminal, chunk, sizeof chunk);
            if (got <= 0)
                break;
            shown.append(chunk, size_t(got));
            std::string typed;
            if (shown.find("Choose identity") != std::string::npos) {
                // Among the administrators, "<n>. <name> (<user>)" a line each, the person picks themselves.
                const size_t line = shown.rfind('\n', shown.find("hl40prover")) + 1;
                typed = std::to_string(std::atoi(shown.c_str() + line)) + "\n";
            } else if (shown.find("assword:") != std::string::npos) {
                ++asked;
                typed = kProvingPassword + std::string("\n");
                // The agent turns echo off after its question, discarding what was typed before: typed once it has.
                termios modes {};
                for (int i = 0; i < 3000 && tcgetattr(terminal, &modes) == 0 && (modes.c_lflag & ECHO); ++i)
                    usleep(10000);
            }
            if (!typed.empty()) {
                shown.clear();
                if (write(terminal, typed.data(), typed.size()) != ssize_t(typed.size()))
                    break;
            }
        }
        return asked;
    }

    fs::path folder, root, outside;
    std::set<std::string> seeded, installed;
    AuthorizationRef authorization = nullptr;
};

TEST_F(UninstallTool, RemovesExactlyThePackageAndWithTheFlagTheUsersPackagePreferences)
{
    for (int32_t removeSettings : {0, 1}) {
        SCOPED_TRACE(removeSettings);
        if (removeSettings) {
            TearDown();
            SetUp();
        }
        ASSERT_EQ(runTool({rootForm() + flag(removeSettings) + "extra bytes are ignored"}), 0);
        expectPackageRemoved(removeSettings);
    }
}

// A person who is not root starts the installed tool: an administrator's run relaunches it through pkexec, and the
// copy repairs its set-user-ID bit and removes exactly the install; anyone else's relaunch is refused with the
// platform's error, nothing touched.
TEST_F(UninstallTool, AnAdministratorWhoIsNotRootRemovesThePackageAndOthersTouchNothing)
{
    ToolRun refused{flag(0)};
    refused.unprivileged = true;
    EXPECT_EQ(runTool(refused), errAuthorizationDenied & 0xFF);
    EXPECT_EQ(entriesUnder(folder), installed);

    // The tool repairs its bit on the way: watched from a copy of the tool's folder entry taken before it goes.
    const int tool = open((root / kToolPath).c_str(), O_RDONLY | O_CLOEXEC);
    ToolRun administrator = refused;
    administrator.administrator = true;
    EXPECT_EQ(runTool(administrator), 0);
    struct stat repaired {};
    ASSERT_EQ(fstat(tool, &repaired), 0);
    close(tool);
    EXPECT_EQ(repaired.st_uid, 0u);
    EXPECT_EQ(repaired.st_mode & 07777, 04755u);
    expectPackageRemoved(0);
}

// The copy pkexec starts repairs the program it runs, through the descriptor of the file at the path it was started
// by, and only when that file is the running program: one put at the path after the kernel started the copy (here a
// copy of the same bytes) is refused, and nothing becomes set-user-ID.
TEST_F(UninstallTool, TheSelfRepairRefusesAProgramSwappedInAtItsPath)
{
    const fs::path tool = root / kToolPath, running = tool.string() + ".running";
    ToolRun swapped{flag(0)};
    swapped.selfRepair = true;  // started by root as pkexec starts it, with "--self-repair"
    swapped.atStart = [&] {
        fs::rename(tool, running);
        fs::copy_file(running, tool);
    };
    EXPECT_EQ(runTool(swapped), 255);
    for (const fs::path& program : {tool, running}) {
        struct stat status {};
        ASSERT_EQ(stat(program.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0755u) << program;
    }
    std::set<std::string> expected = installed;
    expected.insert(fs::relative(running, folder).string());
    EXPECT_EQ(entriesUnder(folder), expected) << "the copy went on to remove";
}

// polkit keeps the uninstaller's proof for the uninstaller's process alone: the person types their password once
// there, and the tool, a process of its own, asks again for its relaunch. Here there is no display for its dialog, so
// it is refused as "interaction not allowed" with one line saying so, and nothing is removed.
TEST_F(UninstallTool, TheToolsRelaunchAsksAgainForTheUninstallersProofIsItsOwn)
{
    if (!fs::exists("/usr/bin/pkttyagent"))
        GTEST_SKIP() << "polkit's text agent pkttyagent is not installed";
    const Uninstall uninstall = uninstallAsThePerson();
    EXPECT_EQ(uninstall.asked, 1);
    EXPECT_EQ(uninstall.status, errAuthorizationInteractionNotAllowed & 0xFF) << uninstall.said;
    EXPECT_EQ(std::count(uninstall.said.begin(), uninstall.said.end(), '\n'), 1) << uninstall.said;
    EXPECT_NE(uninstall.said.find("no dialog could be shown"), std::string::npos) << uninstall.said;
    EXPECT_EQ(entriesUnder(folder), installed);
}

TEST_F(UninstallTool, HostileInputAndRefusedRightsTouchNothing)
{
    std::string forged(32, '\x5a');
    AuthorizationRef stale = nullptr;
    ASSERT_EQ(AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &stale), errAuthorizationSuccess);
    const std::string staleForm = externalForm(stale);
    AuthorizationFree(stale, kAuthorizationFlagDestroyRights);
    // Another user's form, held by its live creator.
    int ready[2], done[2];
    // Close-on-exec, so that the tools the cases start hold no end of them.
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
    const pid_t other = fork();
    if (other == 0) {
        // Its own write end would keep it waiting for ever.
        close(done[1]);
        AuthorizationRef theirs = nullptr;
        char byte;
        if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0 ||
            AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &theirs) != 0)
            _exit(1);
        const std::string form = externalForm(theirs);
        _exit(write(ready[1], form.data(), form.size()) == 32 && read(done[0], &byte, 1) >= 0 ? 0 : 1);
    }
    std::string othersForm(32, '\0');
    ASSERT_EQ(read(ready[0], othersForm.data(), 32), 32);

    const struct {
        const char* name;
        ToolRun run;
        int status;
    } cases[] = {
        {"nothing", {""}, 255},
        {"under 32 bytes", {rootForm().substr(0, 31)}, 255},
        {"no flag", {rootForm()}, 255},
        {"half a flag", {rootForm() + "\1\0"}, 255},
        {"forged", {forged + flag(1)}, 255},
        {"stale", {staleForm + flag(1)}, 255},
        {"another user's", {othersForm + flag(1)}, 255},
        {"refused to nobody", {flag(1), true}, 3},
        {"self-repair not started by pkexec", {flag(1), true, true}, 255},
    };
    struct stat before;
    ASSERT_EQ(stat(TOOL_PATH, &before), 0);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(runTool(test.run), test.status);
        EXPECT_EQ(entriesUnder(folder), installed);
        struct stat after;
        ASSERT_EQ(stat(TOOL_PATH, &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
    close(done[1]);
    waitpid(other, nullptr, 0);
}

// A joined path over 1024 characters is skipped, never cut to a shorter one that names something else.
TEST(DeleteFile, AJoinedPathOverTheLimitIsSkipped)
{
    char pattern[] = "/tmp/hl40-uninstall-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    writeFile(home / "Library/Preferences/a.plist");
    const int fd = open(pattern, O_RDONLY | O_DIRECTORY);
    const std::string relative = "Library/Preferences/a.plist";
    deleteFile(fd, std::string(1024 - relative.size(), 'h'), relative);
    EXPECT_TRUE(fs::exists(home / relative));
    deleteFile(fd, std::string(1023 - relative.size(), 'h'), relative);
    EXPECT_FALSE(fs::exists(home / relative));
    close(fd);
    fs::remove_all(home);
}

}  // namespace
