// The installed utility (a temporary install, its polkit actions in force) started as the pane starts it, by a user
// who is not root, on a display of the test's own, and used there as a person would, with the pointer and keys: an
// administrator who types their password in the package's polkit agent opens the wizard (started by pkexec) and
// stores the calibration for every user; one who cancels the password dialog or types a wrong password three
// times, and anyone else, is refused, and nothing is stored; one whose PAM service asks a second question answers it
// in the same dialog. The real polkitd and pkexec judge, on a private system bus with accounts and a PAM service of
// the test's own, in a mount namespace.
#include <Hl40Testing/OtherUser.h>
#include <Hl40Testing/PolkitTestSystem.h>

#include <XTestInput.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kProgram = "Library/PreferencePanes/HL40.prefPane/Contents/Resources/"
                             "Velnor HDMI Calibration Utility.app/Contents/MacOS/hdmi-calibration";
const char* const kAnyUserFile = "Library/Preferences/com.velnor.HDMICalibration.plist";
const char* const kTitle = "Velnor HDMI Calibration Utility";
const char* const kPassword = "administrators-password";
const char* const kSecondAnswer = "token-code";
// Accounts of the test's; the administrators in the sudo group, the second one asked a second question by PAM.
const uid_t kAdministrator = Hl40Testing::claimTestUser(), kOutsider = Hl40Testing::claimTestUser(),
            kTwoStepAdministrator = Hl40Testing::claimTestUser();
constexpr int kWindowWidth = 780, kWindowHeight = 540;
constexpr int kHelperSize = 4;  // the toolkit's windows of a pixel or three that nobody sees
// The least size of the second question's twelve full blocks in the dialog, in pixels.
constexpr int kBlocksWidth = 80, kBlocksHeight = 8;
// Under the thread sanitizer the utility and its toolkit run several times slower.
constexpr auto kPatience = std::chrono::seconds(60 * HL40_TIMEOUT_SCALE);

// A point or area of the wizard's window, from its bottom-left corner, where the window lays it out.
struct Place {
    int x, y, width = 1, height = 1;
};
const Place kStart{300, 275}, kContinue{720, 30}, kTestNotScaled{310, 325}, kSaveAndQuit{300, 325};
const Place kStepTitle{220, 470, 540, 20};

// Sleeps a little until `done` holds; whether it did before the time given.
bool waitUntil(const std::function<bool()>& done, Clock::duration patience = kPatience)
{
    for (auto end = Clock::now() + patience; !done(); std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        if (Clock::now() >= end)
            return false;
    }
    return true;
}

