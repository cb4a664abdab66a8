// The installed uninstall tool in a temporary root: exactly the package's files (and, when asked, the users'
// package preferences) go; links in homes are never followed; hostile input and refused rights touch nothing.
#include "DescriptorRemoval.h"

#include <Security/Security.h>

#include <Hl40Testing/PolkitTestSystem.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr uid_t kAdministrator = 4793;  // an account of the test's, in the sudo group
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

// polkit's rules of the test: its administrator may uninstall without a password, as after the uninstaller asked.
const char* const kRules = R"(polkit.addRule(function(action, subject) {
    if (action.id.indexOf("com.velnor.kdt.") == 0 && subject.isInGroup("sudo"))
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
            s_polkit, {{"hl40admin", kAdministrator, true, "unused"}}, s_polkit / "actions", s_polkit / "rules");
    }
    static void TearDownTestSuite()
    {
        Hl40Testing::stopPolkitTestSystem();
        fs::remove_all(s_polkit);
        fs::remove_all("/tmp/hl40-" + std::to_string(kAdministrator));  // the account's runtime folder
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
