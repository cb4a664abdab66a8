// The privileged launcher as installed (set-user-ID root, in a temporary root made by the install step), started
// by an unprivileged user with and without the rights file's group: what it refuses, each with one line and its
// status, and the tool of the install it starts with root's rights.
#include "HexText.h"

#include <Security/Authorization.h>
#include <Security/HL40AuthorizationTesting.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Used as a bare number for both user and group in setresuid, setresgid and chown, so no account
// of that number has to exist.
constexpr uid_t kNobody = 65534;
// These paths stay relative because they are joined to s_root: with a leading slash, the path
// operator would drop s_root and the tests would reach for the system's own files.
const char* const kLauncher = "usr/libexec/hl40-privileged-launcher";
const char* const kHelper = "usr/libexec/hl40-authorization-helper";
const char* const kTool = "usr/libexec/hl40-uninstall-tool";
const char* const kUninstallRight = "com.velnor.kdt.Hl40Uninstaller";
const char* const kGlobalSaveRight = "com.Velnor.MonitorCalibrationUtility.GlobalSaveRight";
const char* const kCalibrationUtility = "Library/PreferencePanes/HL40.prefPane/Contents/Resources/"
                                        "Velnor HDMI Calibration Utility.app/Contents/MacOS/hdmi-calibration";

// Hex text lets the form travel as a command argument, which a zero among the raw bytes would cut
// short. On failure the result is empty, and launch hands that on as it is.
std::string formOf(AuthorizationRef authorization)
{
    AuthorizationExternalForm form;
    if (AuthorizationMakeExternalForm(authorization, &form) != errAuthorizationSuccess)
        return {};
    return Security::hexText(form.bytes, sizeof form.bytes);
}

// Which form the child hands the launcher.
enum class Form { Own, Freed, Forged, Given };

// The caller's runtime folder variable: unset, or naming a folder.
struct Runtime {
    bool clearEnvironment = false;  // as "su -" leaves it: a login shell's few variables
    std::string folder = {};        // XDG_RUNTIME_DIR when not empty
};

// The test tables fill this by position, so a field added or moved in the middle shifts their
// values. An explicit {} for arguments means an empty list, not the default "--self-repair";
// leaving the field out keeps the default. For example {Form::Own, tool(), true, {}, {}} starts
// the tool with no argument at all.
struct Launch {
    Form form = Form::Own;
    std::string tool = {};       // absolute
    bool administrator = true;   // in the rights file's group
    std::string given = {};      // the form for Form::Given
    std::vector<std::string> arguments = {"--self-repair"};
    Runtime runtime = {};
    // Applies to the authorization the child makes for itself, whatever form it then hands over. A
    // forged or foreign form is thus refused although the caller holds a granted one.
    bool granted = true;         // the own form holds the package's rights, as after the person proved who they are
    const char* program = kLauncher;  // or the helper, with the right in place of the tool
};