// An X server of the test's own that every user may reach (no access control: the utility runs as another user,
// and its privileged copy too), with a connection of the test's for finding windows and playing the person's
// pointer and keys.
class XServer {
public:
    XServer()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        m_server = fork();
        if (m_server == 0) {
            const std::string descriptor = std::to_string(dup(ends[1]));  // without close-on-exec
            execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-ac", "-nolisten", "tcp", "-screen", "0",
                   "1280x1024x24", nullptr);
            _exit(127);
        }
        close(ends[1]);
        // The number and its newline come in two writes: read up to the newline, since a server that cannot
        // write it exits.
        std::string number;
        char c = 0;
        while (read(ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ends[0]);
        if (number.empty())
            return;
        m_name = ":" + number;
        m_display = XOpenDisplay(m_name.c_str());
        // A window that goes while the test looks at it is no fault of the test's.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XServer()
    {
        if (m_display)
            XCloseDisplay(m_display);
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return m_name; }
    Display* display() const { return m_display; }

    // The windows on screen that a person answers (the root's children that are viewable, other than the toolkit's
    // pixel-sized helpers and its pop-ups: the file panel's list of completions may outlive the panel a moment).
    std::set<Window> windows() const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::set<Window> shown;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return shown;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable &&
                !attributes.override_redirect && attributes.width > kHelperSize && attributes.height > kHelperSize)
                shown.insert(children[i]);
        }
        XFree(children);
        return shown;
    }

    // A window on screen that is not among `known`, once one comes.
    std::optional<Window> newWindow(const std::set<Window>& known) const
    {
        std::optional<Window> found;
        waitUntil([&] {
            for (Window window : windows())
                if (!known.contains(window))
                    found = window;
            return found.has_value();
        });
        return found;
    }

    // The wizard's window, by its title and size (the menu bar's has the title too), once it is drawn.
    std::optional<Window> wizardWindow() const
    {
        std::optional<Window> found;
        waitUntil([&] {
            for (Window window : windows()) {
                XWindowAttributes attributes;
                XGetWindowAttributes(m_display, window, &attributes);
                if (titleOf(window) == kTitle && attributes.width == kWindowWidth &&
                    attributes.height == kWindowHeight && isDrawn(window, kStepTitle))
                    found = window;
            }
            return found.has_value();
        });
        return found;
    }

    // Whether the area shows something (text), not the plain background of a window still being drawn.
    bool isDrawn(Window window, const Place& area) const
    {
        const std::vector<unsigned long> pixels = picture(window, area);
        return std::set<unsigned long>(pixels.begin(), pixels.end()).size() > 1;
    }

    std::string titleOf(Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long length = 0, left = 0;
        unsigned char* title = nullptr;
        std::string text;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False), 0, 1024, False,
                               AnyPropertyType, &type, &format, &length, &left, &title) == Success && title)
            text.assign(reinterpret_cast<char*>(title), length);
        XFree(title);
        return text;
    }

    // Where a place of the window lies on the screen (its top-left corner).
    std::pair<int, int> onScreen(Window window, const Place& place) const
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), place.x,
                              attributes.height - place.y - place.height, &x, &y, &child);
        return {x, y};
    }

    // The pixels of an area of the window.
    std::vector<unsigned long> picture(Window window, const Place& area) const
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, window, &attributes);
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(m_display, window, area.x, attributes.height - area.y - area.height,
                                  unsigned(area.width), unsigned(area.height), AllPlanes, ZPixmap);
        for (int y = 0; image && y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
                pixels.push_back(XGetPixel(image, x, y));
        if (image)
            XDestroyImage(image);
        return pixels;
    }

    // Clicks the middle of a place of the window, as the person sees it there.
    void click(Window window, const Place& place) const
    {
        auto [x, y] = onScreen(window, place);
        XTestInput::click(m_display, x, y);
    }

    // The pointer over the middle of the window, and the window drawn and given the keyboard, so that the keys go
    // to it; whether it got the keyboard.
    bool pointAt(Window window) const
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, window, &attributes);
        XTestInput::moveTo(m_display, attributes.x + attributes.width / 2, attributes.y + attributes.height / 2);
        return hasTheKeys(window, true);
    }

    // Whether the window, drawn, holds the keyboard: given to it by its program, or (`underThePointer`) the
    // pointer's, as X gives it with no window manager.
    bool hasTheKeys(Window window, bool underThePointer = false) const
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, window, &attributes);
        const Place whole{0, 0, attributes.width, attributes.height};
        return waitUntil([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_display, &focus, &revert);
            return (focus == window || (underThePointer && focus == PointerRoot)) && isDrawn(window, whole);
        });
    }

private:
    pid_t m_server = -1;
    std::string m_name;
    Display* m_display = nullptr;
};

// What the person does on the screen while the utility runs; what they looked for and never saw, else empty.
using PersonsPart = std::function<std::string(const XServer&)>;

// Clicks a button of the wizard that moves it to another step, and waits until the step's title changed.
bool moveOn(const XServer& screen, Window wizard, const Place& button)
{
    const std::vector<unsigned long> before = screen.picture(wizard, kStepTitle);
    screen.click(wizard, button);
    return waitUntil([&] { return screen.picture(wizard, kStepTitle) != before; });
}

// Waits for a window that is not among `known` (an alert or a panel), then answers it with the keys: the text typed
// over what its field holds (none when empty), and Return. The window answered, if one came.
std::optional<Window> answer(const XServer& screen, const std::set<Window>& known, const std::string& text = {})
{
    std::optional<Window> window = screen.newWindow(known);
    if (!window || !screen.pointAt(*window))
        return std::nullopt;
    if (!text.empty()) {
        XTestInput::press(screen.display(), "a", "Control_L");
        XTestInput::type(screen.display(), text);
    }
    XTestInput::press(screen.display(), "Return");
    return window;
}

