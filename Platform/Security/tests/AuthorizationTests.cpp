// Authorization Services as programs use them: rights by user, external forms between processes, and starting a
// program with privileges. Refusals run in a child that drops to an unprivileged user.
#include <Security/Authorization.h>
#include <Security/HL40AuthorizationTesting.h>

#include <CoreFoundation/HL40PrivateFolder.h>

#include <Hl40Testing/OtherUser.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

const char* const kUninstallRight = "com.velnor.kdt.Hl40Uninstaller";
const char* const kGlobalSaveRight = "com.Velnor.MonitorCalibrationUtility.GlobalSaveRight";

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

class Authorization : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(getuid(), 0u) << "the tests judge root and an unprivileged user";
        // The children of another user read the rights file from here, not from the build tree.
        HL40AuthorizationSetRightsFile(shared.lay(HL40_RIGHTS_FILE, "authorization.rights").c_str());
    }
    void TearDown() override { HL40AuthorizationSetRightsFile(nullptr); }

    std::string writeRightsFile(const std::string& text, mode_t mode = 0644)
    {
        std::string path = folder / "test.rights";
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }

    Hl40Testing::SharedFolder shared{"security_tests"};
    const std::filesystem::path& folder = shared.path();
};

TEST_F(Authorization, NamedRightsGoToRootAndTheRightsFileGroupOnly)
{
    EXPECT_EQ(askFor({kUninstallRight}, kAsk), errAuthorizationSuccess);
    EXPECT_EQ(askFor({kGlobalSaveRight}, kAsk), errAuthorizationSuccess);
    EXPECT_EQ(askFor({kUninstallRight}, kAuthorizationFlagExtendRights), errAuthorizationSuccess);  // no dialog
    EXPECT_EQ(askFor({"com.velnor.kdt.NotARight"}, kAsk), errAuthorizationDenied);
    EXPECT_EQ(askFor({kUninstallRight, "system.privilege.admin"}, kAsk), errAuthorizationDenied);
    EXPECT_EQ(runAsUser(kNobody, [] { return askFor({kUninstallRight}, kAsk); }), errAuthorizationDenied);
    EXPECT_EQ(runAsUser(kNobody, [] { return askFor({kGlobalSaveRight}, kAuthorizationFlagExtendRights); }),
              errAuthorizationDenied);

    // A member of the group who is not root must still prove who they are, through the set-user-ID helper that the
    // build tree lacks (the installed copy's tests go on from here); a right the file does not name is refused first.
    struct group* users = getgrnam("users");
    ASSERT_NE(users, nullptr);
    gid_t usersGid = users->gr_gid;
    HL40AuthorizationSetRightsFile(writeRightsFile("group users\nright " + std::string(kUninstallRight) + "\n").c_str());
    EXPECT_EQ(runAsUser(kNobody, [] { return askFor({kUninstallRight}, kAsk); }), errAuthorizationDenied);
    EXPECT_EQ(runAsUser(kNobody, [] { return askFor({kUninstallRight}, kAsk); }, {usersGid}),
              errAuthorizationToolEnvironmentError);
    EXPECT_EQ(runAsUser(kNobody, [] { return askFor({kGlobalSaveRight}, kAsk); }, {usersGid}), errAuthorizationDenied);
}

TEST_F(Authorization, ANewRightNeedsExtendRightsAndPartialRightsTakeWhatIsGranted)
{
    AuthorizationRef authorization = nullptr;
    ASSERT_EQ(AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization), errAuthorizationSuccess);
    Rights uninstall{kUninstallRight};
    EXPECT_EQ(AuthorizationCopyRights(authorization, &uninstall.set, nullptr, kAuthorizationFlagInteractionAllowed,
                                      nullptr),
              errAuthorizationDenied);
    EXPECT_EQ(AuthorizationCopyRights(authorization, &uninstall.set, nullptr, kAsk, nullptr), errAuthorizationSuccess);
    EXPECT_EQ(AuthorizationCopyRights(authorization, &uninstall.set, nullptr, kAuthorizationFlagDefaults, nullptr),
              errAuthorizationSuccess);

    Rights mixed{"com.velnor.kdt.NotARight", kGlobalSaveRight};
    AuthorizationRights* granted = nullptr;
    EXPECT_EQ(AuthorizationCopyRights(authorization, &mixed.set, nullptr, kAsk | kAuthorizationFlagPartialRights,
                                      &granted),
              errAuthorizationSuccess);
    ASSERT_NE(granted, nullptr);
    ASSERT_EQ(granted->count, 1u);
    EXPECT_STREQ(granted->items[0].name, kGlobalSaveRight);
    AuthorizationFreeItemSet(granted);

    EXPECT_EQ(AuthorizationCopyRights(authorization, nullptr, nullptr, kAsk, nullptr), errAuthorizationInvalidSet);
    EXPECT_EQ(AuthorizationCopyRights(authorization, &uninstall.set, nullptr, 1u << 7, nullptr),
              errAuthorizationInvalidFlags);
    EXPECT_EQ(AuthorizationFree(authorization, kAuthorizationFlagDestroyRights), errAuthorizationSuccess);
    EXPECT_EQ(AuthorizationCopyRights(authorization, &uninstall.set, nullptr, kAsk, nullptr),
              errAuthorizationInvalidRef);
}

