// The rights file's text: what it accepts and what makes it unusable.
#include "RightsFile.h"

#include <gtest/gtest.h>

#include <grp.h>

namespace {

// The accepted text also holds a comment line, a blank line and a right with spaces around it;
// none of these may show in the group or the set of rights.
TEST(RightsFile, ReadsTheGroupAndTheRightsAndRefusesAnythingElse)
{
    Security::RightsFile file;
    std::string error;
    ASSERT_TRUE(Security::RightsFile::parse("# who may\n\ngroup sudo\nright a.b\n  right c.d  \n", file, error)) << error;
    EXPECT_EQ(file.group(), "sudo");
    EXPECT_EQ(file.rights(), (std::set<std::string>{"a.b", "c.d"}));

    // Each text breaks one rule: no group, two groups, a right without a name, a right of two
    // words, and a keyword other than group or right.
    for (const char* damaged : {"right a.b\n", "group sudo\ngroup wheel\n", "group sudo\nright\n",
                                "group sudo\nright a b\n", "group sudo\nallow a.b\n"}) {
        EXPECT_FALSE(Security::RightsFile::parse(damaged, file, error)) << damaged;
        EXPECT_FALSE(error.empty());
    }
}

// Root holds every right the file names; anyone else by the real group or a supplementary group.
TEST(RightsFile, GrantsNamedRightsToRootAndToMembersOfItsGroup)
{
    // The file names its group in text while credentials carry numeric ids, so the test needs a
    // real group of this machine.
    struct group* users = getgrnam("users");
    ASSERT_NE(users, nullptr);
    Security::RightsFile file;
    std::string error;
    ASSERT_TRUE(Security::RightsFile::parse("group users\nright a.b\n", file, error)) << error;
    const gid_t member = users->gr_gid, other = users->gr_gid + 1;
    struct Case {
        Security::Credentials who;
        const char* right;
        Security::Verdict verdict;
    };
    // Root passes with no matching group, but not for c.d, which the file does not name. User
    // 65534 passes by its own group or by the second supplementary one.
    const Case cases[] = {
        {{0, 0, {}}, "a.b", Security::Verdict::Granted},
        {{0, 0, {}}, "c.d", Security::Verdict::Denied},
        {{65534, member, {}}, "a.b", Security::Verdict::Granted},
        {{65534, other, {other, member}}, "a.b", Security::Verdict::Granted},
        {{65534, other, {other}}, "a.b", Security::Verdict::Denied},
        {{65534, member, {}}, "c.d", Security::Verdict::Denied},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file.judge(c.right, c.who), c.verdict) << c.who.uid << " " << c.right;
}

}  // namespace