// Every step to the conclusion (the chroma/hue test not scaled), "Save and Quit", the copy where `copy` names, and
// the alert that tells it was saved.
PersonsPart calibrateAndSave(const std::string& copy)
{
    return [copy](const XServer& screen) -> std::string {
        std::optional<Window> wizard = screen.wizardWindow();
        if (!wizard)
            return "the wizard's window";
        const std::pair<const char*, Place> steps[] = {
            {"Start", kStart}, {"Continue", kContinue}, {"Continue", kContinue}, {"Continue", kContinue},
            {"Continue", kContinue}, {"Continue", kContinue}, {"Continue", kContinue}, {"Continue", kContinue},
            {"Continue", kContinue}, {"Continue", kContinue}, {"Continue", kContinue},
            {"Test Not Scaled", kTestNotScaled}, {"Continue", kContinue}};
        for (const auto& [button, place] : steps) {
            if (!moveOn(screen, *wizard, place))
                return std::string("the step after pressing ") + button;
        }
        std::set<Window> known = screen.windows();
        screen.click(*wizard, kSaveAndQuit);
        std::optional<Window> panel = answer(screen, known, copy);
        if (!panel)
            return "the panel for the copy";
        known.insert(*panel);
        return answer(screen, known) ? "" : "the alert that the calibration was saved";
    };
}

// The alert's default button, "Quit".
std::string quitTheAlert(const XServer& screen)
{
    return answer(screen, {}) ? "" : "the alert";
}