TEST_F(Authorization, AFailureToJudgeIsToldApartFromARefusal)
{
    struct Case {
        const char* what;
        std::string text;
        mode_t mode;
    };
    const Case cases[] = {
        {"writable by others", "group sudo\nright " + std::string(kUninstallRight) + "\n", 0666},
        {"writable by its group", "group sudo\nright " + std::string(kUninstallRight) + "\n", 0664},
        {"damaged", "group sudo\nright\n", 0644},
        {"without a group", "right " + std::string(kUninstallRight) + "\n", 0644},
    };
    for (const Case& c : cases) {
        HL40AuthorizationSetRightsFile(writeRightsFile(c.text, c.mode).c_str());
        EXPECT_EQ(askFor({kUninstallRight}, kAsk), errAuthorizationInternal) << c.what;
    }
    HL40AuthorizationSetRightsFile((folder / "absent.rights").c_str());
    EXPECT_EQ(askFor({kUninstallRight}, kAsk), errAuthorizationInternal);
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
            Rights rights{kUninstallRight};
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
    Rights rights{kUninstallRight};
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

TEST_F(Authorization, ExecuteWithPrivilegesStartsTheToolWithAPipeToItsInput)
{
    AuthorizationRef authorization = nullptr;
    ASSERT_EQ(AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization), errAuthorizationSuccess);
    std::string record = folder / "record";
    char* arguments[] = {record.data(), const_cast<char*>("restartAuth; touch /tmp/never"), nullptr};
    FILE* input = nullptr;
    ASSERT_EQ(AuthorizationExecuteWithPrivileges(authorization, HL40_RECORDING_TOOL, kAuthorizationFlagDefaults,
                                                 arguments, &input),
              errAuthorizationSuccess);
    ASSERT_NE(input, nullptr);
    std::fputs("flag", input);
    std::fclose(input);
    int status = -1;
    ASSERT_GT(wait(&status), 0);  // the tool is the caller's child
    EXPECT_EQ(status, 0);
    AuthorizationFree(authorization, kAuthorizationFlagDestroyRights);
    EXPECT_EQ(readFile(record), "argument restartAuth; touch /tmp/never\nusers 0 0\ninput flag\nreference 0\n"
                                "right 0\n");

    // Refused to a user who is not an administrator: nothing starts.
    std::string refusedRecord = folder / "refused";
    EXPECT_EQ(runAsUser(kNobody, [&] {
                  AuthorizationRef own = nullptr;
                  AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &own);
                  char* toolArguments[] = {refusedRecord.data(), nullptr};
                  return AuthorizationExecuteWithPrivileges(own, HL40_RECORDING_TOOL, kAuthorizationFlagDefaults,
                                                            toolArguments, nullptr);
              }),
              errAuthorizationDenied);
    EXPECT_FALSE(std::filesystem::exists(refusedRecord));

    ASSERT_EQ(AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization), errAuthorizationSuccess);
    EXPECT_EQ(AuthorizationExecuteWithPrivileges(authorization, "security_test_tool", kAuthorizationFlagDefaults,
                                                 arguments, nullptr),
              errAuthorizationToolExecuteFailure);
    AuthorizationFree(authorization, kAuthorizationFlagDefaults);
}

// Without a session runtime folder a user's is "/tmp/hl40-<uid>", a name any user can take first: another user's
// folder there, or a link there (even to a folder of the user's own), is refused by name and nothing of the user's
// goes into it; the user's tokens then have nowhere to live, so no external form is made.
TEST_F(Authorization, AnotherUsersSquatOnTheRuntimeFolderIsRefusedAndLeftUnused)
{
    // A user no other test is, so that parallel runs never share the path.
    const uid_t victim = 40000 + uid_t(getpid() % 20000);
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

TEST(AuthorizationReference, AProgramNotStartedWithPrivilegesHasNone)
{
    unsetenv("HL40_AUTHORIZATION");
    AuthorizationRef authorization = nullptr;
    EXPECT_EQ(AuthorizationCopyPrivilegedReference(&authorization, kAuthorizationFlagDefaults),
              errAuthorizationInvalidRef);
    setenv("HL40_AUTHORIZATION", "+f+f", 1);
    EXPECT_EQ(AuthorizationCopyPrivilegedReference(&authorization, kAuthorizationFlagDefaults),
              errAuthorizationInvalidRef);
    unsetenv("HL40_AUTHORIZATION");
}

}  // namespace
