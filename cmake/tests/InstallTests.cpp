// The install step: the layout under a temporary root, the receipt that lists exactly what was installed, and
// installed programs that find their libraries and their root from where they lie.
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const kReceipt = "/var/db/receipts/com.velnor.pkg.Hl40Installer.plist";

// Runs a command line of our own making (no outside input); its standard output, and its exit status.
int runCommand(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer;
    size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        if (output)
            output->append(buffer.data(), got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Every file and link under the root, as seen from it ("/usr/lib/..."), but the receipt itself.
std::set<std::string> filesUnder(const fs::path& root)
{
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory() || entry.is_symlink())
            files.insert("/" + fs::relative(entry.path(), root).string());
    files.erase(kReceipt);
    return files;
}

// The receipt's file list, read as a property list.
std::set<std::string> receiptFiles(const fs::path& root, std::string& identifier)
{
    std::ifstream in(root.string() + kReceipt, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string xml = bytes.str();
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml.data()), CFIndex(xml.size()));
    auto receipt = static_cast<CFDictionaryRef>(CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr));
    CFRelease(data);
    std::set<std::string> files;
    if (!receipt)
        return files;
    char text[4096];
    auto id = static_cast<CFStringRef>(CFDictionaryGetValue(receipt, CFSTR("PackageIdentifier")));
    if (id && CFStringGetCString(id, text, sizeof(text), kCFStringEncodingUTF8))
        identifier = text;
    auto list = static_cast<CFArrayRef>(CFDictionaryGetValue(receipt, CFSTR("Files")));
    for (CFIndex index = 0; list && index < CFArrayGetCount(list); index++)
        if (CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(list, index)), text, sizeof(text),
                               kCFStringEncodingUTF8))
            files.insert(text);
    CFRelease(receipt);
    return files;
}

class InstallTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hl40-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
};