// The process that made a window, as its toolkit tells (_NET_WM_PID); 0 when it does not.
pid_t windowProcess(const XServer& screen, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(screen.display(), window, XInternAtom(screen.display(), "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
        data && count == 1 && format == 32)
        pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// The first window on screen made by a process not among `processes`, once one comes.
std::optional<Window> windowOfAnotherProcess(const XServer& screen, const std::set<pid_t>& processes)
{
    std::optional<Window> found;
    waitUntil([&] {
        for (Window window : screen.windows()) {
            pid_t pid = windowProcess(screen, window);
            if (pid && !processes.contains(pid))
                found = window;
        }
        return found.has_value();
    });
    return found;
}

// Whether the dialog shows the second question of the tests' PAM service: its run of full blocks, drawn as one
// rectangle of the text's colour (nothing else in the dialog is so long and so dark).
bool showsTheSecondQuestion(const XServer& screen, Window dialog)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(screen.display(), dialog, &attributes);
    const Place whole{0, 0, attributes.width, attributes.height};
    const std::vector<unsigned long> pixels = screen.picture(dialog, whole);
    auto dark = [](unsigned long pixel) {
        return (pixel >> 16 & 0xff) < 0x40 && (pixel >> 8 & 0xff) < 0x40 && (pixel & 0xff) < 0x40;
    };
    int rows = 0;
    for (int y = 0; y < whole.height; ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < whole.width; ++x) {
            run = dark(pixels[size_t(y * whole.width + x)]) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        rows += longest >= kBlocksWidth;
    }
    return rows >= kBlocksHeight;
}

// One showing of the password dialog: what the person types (nothing: they press Escape), and whether the dialog
// asks the second question there rather than for the password.
struct Showing {
    Showing(std::nullopt_t) {}
    Showing(std::string typed, bool question = false) : typed(std::move(typed)), question(question) {}
    Showing(const char* typed) : Showing(std::string(typed)) {}

    std::optional<std::string> typed;
    bool question = false;
};

// The password dialog answered once per showing (text typed and Return, or Escape), each time it shows (the agent
// shows it again after a password that was not accepted, and for each later question of PAM's); once it went for the
// last time, the rest of the person's part.
PersonsPart passwordDialog(std::vector<Showing> showings, PersonsPart then)
{
    return [showings, then](const XServer& screen) -> std::string {
        std::set<pid_t> before;
        for (Window window : screen.windows())
            before.insert(windowProcess(screen, window));
        for (const Showing& showing : showings) {
            // The person types without first pointing at the dialog or clicking it.
            std::optional<Window> dialog = windowOfAnotherProcess(screen, before);
            if (!dialog || !screen.hasTheKeys(*dialog))
                return "the password dialog with the keys";
            if (showing.question && !waitUntil([&] { return showsTheSecondQuestion(screen, *dialog); }))
                return "the second question in the password dialog";
            if (!showing.question && showsTheSecondQuestion(screen, *dialog))
                return "the password dialog without the second question";
            if (showing.typed)
                XTestInput::type(screen.display(), *showing.typed);
            XTestInput::press(screen.display(), showing.typed ? "Return" : "Escape");
            if (!waitUntil([&] { return !screen.windows().contains(*dialog); }))
                return "the password dialog going";
        }
        return then(screen);
    };
}

struct UtilityRun {
    int status = -1;  // the exit status; -1 when it had to be killed
    std::string neverSeen;  // what the person looked for in vain
    std::string out;  // its standard output and error
};

class InstalledCalibrationUtility : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // polkitd with the install's actions, on a private system bus in a mount namespace: root only, and the test
        // skips without it.
        s_install = new Hl40Testing::SharedFolder("hl40-calibration-install");
        ASSERT_EQ(std::system((std::string(CMAKE_COMMAND) + " --install '" + BUILD_DIR + "' --prefix '" +
                               root().string() + "' >/dev/null").c_str()),
                  0);
        s_withoutPolkit = Hl40Testing::startPolkitTestSystem(
            s_install->path(),
            {{"hl40admin", kAdministrator, true, kPassword},
             {"hl40user", kOutsider, false, "own-password"},
             {"hl40admin2", kTwoStepAdministrator, true, kPassword, kSecondAnswer}},
            root() / "usr/share/polkit-1/actions");
    }
    static void TearDownTestSuite()
    {
        Hl40Testing::stopPolkitTestSystem();
        delete s_install;
        for (uid_t user : {kAdministrator, kOutsider, kTwoStepAdministrator})
            fs::remove_all("/tmp/hl40-" + std::to_string(user));  // the accounts' runtime folders
    }

    static fs::path root() { return s_install->path() / "root"; }

    // The QuickTime folder of the administrator's home in the install, theirs from the home down.
    static fs::path usersComponents()
    {
        const fs::path home = root() / "home/hl40admin";
        fs::create_directories(home / "Library/QuickTime");
        for (const fs::path& folder : {home, home / "Library", home / "Library/QuickTime"})
            chown(folder.c_str(), kAdministrator, kAdministrator);
        return home / "Library/QuickTime";
    }

    // Starts the installed utility as the test's administrator or the user outside the group, with no environment but
    // the display, lets the person do their part, and waits for it to end (ends it, when `end`).
    UtilityRun run(const XServer& screen, uid_t user, const PersonsPart& person, bool end = false) const
    {
        const std::string program = (root() / kProgram).string(), out = (m_files.path() / "out").string();
        pid_t utility = fork();
        if (utility == 0) {
            setsid();  // a process of its own: a proof given in an earlier case does not count in the next
            int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
            clearenv();
            setenv("DISPLAY", screen.name().c_str(), 1);
            if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
                _exit(126);
            execl(program.c_str(), program.c_str(), nullptr);
            _exit(127);
        }
        UtilityRun result;
        result.neverSeen = person(screen);
        if (end)
            kill(-utility, SIGTERM);
        int status = 0;
        if (!waitUntil([&] { return waitpid(utility, &status, WNOHANG) == utility; })) {
            kill(-utility, SIGKILL);
            waitpid(utility, &status, 0);
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(out);
        result.out.assign(std::istreambuf_iterator<char>(in), {});
        return result;
    }

    // A folder of the user's own, where the copy the person chooses goes with the user's rights.
    fs::path usersFolder() const
    {
        const fs::path folder = m_files.path() / "user";
        fs::create_directory(folder);
        chown(folder.c_str(), kAdministrator, kAdministrator);
        return folder;
    }

    static Hl40Testing::SharedFolder* s_install;
    static std::string s_withoutPolkit;  // why polkit cannot judge here
    Hl40Testing::SharedFolder m_files{"hl40-calibration-run"};
};

Hl40Testing::SharedFolder* InstalledCalibrationUtility::s_install = nullptr;
std::string InstalledCalibrationUtility::s_withoutPolkit;

