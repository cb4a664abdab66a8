// A program whose kernel host is missing (a broken install, or the platform built alone): its calls fail with
// kIOReturnNotFound and one line says why; it is not ended.
#include <IOKit/IOReturn.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(AbsentHostTest, CallsFailWithNotFoundAndOneLineSaysWhy)
{
    // The library alone in a folder of its own: it looks for the kernel host beside itself.
    char pattern[] = "/tmp/iokit-absent-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path library = IOKIT_LIBRARY;
    std::filesystem::copy_file(library, folder / library.filename());
    const std::string command = "LD_LIBRARY_PATH=" + folder.string() + ":" + library.parent_path().string() + " " +
                                ABSENT_HOST_PROBE + " > " + (folder / "out").string() + " 2> " +
                                (folder / "err").string();
    const int status = std::system(command.c_str());
    const std::string out = readAll(folder / "out");
    const std::string err = readAll(folder / "err");
    std::filesystem::remove_all(folder);

    ASSERT_TRUE(WIFEXITED(status)) << "the program was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%x 0 0 %x\n", unsigned(kIOReturnNotFound), unsigned(kIOReturnNotFound));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(err.rfind("IOKit: the kernel host did not load: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
