// Authorization Services as programs use them, judged by the system's polkit (polkitd on a private system bus with
// actions and accounts of the test's own; polkit's client keeps its connection for the process, so each
// judgement runs in a child of its own): rights by user, external forms between processes, starting
// a program through pkexec, and a privileged process's reach into its user's folder.
#include "AgentProcess.h"

#include <Security/Authorization.h>

#include <CoreFoundation/HL40PrivateFolder.h>
#include <Machine/LibraryFolder.h>

#include <Hl40Testing/OtherUser.h>
#include <Hl40Testing/PolkitTestSystem.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Hl40Testing::kNobody;
using Hl40Testing::runAsUser;

// Rights that only an administrator gets, each proof kept a while, as a program's own rights are.
const char* const kAdministratorsRight = "com.velnor.kdt.hl40.test-administrators-right";
const char* const kOtherAdministratorsRight = "com.velnor.kdt.hl40.test-other-administrators-right";
// Accounts of the test's own, by ids no other run holds.
const uid_t kAdministrator = Hl40Testing::claimTestUser(), kOutsider = Hl40Testing::claimTestUser();
constexpr gid_t kSudo = 27;

struct Rights {
    std::vector<AuthorizationItem> items;
    AuthorizationRights set{};

    Rights(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            items.push_back({name, 0, nullptr, 0});
        set = {UInt32(items.size()), items.data()};
    }
};

OSStatus askFor(std::initializer_list<const char*> names, AuthorizationFlags flags)
{
    Rights rights(names);
    return AuthorizationCreate(&rights.set, nullptr, flags, nullptr);
}

constexpr AuthorizationFlags kAsk = kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights;

// The program the tests start with privileges, beside this one.
const std::string& recordingTool()
{
    static const std::string tool =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "security_test_tool";
    return tool;
}

// An action of the test's that anyone may take without a password: pkexec starts the program (the recording tool)
// with the one argument it names.
std::string recordingToolAction(const std::string& id, const std::string& program, const std::filesystem::path& record)
{
    return R"(  <action id="com.velnor.kdt.hl40.)" + id + R"(">
    <description>test</description>
    <message>test</message>
    <defaults><allow_any>yes</allow_any><allow_inactive>yes</allow_inactive><allow_active>yes</allow_active></defaults>
    <annotate key="org.freedesktop.policykit.exec.path">)" + program + R"(</annotate>
    <annotate key="org.freedesktop.policykit.exec.argv1">)" + record.string() + R"(</annotate>
  </action>
)";
}

std::string administratorsAction(const std::string& id)
{
    return R"(  <action id=")" + id + R"(">
    <description>test</description>
    <message>test</message>
    <defaults>
      <allow_any>auth_admin_keep</allow_any>
      <allow_inactive>auth_admin_keep</allow_inactive>
      <allow_active>auth_admin_keep</allow_active>
    </defaults>
  </action>
)";
}

// The administrators' rights; the recording tool as the build laid it, and a copy of it in a folder a user may
// change.
std::string testPolicy(const std::filesystem::path& record, const std::filesystem::path& usersCopy)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE policyconfig PUBLIC "-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN"
  "http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd">
<policyconfig>
)" + administratorsAction(kAdministratorsRight) + administratorsAction(kOtherAdministratorsRight) +
           recordingToolAction("test-recording-tool", recordingTool(), record) +
           recordingToolAction("test-users-recording-tool", usersCopy, record) + "</policyconfig>\n";
}

class Authorization : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_shared = new Hl40Testing::SharedFolder("security_tests");
        const std::filesystem::path actions = s_shared->path() / "actions";
        std::filesystem::create_directory(actions);
        // A folder of the outsider's, holding root's copy of the tool.
        std::filesystem::create_directory(s_shared->path() / "users");
        std::filesystem::copy_file(recordingTool(), usersTool());
        chown((s_shared->path() / "users").c_str(), kOutsider, kOutsider);
        std::ofstream(actions / "test.policy") << testPolicy(s_shared->path() / "record", usersTool());
        s_unavailable = Hl40Testing::startPolkitTestSystem(
            s_shared->path(), {{"hl40admin", kAdministrator, true, "right"}, {"hl40user", kOutsider, false, "own"}},
            actions);
    }
    static void TearDownTestSuite()
    {
        Hl40Testing::stopPolkitTestSystem();
        delete s_shared;
        for (uid_t user : {kAdministrator, kOutsider})
            std::filesystem::remove_all("/tmp/hl40-" + std::to_string(user));  // the accounts' runtime folders
    }
    void SetUp() override
    {
        if (!s_unavailable.empty())
            GTEST_SKIP() << s_unavailable;
        // The package's agent never finds a display here: where it would ask, it can draw nothing.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    static std::string usersTool() { return (s_shared->path() / "users/security_test_tool").string(); }

    static inline Hl40Testing::SharedFolder* s_shared = nullptr;
    static inline std::string s_unavailable;
    const std::filesystem::path& folder = s_shared->path();
};