TEST_F(InstallTest, InstallsThePackageWithAReceiptOfExactlyItsFiles)
{
    // A prefix anyone may change: the install goes on, and says that pkexec's programs will not start from there.
    ASSERT_EQ(chmod(root.c_str(), 0777), 0);
    std::string said;
    ASSERT_EQ(runCommand(std::string(CMAKE_COMMAND) + " --install " + quoted(BUILD_DIR) + " --prefix " +
                         quoted(root) + " 2>&1 >/dev/null", &said),
              0);
    const std::string warning = root.string() + " may be changed by someone other than root";
    size_t warnings = 0;
    for (size_t at = said.find(warning); at != std::string::npos; at = said.find(warning, at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2u) << said;
    // CMake folds the message's lines at blanks: the programs' names stay whole.
    EXPECT_NE(said.find("usr/libexec/hl40-uninstall-tool"), std::string::npos) << said;
    EXPECT_NE(said.find("MacOS/hdmi-calibration"), std::string::npos) << said;
    for (const char* expected : {"usr/lib/libCoreFoundation.so", "usr/lib/libIOKit.so", "usr/lib/libAudioDevice.so",
                                 "usr/lib/libHL40KernelExtensions.so", "usr/lib/libHL40KernelHostTransport.so",
                                 "usr/lib/libVelnorPlaybackSDK.so",
                                 "usr/lib/libVelnorMpeg2IFrameCodec.so", "usr/bin/ioreg", "usr/bin/kernelhostd",
                                 "usr/bin/hl40-agent"})
        EXPECT_TRUE(fs::is_regular_file(root / expected)) << expected;
    // The applications, the pane with the calibration utility among its resources (where it launches it from),
    // the QuickTime components and the editor's plug-in where their hosts look.
    const std::string applications = "Applications/Velnor HL40 Utilities/";
    const std::string pane = "Library/PreferencePanes/HL40.prefPane/Contents/";
    const std::string calibration = pane + "Resources/Velnor HDMI Calibration Utility.app/Contents/";
    for (const std::string& expected :
         {applications + "Velnor LoPaKi Playback.app/Contents/MacOS/lopaki-playback",
          applications + "Velnor Lopaki Capture.app/Contents/MacOS/lopaki-capture",
          applications + "Velnor HL40 Firmware Updater.app/Contents/MacOS/hl40-firmware-updater",
          pane + "MacOS/hl40_prefpane", pane + "Resources/HL4_Icons.icns", pane + "Resources/en.lproj/Localizable.strings",
          calibration + "MacOS/hdmi-calibration", calibration + "Info.plist", calibration + "Resources/WHITEBLACK.QGF",
          std::string("Library/QuickTime/VideoDigitizer.component/Contents/Info.plist"),
          std::string("Library/Application Support/Adobe/Common/Plug-ins/CS5/MediaCore/Velnor Player.bundle/Contents/"
                      "MacOS/velnor_player")})
        EXPECT_TRUE(fs::is_regular_file(root / expected)) << expected;

    std::string identifier;
    const std::set<std::string> listed = receiptFiles(root, identifier);
    EXPECT_EQ(identifier, "com.velnor.pkg.Hl40Installer");
    EXPECT_EQ(listed, filesUnder(root));

    // Written at install time from the prefix given then: the agent's unit names the installed agent, and the
    // privileged programs load from the install's usr/lib by an absolute run path (the loader ignores $ORIGIN in
    // them); polkit's actions name the programs pkexec starts by their installed paths.
    std::ifstream unit(root / "usr/lib/systemd/user/hl40-agent.service");
    std::stringstream unitText;
    unitText << unit.rdbuf();
    EXPECT_NE(unitText.str().find("ExecStart=" + root.string() + "/usr/bin/hl40-agent\n"), std::string::npos)
        << unitText.str();
    for (const std::string& privileged : {std::string("usr/libexec/hl40-uninstall-tool"),
                                          calibration + "MacOS/hdmi-calibration"}) {
        std::string dynamic;
        runCommand("readelf -d " + quoted(root / privileged), &dynamic);
        EXPECT_NE(dynamic.find("[" + root.string() + "/usr/lib]"), std::string::npos) << privileged << dynamic;
    }
    // Each program's actions are its own.
    for (const auto& [actions, privileged] : {std::pair{"uninstall", std::string("usr/libexec/hl40-uninstall-tool")},
                                              std::pair{"calibration", calibration + "MacOS/hdmi-calibration"}}) {
        std::ifstream policy(root / "usr/share/polkit-1/actions" / ("com.velnor.kdt.hl40." + std::string(actions) +
                                                                    ".policy"));
        std::stringstream policyText;
        policyText << policy.rdbuf();
        EXPECT_NE(policyText.str().find(">" + root.string() + "/" + privileged + "<"), std::string::npos)
            << actions << ": " << policyText.str();
    }
    // No program is installed set-user-ID: the uninstall tool becomes so only by its own repair.
    std::string setUserId;
    runCommand("find " + quoted(root) + " -perm -4000", &setUserId);
    EXPECT_EQ(setUserId, "");

    // The installed SDK, loaded by a program that links only the C library, finds the platform's libraries and
    // the kernel extensions beside it (the install tree's run paths, no build folder), its root from where it
    // lies, and plays.
    std::string output;
    const fs::path sdk = root / "usr/lib/libVelnorPlaybackSDK.so";
    ASSERT_EQ(runCommand(quoted(DLOPEN_PLAYER_PATH) + " " + quoted(sdk) + " --install-root", &output), 0);
    EXPECT_EQ(output, fs::canonical(root).string() + "\n");
    output.clear();
    ASSERT_EQ(runCommand("env -u HL40_KERNEL_HOST_SOCKET " + quoted(DLOPEN_PLAYER_PATH) + " " + quoted(sdk) +
                         " 10", &output), 0);
    EXPECT_NE(output.find("played 10 frames"), std::string::npos) << output;
    // ...and so does an installed tool.
    output.clear();
    EXPECT_EQ(runCommand("env -u HL40_KERNEL_HOST_SOCKET " + quoted(root / "usr/bin/ioreg"), &output), 0);
    EXPECT_NE(output.find("IOResources"), std::string::npos);
}

TEST_F(InstallTest, ABundleIsAFolderWithItsInfoExecutableAndResources)
{
    const fs::path build = root / "build";
    ASSERT_EQ(runCommand(std::string(CMAKE_COMMAND) + " -S " + quoted(BUNDLE_PROJECT_DIR) + " -B " + quoted(build) +
                         " -G Ninja >/dev/null && " + CMAKE_COMMAND + " --build " + quoted(build) +
                         " >/dev/null && " + CMAKE_COMMAND + " --install " + quoted(build) + " --prefix " +
                         quoted(root / "system") + " >/dev/null"),
              0);
    const fs::path contents = root / "system/Applications/Velnor HL40 Utilities/Velnor HL40 Firmware Updater.app/Contents";
    EXPECT_TRUE(fs::is_regular_file(contents / "Info.plist"));
    EXPECT_TRUE(fs::is_regular_file(contents / "MacOS/BundleProgram"));
    EXPECT_TRUE(fs::is_regular_file(contents / "Resources/English.lproj/Localizable.strings"));
    EXPECT_TRUE(fs::is_regular_file(contents / "Resources/Icon.txt"));
    std::string identifier;
    EXPECT_EQ(receiptFiles(root / "system", identifier), filesUnder(root / "system"));
    EXPECT_EQ(runCommand(quoted(contents / "MacOS/BundleProgram")), 0);
}

}  // namespace
