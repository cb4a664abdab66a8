// The rights file's text: what it accepts and what makes it unusable.
#include "RightsFile.h"

#include <gtest/gtest.h>

namespace {

TEST(RightsFile, ReadsTheGroupAndTheRightsAndRefusesAnythingElse)
{
    Security::RightsFile file;
    std::string error;
    ASSERT_TRUE(Security::RightsFile::parse("# who may\n\ngroup sudo\nright a.b\n  right c.d  \n", file, error)) << error;
    EXPECT_EQ(file.group(), "sudo");
    EXPECT_EQ(file.rights(), (std::set<std::string>{"a.b", "c.d"}));

    for (const char* damaged : {"right a.b\n", "group sudo\ngroup wheel\n", "group sudo\nright\n",
                                "group sudo\nright a b\n", "group sudo\nallow a.b\n"}) {
        EXPECT_FALSE(Security::RightsFile::parse(damaged, file, error)) << damaged;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