// Root holds every right without asking; polkit judges everyone else, and nobody else holds a right it does not
// know; they must have an administrator prove who they are, which without interaction is "interaction not allowed", and the
// package's agent refuses a user who is not an administrator at once, without a dialog.
TEST_F(Authorization, RightsAreJudgedByPolkit)
{
    struct Case {
        const char* name;
        uid_t user;
        std::vector<gid_t> groups;
        const char* right;
        AuthorizationFlags flags;
        OSStatus expected;
    };
    const std::vector<Case> cases = {
        {"root, a right", 0, {}, kAdministratorsRight, kAuthorizationFlagExtendRights, errAuthorizationSuccess},
        {"root, another right", 0, {}, kOtherAdministratorsRight, kAuthorizationFlagExtendRights, errAuthorizationSuccess},
        {"root, not extending", 0, {}, kAdministratorsRight, kAuthorizationFlagDefaults, errAuthorizationDenied},
        {"root, any right", 0, {}, "com.velnor.kdt.NoSuchRight", kAuthorizationFlagExtendRights,
         errAuthorizationSuccess},
        {"outsider, unknown right", kOutsider, {}, "com.velnor.kdt.NoSuchRight", kAuthorizationFlagExtendRights,
         errAuthorizationInternal},
        {"administrator, no interaction", kAdministrator, {kSudo}, kAdministratorsRight, kAuthorizationFlagExtendRights,
         errAuthorizationInteractionNotAllowed},
        {"outsider, no interaction", kOutsider, {}, kOtherAdministratorsRight, kAuthorizationFlagExtendRights,
         errAuthorizationInteractionNotAllowed},
        {"outsider, interaction", kOutsider, {}, kOtherAdministratorsRight, kAsk, errAuthorizationDenied},
        {"nobody, interaction", kNobody, {}, kAdministratorsRight, kAsk, errAuthorizationDenied},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(runAsUser(test.user, [&] { return int(askFor({test.right}, test.flags)); }, test.groups),
                  test.expected);
    }
    // Without a display the package's agent is not started: nobody is asked, and the right needs interaction.
    EXPECT_EQ(runAsUser(kAdministrator,
                        [] {
                            for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                                unsetenv(variable);
                            return int(askFor({kAdministratorsRight}, kAsk));
                        },
                        {kSudo}),
              errAuthorizationInteractionNotAllowed);
    // A failure to judge is no refusal that partial rights could pass over.
    EXPECT_EQ(runAsUser(kAdministrator, [] {
                  Rights both{kAdministratorsRight, "com.velnor.kdt.NoSuchRight"};
                  return int(AuthorizationCreate(&both.set, nullptr,
                                                 kAuthorizationFlagExtendRights | kAuthorizationFlagPartialRights,
                                                 nullptr));
              }),
              errAuthorizationInternal);
}