// Runs in the forked child, so the test process keeps its own environment. Even the default
// Runtime has an effect: it unsets XDG_RUNTIME_DIR, so a value from the shell that started the
// tests does not leak in.
void setRuntime(const Runtime& runtime)
{
    if (runtime.clearEnvironment) {
        clearenv();
        // putenv keeps the pointer instead of copying the text, which is why these are string
        // literals, valid until the process ends.
        for (const char* variable : {"HOME=/nonexistent", "SHELL=/bin/sh", "USER=nobody", "LOGNAME=nobody",
                                     "PATH=/usr/local/bin:/usr/bin:/bin"})
            putenv(const_cast<char*>(variable));
    }
    if (runtime.folder.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", runtime.folder.c_str(), 1);
}

struct Outcome {
    // Success is 0, so a launcher that reported nothing cannot pass for one that succeeded.
    OSStatus status = 1;         // what the launcher reported; 1 when it said nothing
    // Stays -1 when the pipes could not be made or the child was ended by a signal.
    int exitStatus = -1;
    std::string error;           // its standard error
};

// One install serves the whole suite, so a test that changes an installed file has to put it back
// for those after it. Each test describes a caller in a Launch, and launch plays that caller in a
// child process and collects what came back.
class PrivilegedLauncher : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(getuid(), 0u) << "the install sets the launcher's set-user-ID bit, which needs root";
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/hl40-launcher-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        // mkdtemp creates the folder with mode 0700, which would stop user 65534 from reaching
        // anything below it.
        chmod(pattern, 0755);  // the unprivileged user runs what is installed there
        s_root = s_folder / "root";
        ASSERT_EQ(std::system((std::string(CMAKE_COMMAND) + " --install '" + BUILD_DIR + "' --prefix '" +
                               s_root.string() + "' >/dev/null").c_str()),
                  0);
    }
    static void TearDownTestSuite() { fs::remove_all(s_folder); }

    // Starts the installed launcher as user 65534 (in the group `sudo` when an administrator), as the library does.
    Outcome launch(const Launch& what)
    {
        struct group* administrators = getgrnam("sudo");
        // Without a group named "sudo" the administrator cases run with group 0 instead.
        gid_t group = administrators ? administrators->gr_gid : 0;
        // One pipe carries the status values and the other the error text, so neither has to be
        // picked out of the other.
        int status[2], error[2];
        if (pipe(status) != 0 || pipe(error) != 0)
            return {};
        pid_t child = fork();
        if (child == 0) {
            // Left empty for a non-administrator: setgroups with a count of 0 then drops every
            // supplementary group inherited from root.
            std::vector<gid_t> groups;
            if (what.administrator)
                groups.push_back(group);
            setRuntime(what.runtime);
            setsid();  // a login session of its own: no proof another test gave counts here
            // The grant is root's to record: the form is made with the user's real id and root's effective one.
            if (setgroups(groups.size(), groups.data()) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                setresuid(kNobody, 0, 0) != 0)
                _exit(100);
            AuthorizationRef own = nullptr;
            AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &own);
            // The form is taken before the grants and before a possible free, so Form::Freed hands
            // over a well-formed text whose authorization has ended.
            std::string form = what.form == Form::Given ? what.given : formOf(own);
            for (const char* right : {kUninstallRight, kGlobalSaveRight}) {
                // Exit statuses 100 (the preparation failed) and 101 (the program could not be
                // executed) differ from the 1 of a refusal and the 255 of a started tool, so a
                // broken setup does not look like an expected result.
                if (what.granted && HL40AuthorizationGrantAsProved(own, right) != errAuthorizationSuccess)
                    _exit(100);
            }
            // Gives up the effective and the saved root user as well. From here root's rights can
            // come back only through the set-user-ID bit of the program executed below.
            if (setresuid(kNobody, kNobody, kNobody) != 0)
                _exit(100);
            if (what.form == Form::Freed)
                AuthorizationFree(own, kAuthorizationFlagDefaults);
            if (what.form == Form::Forged) {
                // Random bytes in the same hex notation as a real form, so the refusal rests on
                // the value being unknown. If getrandom falls short, an empty form is handed over.
                unsigned char bytes[32];
                form = getrandom(bytes, sizeof bytes, 0) == sizeof bytes ? Security::hexText(bytes, sizeof bytes) : "";
            }
            int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            // The launched program reports its OSStatus values on descriptor 3, which launch reads
            // back from the other end of this pipe.
            dup2(status[1], 3);
            dup2(error[1], STDERR_FILENO);
            std::string launcher = (s_root / what.program).string();
            // The order is program, form, tool (for the helper, the right), then the arguments.
            // The pointers refer to strings owned by launcher, form and what, which must live
            // until execv.
            std::vector<const char*> argv{launcher.c_str(), form.c_str(), what.tool.c_str()};
            for (const std::string& argument : what.arguments)
                argv.push_back(argument.c_str());
            argv.push_back(nullptr);
            execv(launcher.c_str(), const_cast<char**>(argv.data()));
            _exit(101);
        }
        // The parent has to close its copies of the write ends, or the reads below would wait
        // forever for an end of input that its own descriptors hold off.
        close(status[1]);
        close(error[1]);
        Outcome outcome;
        // Reads whole OSStatus values until the end of input and keeps the last one. With no value
        // at all, outcome.status stays at 1.
        for (OSStatus last; read(status[0], &last, sizeof last) == sizeof last;)
            outcome.status = last;
        char buffer[4096];
        for (ssize_t got; (got = read(error[0], buffer, sizeof buffer)) > 0;)
            outcome.error.append(buffer, size_t(got));
        close(status[0]);
        close(error[0]);
        int exitStatus = 0;
        waitpid(child, &exitStatus, 0);
        // An exit status exists only after a normal exit; a death by signal becomes -1, which no
        // test expects.
        outcome.exitStatus = WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1;
        return outcome;
    }

    static std::string tool() { return (s_root / kTool).string(); }
    static std::string calibrationUtility() { return (s_root / kCalibrationUtility).string(); }

    static fs::path s_folder, s_root;
};