TEST_F(InstalledCalibrationUtility, AnAdministratorWhoProvesWhoTheyAreCalibratesForEveryUserAndAnyoneElseIsToldWhy)
{
    if (!s_withoutPolkit.empty())
        GTEST_SKIP() << s_withoutPolkit;
    XServer screen;
    ASSERT_NE(screen.display(), nullptr) << "no display server";
    const fs::path copy = usersFolder() / "calibration.plist";
    struct Case {
        const char* who;
        uid_t user;
        PersonsPart person;
        int status;
        bool stored;
        const char* code;  // the Authorization Services code the utility reports, if refused
    };
    const Case cases[] = {
        {"a user who is not an administrator, asked no password", kOutsider, quitTheAlert, 1, false, "(-60005)"},
        {"an administrator who cancels the password dialog", kAdministrator,
         passwordDialog({std::nullopt}, [](const XServer&) { return std::string(); }), 1, false, "(-60006)"},
        {"an administrator who types a wrong password three times", kAdministrator,
         passwordDialog({"wrong", "Wrong", kPassword + std::string("x")}, quitTheAlert), 1, false, "(-60005)"},
        {"an administrator who is not root", kAdministrator,
         passwordDialog({"wrong", kPassword}, calibrateAndSave(copy.string())), 0, true, ""},
        // polkit kept that proof for that process alone: a new one is asked again.
        {"the administrator again, who cancels", kAdministrator,
         passwordDialog({std::nullopt}, [](const XServer&) { return std::string(); }), 1, true, "(-60006)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        UtilityRun result = run(screen, c.user, c.person);
        EXPECT_EQ(result.neverSeen, "") << "the person never saw it; the utility wrote: " << result.out;
        EXPECT_EQ(result.status, c.status) << result.out;
        EXPECT_EQ(fs::exists(root() / kAnyUserFile), c.stored) << result.out;
        EXPECT_NE(result.out.find(c.code), std::string::npos) << result.out;
    }
    // The copy, made with the rights of the person who started it, holds what was stored for every user.
    std::ifstream stored(root() / kAnyUserFile), copied(copy);
    const std::string storedText((std::istreambuf_iterator<char>(stored)), {});
    const std::string copiedText((std::istreambuf_iterator<char>(copied)), {});
    EXPECT_NE(storedText.find("<key>redLUT</key>"), std::string::npos);
    EXPECT_TRUE(storedText == copiedText) << "the copy holds " << copiedText.size() << " bytes, the file "
                                          << storedText.size();
    struct stat status {};
    ASSERT_EQ(stat(copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kAdministrator);
    // The save for every user, the copy's one act as root, made root's file in root's folder.
    ASSERT_EQ(stat((root() / kAnyUserFile).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, 0u);
}

// PAM may ask more than the password (an expired password's new one, a token's code): the agent shows each later
// question in PAM's own words and hands PAM what the person types there. The right answer grants the right (pkexec's
// copy opens the wizard); a wrong one is a failed attempt like a wrong password, after which the dialog asks for the
// password again, and after three the right is refused.
TEST_F(InstalledCalibrationUtility, TheAgentAsksEachQuestionOfPamInItsOwnWords)
{
    if (!s_withoutPolkit.empty())
        GTEST_SKIP() << s_withoutPolkit;
    XServer screen;
    ASSERT_NE(screen.display(), nullptr) << "no display server";
    PersonsPart seeTheWizard = [](const XServer& screen) {
        return std::string(screen.wizardWindow() ? "" : "the wizard's window");
    };
    UtilityRun granted =
        run(screen, kTwoStepAdministrator, passwordDialog({kPassword, {kSecondAnswer, true}}, seeTheWizard), true);
    EXPECT_EQ(granted.neverSeen, "") << "the person never saw it; the utility wrote: " << granted.out;

    const std::string wrong = kSecondAnswer + std::string("x");
    UtilityRun refused = run(screen, kTwoStepAdministrator,
                             passwordDialog({kPassword, {wrong, true}, kPassword, {wrong, true}, kPassword, {wrong, true}},
                                            quitTheAlert));
    EXPECT_EQ(refused.neverSeen, "") << "the person never saw it; the utility wrote: " << refused.out;
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.out.find("(-60005)"), std::string::npos) << refused.out;
}

// A person's file laid for the privileged copy (a mark it may write into, a configuration it must not act on),
// theirs with the folders above it inside their home.
void giveToAdministrator(const fs::path& home, const fs::path& file)
{
    for (fs::path part = file; part != home && part.has_relative_path(); part = part.parent_path())
        chown(part.c_str(), kAdministrator, kAdministrator);
}

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The privileged copy acts as the person: its window is up with the person as effective user (root only saved),
// the toolkit below it acts on none of the person's configuration (a fonts.conf naming a cache folder of root's and
// a folder only root may read), and it loads the install's component bundles, never one the person put in their home.
TEST_F(InstalledCalibrationUtility, ThePrivilegedCopyActsAsThePersonAndLoadsOnlyTheInstallsComponents)
{
    if (!s_withoutPolkit.empty())
        GTEST_SKIP() << s_withoutPolkit;
    XServer screen;
    ASSERT_NE(screen.display(), nullptr) << "no display server";
    const fs::path users = usersComponents() / "Users.component";
    const fs::path installs = root() / "Library/QuickTime/Installed.component";
    fs::copy(PLANTED_COMPONENT, users, fs::copy_options::recursive);
    fs::copy(PLANTED_COMPONENT, installs, fs::copy_options::recursive);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(users))
        chown(entry.path().c_str(), kAdministrator, kAdministrator);
    chown(users.c_str(), kAdministrator, kAdministrator);
    for (const fs::path& bundle : {users, installs}) {
        const fs::path mark = bundle.string() + ".loaded";
        std::ofstream{mark};
        chown(mark.c_str(), kAdministrator, kAdministrator);
    }

    // The person's font configuration in their home (the accounts' home is the test's folder).
    const fs::path rootsCache = m_files.path() / "roots-cache", rootsOnly = m_files.path() / "roots-only";
    fs::create_directories(rootsCache);
    fs::create_directories(rootsOnly);
    chmod(rootsOnly.c_str(), 0700);
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", rootsOnly / "secret-name.ttf");
    const fs::path home = s_install->path(), fontsConf = home / ".config/fontconfig/fonts.conf";
    fs::create_directories(fontsConf.parent_path());
    std::ofstream(fontsConf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                             << "  <cachedir>" << rootsCache.string() << "</cachedir>\n"
                             << "  <dir>" << rootsOnly.string() << "</dir>\n</fontconfig>\n";
    giveToAdministrator(home, fontsConf);
    // The system's font cache, which root could write, as a folder of this test's mount namespace alone.
    const fs::path systemCache = "/var/cache/fontconfig";
    ASSERT_EQ(mount("tmpfs", systemCache.c_str(), "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);

    std::error_code ignored;  // a folder nobody made is no fault
    std::string ids;
    PersonsPart seeTheWizardsUsers = [&ids](const XServer& screen) -> std::string {
        std::optional<Window> wizard = screen.wizardWindow();
        if (!wizard)
            return "the wizard's window";
        std::ifstream status("/proc/" + std::to_string(windowProcess(screen, *wizard)) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("Uid:"))
                ids = line;
        return "";
    };
    UtilityRun result = run(screen, kAdministrator, passwordDialog({kPassword}, seeTheWizardsUsers), true);
    const std::string administrator = std::to_string(kAdministrator);
    EXPECT_EQ(ids, "Uid:\t" + administrator + "\t" + administrator + "\t0\t" + administrator)
        << "real, effective, saved and file-system user";

    EXPECT_EQ(result.neverSeen, "") << "the person never saw it; the utility wrote: " << result.out;
    EXPECT_EQ(contentsOf(installs.string() + ".loaded"), administrator) << result.out;
    EXPECT_EQ(contentsOf(users.string() + ".loaded"), "") << result.out;
    EXPECT_TRUE(fs::is_empty(rootsCache)) << "a font cache was written into root's folder";
    for (const fs::path& folder : {home / ".config", home / ".cache", systemCache}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, fs::directory_options::none,
                                                                                 ignored)) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(contentsOf(entry.path()).find("secret-name"), std::string::npos) << entry.path();
            }
        }
    }
    umount2(systemCache.c_str(), MNT_DETACH);
    fs::remove_all(home / ".config");
    fs::remove_all(home / ".cache");
    fs::remove_all(installs);
    fs::remove(installs.string() + ".loaded");
}

}  // namespace