TEST_F(Authorization, TheExternalFormWorksInAnotherProcessOfTheSameUserWhileHeld)
{
    AuthorizationRef authorization = nullptr;
    ASSERT_EQ(AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization), errAuthorizationSuccess);
    AuthorizationExternalForm form;
    ASSERT_EQ(AuthorizationMakeExternalForm(authorization, &form), errAuthorizationSuccess);

    auto useForm = [](const AuthorizationExternalForm& external) {
        return [external] {
            AuthorizationRef joined = nullptr;
            OSStatus status = AuthorizationCreateFromExternalForm(&external, &joined);
            if (status != errAuthorizationSuccess)
                return status;
            Rights rights{kAdministratorsRight};
            status = AuthorizationCopyRights(joined, &rights.set, nullptr, kAsk, nullptr);
            AuthorizationFree(joined, kAuthorizationFlagDefaults);
            return status;
        };
    };
    EXPECT_EQ(runAsUser(0, useForm(form)), errAuthorizationSuccess);
    EXPECT_EQ(runAsUser(kNobody, useForm(form)), errAuthorizationInvalidRef);

    AuthorizationExternalForm forged;
    ASSERT_EQ(getrandom(forged.bytes, sizeof forged.bytes, 0), ssize_t(sizeof forged.bytes));
    EXPECT_EQ(runAsUser(0, useForm(forged)), errAuthorizationInvalidRef);

    // A holder that destroys the rights ends the authorization for every process.
    EXPECT_EQ(runAsUser(0, [form] {
                  AuthorizationRef joined = nullptr;
                  OSStatus status = AuthorizationCreateFromExternalForm(&form, &joined);
                  AuthorizationFree(joined, kAuthorizationFlagDestroyRights);
                  return status;
              }),
              errAuthorizationSuccess);
    Rights rights{kAdministratorsRight};
    EXPECT_EQ(AuthorizationCopyRights(authorization, &rights.set, nullptr, kAsk, nullptr), errAuthorizationInvalidRef);
    EXPECT_EQ(AuthorizationFree(authorization, kAuthorizationFlagDefaults), errAuthorizationSuccess);

    // Freed by its only holder, a form is refused.
    ASSERT_EQ(AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization), errAuthorizationSuccess);
    ASSERT_EQ(AuthorizationMakeExternalForm(authorization, &form), errAuthorizationSuccess);
    EXPECT_EQ(AuthorizationFree(authorization, kAuthorizationFlagDefaults), errAuthorizationSuccess);
    EXPECT_EQ(runAsUser(0, useForm(form)), errAuthorizationInvalidRef);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// pkexec starts the program its action names, with the one argument it names, as the caller's child: with effective