fs::path PrivilegedLauncher::s_folder, PrivilegedLauncher::s_root;

TEST_F(PrivilegedLauncher, IsInstalledSetUserIdRoot)
{
    struct stat status {};
    ASSERT_EQ(stat((s_root / kLauncher).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    // The mask removes the file type bits: a regular file's 0104755 becomes 04755, which is
    // set-user-ID, writable by its owner alone and executable by everyone.
    EXPECT_EQ(status.st_mode & 07777, 04755u);
}

TEST_F(PrivilegedLauncher, RefusesWhatIsNotALiveFormOfTheCallersOrNotAToolOfTheInstall)
{
    // Made by the test process as root and freed after the loop, so the form is still live when
    // the child presents it: what is wrong with it is its owner, not its age.
    AuthorizationRef roots = nullptr;
    ASSERT_EQ(AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &roots), errAuthorizationSuccess);
    const std::string rootsForm = formOf(roots);
    const fs::path outside = s_folder / "outside";
    fs::create_directories(outside);
    // The copies here and in usr/libexec have the real tool's content and are made by root, so it
    // is their place that gets them refused.
    fs::copy_file(tool(), outside / "hl40-uninstall-tool");
    fs::create_directory_symlink(s_root, s_folder / "linked-root");
    fs::copy_file(tool(), s_root / "usr/libexec/unlisted-tool");
    struct Case {
        const char* what;
        Launch launch;
        OSStatus status;
    };
    // Fields left out keep the defaults of a launch that is accepted. {Form::Own,
    // calibrationUtility()} therefore passes "--self-repair", which belongs to the uninstall tool,
    // and is refused for that argument.
    const Case cases[] = {
        {"a forged form", {Form::Forged, tool()}, errAuthorizationInvalidRef},
        {"a form its holders freed", {Form::Freed, tool()}, errAuthorizationInvalidRef},
        {"another user's form", {Form::Given, tool(), true, rootsForm}, errAuthorizationInvalidRef},
        {"not an administrator", {Form::Own, tool(), false}, errAuthorizationDenied},
        {"an administrator's form that was never granted the right",
         {Form::Own, tool(), true, {}, {"--self-repair"}, {}, false}, errAuthorizationInteractionNotAllowed},
        {"a tool outside the install", {Form::Own, (outside / "hl40-uninstall-tool").string()},
         errAuthorizationToolExecuteFailure},
        {"a program of root's the receipt does not list", {Form::Own, (s_root / "usr/libexec/unlisted-tool").string()},
         errAuthorizationToolExecuteFailure},
        {"a path with \"..\"", {Form::Own, (s_root / "usr/bin/../libexec/hl40-uninstall-tool").string()},
         errAuthorizationToolExecuteFailure},
        {"a path through a link", {Form::Own, (s_folder / "linked-root" / kTool).string()},
         errAuthorizationToolExecuteFailure},
        {"a relative path", {Form::Own, kTool}, errAuthorizationToolExecuteFailure},
        {"a program of the install it does not run privileged", {Form::Own, (s_root / "usr/bin/mpeg2i").string()},
         errAuthorizationToolExecuteFailure},
        {"the calibration utility for a non-administrator",
         {Form::Own, calibrationUtility(), false, {}, {"restartAuth"}}, errAuthorizationDenied},
        {"another argument", {Form::Own, tool(), true, {}, {"--other"}}, errAuthorizationToolExecuteFailure},
        {"no argument", {Form::Own, tool(), true, {}, {}}, errAuthorizationToolExecuteFailure},
        {"an argument more", {Form::Own, tool(), true, {}, {"--self-repair", "x"}}, errAuthorizationToolExecuteFailure},
        {"another program's argument", {Form::Own, calibrationUtility()}, errAuthorizationToolExecuteFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = launch(c.launch);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.exitStatus, 1);
        // Counting newlines checks that a refusal writes exactly one complete line.
        EXPECT_EQ(std::count(outcome.error.begin(), outcome.error.end(), '\n'), 1) << outcome.error;
    }
    AuthorizationFree(roots, kAuthorizationFlagDestroyRights);
    fs::remove(s_root / "usr/libexec/unlisted-tool");

    // A tool of the install that others may write, or that a link stands in for, is not started either.
    const fs::path installed = tool(), moved = s_folder / "moved-tool";
    chmod(installed.c_str(), 0777);
    EXPECT_EQ(launch({Form::Own, tool()}).status, errAuthorizationToolExecuteFailure);
    chmod(installed.c_str(), 0755);
    // Renaming keeps the file's owner, mode and content, so the link now at its path is the one
    // difference from the installed state.
    fs::rename(installed, moved);
    fs::create_symlink(moved, installed);
    Outcome linked = launch({Form::Own, tool()});
    EXPECT_EQ(linked.status, errAuthorizationToolExecuteFailure);
    // Several refusals share this status; the word in the message shows that the link was the
    // reason.
    EXPECT_NE(linked.error.find("link"), std::string::npos) << linked.error;
    // Removes the link and not the file it points to, which frees the path for the tool to move
    // back.
    fs::remove(installed);
    fs::rename(moved, installed);
    struct stat status {};
    ASSERT_EQ(stat(installed.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & S_ISUID, 0u) << "no refused start ran the tool";
}

TEST_F(PrivilegedLauncher, EachProgramNeedsItsOwnRightAndATableOnlyRootMayChange)
{
    const fs::path rights = s_root / "usr/share/hl40/authorization.rights";
    const fs::path table = s_root / "usr/share/hl40/privileged-tools";
    std::ifstream in(rights);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string withoutUninstall = original;
    const std::string uninstallRight = "right com.velnor.kdt.Hl40Uninstaller\n";
    // Checked before anything is written, so a failure leaves the installed file as it was.
    // Without a match, erase would throw for a position past the end.
    ASSERT_NE(withoutUninstall.find(uninstallRight), std::string::npos);
    withoutUninstall.erase(withoutUninstall.find(uninstallRight), uninstallRight.size());
    // The temporary stream is closed at the end of the statement, so the launcher sees the
    // complete text. Truncating in place also keeps the file's owner and mode.
    std::ofstream(rights, std::ios::trunc) << withoutUninstall;

    // The child still records its grant, so the refusal comes from the missing line; a missing
    // grant would give errAuthorizationInteractionNotAllowed instead.
    Outcome withoutRight = launch({Form::Own, tool()});
    EXPECT_EQ(withoutRight.status, errAuthorizationDenied);
    EXPECT_EQ(std::count(withoutRight.error.begin(), withoutRight.error.end(), '\n'), 1) << withoutRight.error;
    std::ofstream(rights, std::ios::trunc) << original;

    chmod(table.c_str(), 0666);
    Outcome writableTable = launch({Form::Own, tool()});
    // A table that others may write gives a different status from a refused tool, although the
    // tool and its argument are the accepted ones.
    EXPECT_EQ(writableTable.status, errAuthorizationInternal);
    EXPECT_EQ(std::count(writableTable.error.begin(), writableTable.error.end(), '\n'), 1) << writableTable.error;
    chmod(table.c_str(), 0644);
    struct stat status {};
    ASSERT_EQ(stat(tool().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & S_ISUID, 0u) << "no refused start ran the tool";
}

TEST_F(PrivilegedLauncher, StartsTheInstallsToolWithRootsRightsForAnAdministrator)
{
    // The uninstall tool's privileged run makes itself set-user-ID root first, which only root can do; its input
    // then ends before the flag, so it removes nothing.
    const fs::path installed = tool();
    // Clears a set-user-ID bit left by an earlier start, so that finding 04755 afterwards proves
    // this run set it.
    chmod(installed.c_str(), 0755);
    Outcome outcome = launch({Form::Own, tool()});
    EXPECT_EQ(outcome.status, errAuthorizationSuccess) << outcome.error;
    EXPECT_EQ(outcome.exitStatus, 255) << outcome.error;
    struct stat status {};
    ASSERT_EQ(stat(installed.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 04755u);
    // The receipt is still there, which shows that the run stopped before removing it.
    EXPECT_TRUE(fs::exists(s_root / "var/db/receipts/com.velnor.pkg.Hl40Installer.plist"));
}

// The caller keeps its token where the launcher and the tool look, whatever its runtime folder variable says.
TEST_F(PrivilegedLauncher, FindsTheCallersFormWhateverItsRuntimeFolderVariable)
{
    // The first folder belongs to the caller, who could write there; the second is root's with
    // mode 0700, so the caller cannot even enter it.
    const fs::path own = s_folder / "nobodys-runtime", roots = s_folder / "roots-runtime";
    fs::create_directories(own);
    ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
    chmod(own.c_str(), 0700);
    fs::create_directories(roots);
    chmod(roots.c_str(), 0700);
    struct Case {
        const char* what;
        Runtime runtime;
    };
    const Case cases[] = {
        {"a \"su -\" shell", {true, {}}},
        {"XDG_RUNTIME_DIR unset", {false, {}}},
        {"a runtime folder of the user's own elsewhere", {false, own.string()}},
        {"the runtime folder of the user \"su\" came from", {false, roots.string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts with the bit cleared, or the first success would satisfy the mode
        // check of all later rounds.
        chmod(tool().c_str(), 0755);
        Launch start{Form::Own, tool()};
        start.runtime = c.runtime;
        Outcome outcome = launch(start);
        EXPECT_EQ(outcome.status, errAuthorizationSuccess) << outcome.error;
        struct stat status {};
        ASSERT_EQ(stat(tool().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 04755u) << "the tool found the authorization it was started with";
    }
    // The caller may write to this folder, so its being empty means it was not used, not that
    // access was denied.
    EXPECT_TRUE(fs::is_empty(own)) << "nothing of the authorization went where the variable pointed";
}

// The helper that grants a right after a proof, asked without a password (its input is empty): only a proof of
// this session could grant it, and there is none.
TEST_F(PrivilegedLauncher, TheAuthorizationHelperGrantsNothingWithoutAProof)
{
    struct stat status {};
    ASSERT_EQ(stat((s_root / kHelper).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 04755u);
    struct Case {
        const char* what;
        Launch ask;
        OSStatus status;
    };
    // The tool field holds the right's name here, and the empty argument list is spelled out
    // because the default "--self-repair" would count as an argument too many. That mistake is
    // reported as errAuthorizationInvalidSet, where the launcher gives
    // errAuthorizationToolExecuteFailure.
    const Case cases[] = {
        {"a forged form", {Form::Forged, kUninstallRight, true, {}, {}}, errAuthorizationInvalidRef},
        {"not an administrator", {Form::Own, kUninstallRight, false, {}, {}}, errAuthorizationDenied},
        {"a right the rights file does not name", {Form::Own, "com.velnor.kdt.NotARight", true, {}, {}},
         errAuthorizationDenied},
        {"an administrator without a proof", {Form::Own, kUninstallRight, true, {}, {}, {}, false},
         errAuthorizationInteractionNotAllowed},
        {"an argument more", {Form::Own, kUninstallRight, true, {}, {"x"}}, errAuthorizationInvalidSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const and its rows leave program at the launcher, so a copy is pointed at
        // the helper.
        Launch ask = c.ask;
        ask.program = kHelper;
        Outcome outcome = launch(ask);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(std::count(outcome.error.begin(), outcome.error.end(), '\n'), 1) << outcome.error;
    }
}

}  // namespace
