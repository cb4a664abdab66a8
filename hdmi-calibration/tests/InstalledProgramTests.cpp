// The installed utility (from a temporary install, its launcher really set-user-ID root) started as the pane
// starts it by a user who is not root: an administrator's relaunch, through the privileged launcher, opens the
// wizard's window on the display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
const char* const kProgram = "Library/PreferencePanes/HL40.prefPane/Contents/Resources/"
                             "Velnor HDMI Calibration Utility.app/Contents/MacOS/hdmi-calibration";

// A display of its own (any free number, no access control: the utility runs as another user).
class Display {
public:
    Display()
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        m_server = fork();
        if (m_server == 0) {
            close(ends[0]);
            std::string fd = std::to_string(ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-ac", "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                   nullptr);
            _exit(127);
        }
        close(ends[1]);
        char number[16] = {};
        ssize_t got = read(ends[0], number, sizeof number - 1);
        close(ends[0]);
        if (got > 0)
            m_name = ":" + std::string(number, size_t(got - (number[got - 1] == '\n')));
    }
    ~Display()
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }
    const std::string& name() const { return m_name; }

    // Whether a window with this title is on the display.
    bool shows(const std::string& title) const
    {
        std::string command = "xwininfo -display " + m_name + " -root -tree 2>/dev/null";
        FILE* tree = popen(command.c_str(), "r");
        std::string text;
        std::array<char, 4096> buffer;
        for (size_t got; tree && (got = fread(buffer.data(), 1, buffer.size(), tree)) > 0;)
            text.append(buffer.data(), got);
        if (tree)
            pclose(tree);
        return text.find("\"" + title + "\"") != std::string::npos;
    }

private:
    pid_t m_server = -1;
    std::string m_name;
};

TEST(InstalledCalibrationUtility, AnAdministratorWhoIsNotRootGetsTheWizardWindow)
{
    ASSERT_EQ(getuid(), 0u) << "the install sets the launcher's set-user-ID bit, which needs root";
    struct group* administrators = getgrnam("sudo");
    ASSERT_NE(administrators, nullptr) << "the rights file's group";
    char pattern[] = "/tmp/hl40-calibration-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern, root = folder / "root";
    chmod(pattern, 0755);
    ASSERT_EQ(std::system((std::string(CMAKE_COMMAND) + " --install '" + BUILD_DIR + "' --prefix '" + root.string() +
                           "' >/dev/null").c_str()),
              0);
    Display display;
    ASSERT_FALSE(display.name().empty());

    const gid_t group = administrators->gr_gid;
    const std::string program = (root / kProgram).string(), out = (folder / "out").string();
    pid_t utility = fork();
    if (utility == 0) {
        setpgid(0, 0);
        int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        clearenv();
        setenv("DISPLAY", display.name().c_str(), 1);
        if (setgroups(1, &group) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    bool shown = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !shown && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(200)))
        shown = display.shows("Velnor HDMI Calibration Utility") && waitpid(utility, nullptr, WNOHANG) == 0;
    kill(-utility, SIGKILL);
    waitpid(utility, nullptr, 0);
    std::string output;
    if (FILE* file = fopen(out.c_str(), "r")) {
        std::array<char, 4096> buffer;
        for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), file)) > 0;)
            output.append(buffer.data(), got);
        fclose(file);
    }
    EXPECT_TRUE(shown) << output;
    fs::remove_all(folder);
}

}  // namespace