// user root and the caller as its real user, its input the caller's pipe (root starts it itself). Any other program
// or argument is refused before pkexec is asked.
TEST_F(Authorization, ExecuteWithPrivilegesStartsTheNamedProgramThroughPkexec)
{
    const std::string record = folder / "record";
    const std::filesystem::path elsewhere = folder / "elsewhere", othersFolder = folder / "others";
    std::filesystem::create_directories(elsewhere / "hl40");
    std::filesystem::create_directories(othersFolder);
    ASSERT_EQ(chown(elsewhere.c_str(), kOutsider, kOutsider), 0);
    ASSERT_EQ(chown(othersFolder.c_str(), kNobody, kNobody), 0);
    // The caller's environment names no runtime folder, is cleared as `su -` clears it, or names a folder of the
    // user's own elsewhere or another user's: the forms live in the folder of the real user id alone.
    struct Start {
        const char* name;
        uid_t user;
        std::function<void()> environment;
    };
    const std::vector<Start> starts = {
        {"root", 0, [] {}},
        {"outsider, no runtime folder variable", kOutsider, [] { unsetenv("XDG_RUNTIME_DIR"); }},
        {"outsider, as after su -", kOutsider,
         [] {
             clearenv();
             setenv("PATH", "/usr/bin:/bin", 1);
             setenv("HOME", "/", 1);
         }},
        {"outsider, a runtime folder of their own elsewhere", kOutsider,
         [&] { setenv("XDG_RUNTIME_DIR", elsewhere.c_str(), 1); }},
        {"outsider, another user's runtime folder", kOutsider,
         [&] { setenv("XDG_RUNTIME_DIR", othersFolder.c_str(), 1); }},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        // The tool acts as the person: it writes its record into a file of theirs.
        std::ofstream{record};
        ASSERT_EQ(chown(record.c_str(), start.user, start.user), 0);
        EXPECT_EQ(runAsUser(start.user, [&] {
                      start.environment();
                      setenv("QT_QPA_PLATFORM", "offscreen", 1);
                      AuthorizationRef authorization = nullptr;
                      AuthorizationExternalForm form;
                      if (AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization) != 0 ||
                          AuthorizationMakeExternalForm(authorization, &form) != 0)
                          return 1;
                      std::string argument = record;
                      char* arguments[] = {argument.data(), nullptr};
                      FILE* input = nullptr;
                      OSStatus status = AuthorizationExecuteWithPrivileges(
                          authorization, recordingTool().c_str(), kAuthorizationFlagDefaults, arguments, &input);
                      if (status != errAuthorizationSuccess)
                          return int(status);
                      std::fputs("flag", input);
                      std::fclose(input);
                      int exitStatus = -1;
                      AuthorizationFree(authorization, kAuthorizationFlagDestroyRights);
                      return wait(&exitStatus) > 0 ? exitStatus : -1;  // the tool is the caller's child
                  }),
                  0);
        // pkexec started it as root; it took its caller back as real and effective user, root kept as the saved one.
        const std::string user = std::to_string(start.user);
        EXPECT_EQ(readFile(record), "users " + user + " " + user + " 0\ninput flag\nreference 0\nright 0\n");
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere / "hl40"));
        EXPECT_TRUE(std::filesystem::is_empty(othersFolder));
    }

    struct Refusal {
        const char* name;
        std::string tool;
        std::vector<std::string> arguments;
    };
    const std::vector<Refusal> refusals = {
        {"another argument", recordingTool(), {folder / "elsewhere"}},
        {"a second argument", recordingTool(), {record, "restartAuth"}},
        {"no argument", recordingTool(), {}},
        {"a relative path", "security_test_tool", {record}},
        {"another program", "/bin/sh", {record}},
        {"a program in a folder its user may change", usersTool(), {record}},
    };
    const std::filesystem::path said = folder / "said";
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        std::filesystem::remove(record);
        std::ofstream{said};
        ASSERT_EQ(chown(said.c_str(), kOutsider, kOutsider), 0);
        EXPECT_EQ(runAsUser(kOutsider, [&] {
                      const int out = open(said.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                      if (out < 0 || dup2(out, STDERR_FILENO) < 0)
                          return -1;
                      AuthorizationRef authorization = nullptr;
                      AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization);
                      std::vector<std::string> strings = refusal.arguments;
                      std::vector<char*> arguments;
                      for (std::string& argument : strings)
                          arguments.push_back(argument.data());
                      arguments.push_back(nullptr);
                      return int(AuthorizationExecuteWithPrivileges(authorization, refusal.tool.c_str(),
                                                                    kAuthorizationFlagDefaults, arguments.data(),
                                                                    nullptr));
                  }),
                  errAuthorizationToolExecuteFailure);
        EXPECT_FALSE(std::filesystem::exists(record));
        const std::string lines = readFile(said);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    }
    // The folder the user may change is named, and root, which starts programs itself, is refused it too.
    EXPECT_NE(readFile(said).find((folder / "users").string() + ": a folder someone other than root may change"),
              std::string::npos)
        << readFile(said);
    EXPECT_EQ(runAsUser(0, [&] {
                  AuthorizationRef authorization = nullptr;
                  AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization);
                  std::string argument = record;
                  char* arguments[] = {argument.data(), nullptr};
                  return int(AuthorizationExecuteWithPrivileges(authorization, usersTool().c_str(),
                                                                kAuthorizationFlagDefaults, arguments, nullptr));
              }),
              errAuthorizationToolExecuteFailure);
    EXPECT_FALSE(std::filesystem::exists(record));
}

// The first finding of an attacker: a user swaps their own runtime folder for a link to a root-owned folder while a
// process with effective user root and that user as real user makes its folders and token files there. Done with
// the user's file rights, nothing is made or removed in root's folder.
TEST_F(Authorization, ASwappedRuntimeFolderLeadsAPrivilegedProcessNowhere)
{
    const std::filesystem::path runtime = "/tmp/hl40-" + std::to_string(kOutsider);
    const std::filesystem::path roots = folder / "roots";
    std::filesystem::create_directory(roots);
    chmod(roots.c_str(), 0755);
    std::filesystem::remove_all(runtime);

    pid_t swapper = fork();
    if (swapper == 0) {
        if (setgid(kOutsider) != 0 || setuid(kOutsider) != 0)
            _exit(1);
        // The user's own folder and a link to root's, exchanged back and forth in one step each.
        const std::string link = runtime.string() + "-link";
        mkdir(runtime.c_str(), 0700);
        symlink(roots.c_str(), link.c_str());
        for (;;)
            renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, runtime.c_str(), RENAME_EXCHANGE);
    }
    int made = 0;
    for (int round = 0; round < 200; ++round) {
        made += runAsUser(0, [] {
            if (setresgid(kOutsider, kOutsider, 0) != 0 || setresuid(kOutsider, 0, 0) != 0)
                return 0;
            AuthorizationRef authorization = nullptr;
            AuthorizationExternalForm form;
            AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization);
            int formed = AuthorizationMakeExternalForm(authorization, &form) == errAuthorizationSuccess;
            AuthorizationFree(authorization, kAuthorizationFlagDestroyRights);
            return formed;
        });
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_TRUE(std::filesystem::is_empty(roots)) << "root's folder was written into";
    std::filesystem::remove_all(runtime);
    std::filesystem::remove_all(runtime.string() + "-link");  // the folder or the link, as the last exchange left them
    RecordProperty("external forms made during the swaps", made);
}

// Holders join and leave an authorization while they are killed at any moment: each change replaces the token file
// whole, so the authorization its creator still holds lives on.
TEST_F(Authorization, HoldersKilledMidChangeLeaveTheAuthorizationWhole)
{
    EXPECT_EQ(runAsUser(kOutsider, [] {
                  unsetenv("XDG_RUNTIME_DIR");
                  AuthorizationRef authorization = nullptr;
                  AuthorizationExternalForm form;
                  if (AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization) != 0 ||
                      AuthorizationMakeExternalForm(authorization, &form) != 0)
                      return 1;
                  for (int round = 0; round < 100; ++round) {
                      pid_t holder = fork();
                      if (holder == 0) {
                          for (;;) {
                              AuthorizationRef joined = nullptr;
                              if (AuthorizationCreateFromExternalForm(&form, &joined) == 0)
                                  AuthorizationFree(joined, kAuthorizationFlagDefaults);
                          }
                      }
                      usleep(useconds_t(500 + round * 37 % 3000));
                      kill(holder, SIGKILL);
                      waitpid(holder, nullptr, 0);
                  }
                  AuthorizationExternalForm again;
                  return AuthorizationMakeExternalForm(authorization, &again) == errAuthorizationSuccess ? 0 : 2;
              }),
              0);
}

// Without a session runtime folder a user's is "/tmp/hl40-<uid>", a name any user can take first: another user's
// folder there, or a link there (even to a folder of the user's own), is refused by name and nothing of the user's
// goes into it; the user's tokens then have nowhere to live, so no external form is made.
TEST_F(Authorization, AnotherUsersSquatOnTheRuntimeFolderIsRefusedAndLeftUnused)
{
    // A user no other test is, so that parallel runs never share the path.
    const uid_t victim = Hl40Testing::claimTestUser();
    const std::filesystem::path path = "/tmp/hl40-" + std::to_string(victim);
    const std::filesystem::path victimsOwn = folder / "victims-own";
    std::filesystem::create_directory(victimsOwn);
    ASSERT_EQ(chown(victimsOwn.c_str(), victim, victim), 0);
    chmod(victimsOwn.c_str(), 0700);
    const std::filesystem::path nobodysOwn = folder / "nobodys-own";
    std::filesystem::create_directory(nobodysOwn);
    ASSERT_EQ(chown(nobodysOwn.c_str(), kNobody, kNobody), 0);

    struct Squat {
        const char* name;
        std::function<bool()> make;  // run as nobody
    };
    const std::vector<Squat> squats = {
        {"a folder open to all", [&] { return mkdir(path.c_str(), 0777) == 0 && chmod(path.c_str(), 0777) == 0; }},
        {"a private folder", [&] { return mkdir(path.c_str(), 0700) == 0; }},
        {"a link to a folder of the victim's own", [&] { return symlink(victimsOwn.c_str(), path.c_str()) == 0; }},
        {"a link to nobody's folder", [&] { return symlink(nobodysOwn.c_str(), path.c_str()) == 0; }},
    };
    for (const Squat& squat : squats) {
        SCOPED_TRACE(squat.name);
        std::filesystem::remove_all(path);
        ASSERT_EQ(runAsUser(kNobody, [&] { return squat.make() ? 0 : 1; }), 0);
        EXPECT_EQ(runAsUser(victim, [&] {
                      unsetenv("XDG_RUNTIME_DIR");
                      std::string error;
                      if (!HL40RuntimeFolder(error).empty() || error.find(path.string()) == std::string::npos)
                          return 1;
                      AuthorizationRef authorization = nullptr;
                      AuthorizationExternalForm form;
                      if (AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization) !=
                              errAuthorizationSuccess ||
                          AuthorizationMakeExternalForm(authorization, &form) != errAuthorizationExternalizeNotAllowed)
                          return 2;
                      return 0;
                  }),
                  0);
        EXPECT_TRUE(std::filesystem::is_empty(path)) << "the victim wrote into the squatted folder";
    }
    std::filesystem::remove_all(path);
    EXPECT_TRUE(std::filesystem::is_empty(victimsOwn));
}

// pkexec sets PKEXEC_UID, but only a process that starts with real user root can have been started by it: a user
// who sets the variable gets no privileged reference. A root process that pkexec did not start (its parent neither
// the caller the variable names nor pkexec), such as one from a root shell that kept a user's environment, ignores
// the variable and stays root.
TEST_F(Authorization, AProgramNotStartedByPkexecHasNoPrivilegedReference)
{
    const std::string rootsRecord = folder / "roots-record";
    EXPECT_EQ(runAsUser(0, [&] {
                  pid_t tool = fork();
                  if (tool == 0) {
                      setenv("PKEXEC_UID", std::to_string(kOutsider).c_str(), 1);
                      execl(recordingTool().c_str(), recordingTool().c_str(), rootsRecord.c_str(), nullptr);
                      _exit(127);
                  }
                  int status = -1;
                  return waitpid(tool, &status, 0) == tool ? status : -1;
              }),
              0);
    EXPECT_EQ(readFile(rootsRecord), "users 0 0 0\ninput \nreference 0\nright 0\n");

    const std::filesystem::path own = folder / "nobodys";
    std::filesystem::create_directory(own);
    ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(runAsUser(kNobody, [&] {
                  pid_t tool = fork();
                  if (tool == 0) {
                      setenv("PKEXEC_UID", "0", 1);
                      execl(recordingTool().c_str(), recordingTool().c_str(), (own / "record").c_str(), nullptr);
                      _exit(127);
                  }
                  int status = -1;
                  return waitpid(tool, &status, 0) == tool ? status : -1;
              }),
              0);
    EXPECT_EQ(readFile(own / "record"), "users 65534 65534 65534\ninput \nreference -60002\n");
}

// The test users' processes start programs of the build: the package's agent, which the library finds beside itself,
// and the recording tool. The checkout may lie where they cannot enter (a folder only its owner enters), so the tests
// run in a copy of this program started from a folder every user enters, where the tool, the agent and the build's
// libraries this process loaded lie as they lie in the build tree; the copy finds those libraries first.
const char* const kCopyVariable = "HL40_SECURITY_TESTS_COPY";

// The libraries this process loaded from `folder`.
std::vector<std::filesystem::path> librariesLoadedFrom(const std::filesystem::path& folder)
{
    struct Search {
        std::filesystem::path folder;
        std::vector<std::filesystem::path> found;
    } search{folder, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Search& search = *static_cast<Search*>(data);
            const std::filesystem::path library = info->dlpi_name;
            if (library.parent_path() == search.folder)
                search.found.push_back(library);
            return 0;
        },
        &search);
    return search.found;
}

// Lays the copy, runs it with this program's arguments and returns its exit status.
int runCopy(char** argv)
{
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path libraries =
        std::filesystem::path(Machine::libraryFolder(reinterpret_cast<const void*>(&AuthorizationCreate)))
            .parent_path();
    Hl40Testing::SharedFolder copy("security_tests-programs");
    const std::filesystem::path copied = copy.lay(program, "bin" / program.filename());
    copy.lay(recordingTool(), "bin/security_test_tool");
    copy.lay(libraries.parent_path() / "libexec" / Security::kAgentName,
             std::filesystem::path("libexec") / Security::kAgentName);
    for (const std::filesystem::path& library : librariesLoadedFrom(libraries))
        copy.lay(library, "lib" / library.filename());
    const pid_t child = fork();
    if (child == 0) {
        std::string path = (copy.path() / "lib").string();
        if (const char* inherited = getenv("LD_LIBRARY_PATH"))
            path += std::string(":") + inherited;
        setenv("LD_LIBRARY_PATH", path.c_str(), 1);
        setenv(kCopyVariable, "1", 1);
        execv(copied.c_str(), argv);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!getenv(kCopyVariable))
        return runCopy(argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
