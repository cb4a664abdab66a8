// The utility as the preference pane starts it, on its own emulated machine, answered by script: the right and
// the relaunch, a whole calibration saved for every user and copied, a dump written and read, and a user without
// the right whose save is refused.
#include <Hl40Testing/ScriptedProgram.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Hl40Testing::ProgramRun;

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hl40-calibration-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
        chmod(pattern, 0777);  // a user without rights runs in it too
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs the utility as `uid` with these boxes, arguments and script lines; the box's video output from the
    // components' folder named to it, or with `ownComponents` from the build's through its bundle.
    ProgramRun run(uid_t uid, const std::string& boxes, std::vector<std::string> arguments, const std::string& script,
                   bool ownComponents = false)
    {
        const std::string scriptPath = (folder / "script").string(), outPath = (folder / "out").string();
        std::ofstream(scriptPath) << script;
        chmod(scriptPath.c_str(), 0644);
        Hl40Testing::Environment environment = {{"HL40_PREFERENCES_ROOT", (folder / "root").string()}};
        if (!ownComponents)
            environment.push_back({"HL40_BUNDLE_PATH_QUICKTIME", HL40_QUICKTIME_COMPONENTS});
        return Hl40Testing::runScriptedProgram(HL40_HDMI_CALIBRATION, std::move(arguments), boxes, scriptPath, outPath,
                                               environment, uid);
    }

    std::filesystem::path anyUserFile() const
    {
        return folder / "root/Library/Preferences/com.velnor.HDMICalibration.plist";
    }

    std::filesystem::path folder;
};

// Every step forward, then the chroma/hue test not scaled, to the conclusion.
const std::string kToConclusion = "wait window \"Velnor HDMI Calibration Utility\"\npress \"Start\"\n"
                                  + [] {
                                        std::string s;
                                        for (int i = 0; i < 10; ++i)
                                            s += "press \"Continue\"\n";
                                        return s;
                                    }()
                                  + "press \"Test Not Scaled\"\npress \"Continue\"\n";

TEST_F(ProgramTest, WithoutTheRightAnAlertNoWindowAndStatusOne)
{
    ProgramRun result = run(65534, "standard", {}, "alert \"Quit\"\n");
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find("com.Velnor.MonitorCalibrationUtility.GlobalSaveRight"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("script:"), std::string::npos) << "the alert answered, nothing else: " << result.out;
}

TEST_F(ProgramTest, GrantedItRelaunchesItselfWithRestartAuthWhichOpensTheWindow)
{
    // Only the relaunched run plays the script: without a box it alerts and ends.
    ProgramRun result = run(0, "none", {}, "alert \"Quit\"\n");
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out.find("script:"), std::string::npos) << result.out;
    result = run(0, "none", {"restartAuth"}, "alert \"Quit\"\n");
    EXPECT_EQ(result.status, 0) << result.out;
}

TEST_F(ProgramTest, ACalibrationIsSavedForEveryUserAndCopiedWhereThePersonChooses)
{
    const std::string dump = (folder / "tables.txt").string(), copy = (folder / "copy.plist").string();
    ProgramRun result = run(0, "standard", {"restartAuth"},
                            kToConclusion + "press \"Save LUT Dump...\"\npanel \"" + dump
                                + "\"\npress \"Load LUT Dump...\"\npanel \"" + dump + "\"\npress \"Save and Quit\"\n"
                                + "panel \"" + copy + "\"\nalert \"Exit\"\n");
    ASSERT_EQ(result.status, 0) << result.out;
    std::ifstream dumped(dump);
    std::string header;
    std::getline(dumped, header);
    EXPECT_EQ(header, "#VLN_RGB_TABLE");
    ASSERT_TRUE(std::filesystem::exists(anyUserFile()));
    std::ifstream stored(anyUserFile()), copied(copy);
    const std::string storedText((std::istreambuf_iterator<char>(stored)), {});
    const std::string copiedText((std::istreambuf_iterator<char>(copied)), {});
    EXPECT_EQ(storedText, copiedText);
    for (const char* key : {"redLUT", "greenLUT", "blueLUT", "procamps", "outputResolution"})
        EXPECT_NE(storedText.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
}

// A calibration file of `blueEntries` blue entries naming display mode `mode`.
std::string calibrationFile(int blueEntries, int mode)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (auto [key, count] : {std::pair{"redLUT", 1024}, {"greenLUT", 1024}, {"blueLUT", blueEntries}}) {
        text += std::string("<key>") + key + "</key><array>";
        for (int i = 0; i < count; ++i)
            text += "<integer>" + std::to_string(1023 - i) + "</integer>";
        text += "</array>\n";
    }
    return text + "<key>procamps</key><dict><key>hue</key><integer>35000</integer><key>chroma</key>"
                  "<integer>4000</integer></dict>\n<key>outputResolution</key><integer>" + std::to_string(mode)
                  + "</integer>\n</dict>\n</plist>\n";
}

// A damaged file, or one naming a mode the box's output does not offer, fails and the utility stays; a whole one
// (mode 9: 720p 59.94 8-bit) is loaded, stored for every user, and ends it.
TEST_F(ProgramTest, CalibrationFilesAreLoadedAndStoredOrRefused)
{
    const std::string good = (folder / "good.plist").string(), bad = (folder / "bad.plist").string(),
                      unknownMode = (folder / "mode.plist").string();
    std::ofstream(good) << calibrationFile(1024, 9);
    std::ofstream(bad) << calibrationFile(1023, 9);
    std::ofstream(unknownMode) << calibrationFile(1024, 1);
    const std::string load = "press \"Load Calibration File...\"\npanel \"";
    ProgramRun result = run(0, "standard", {"restartAuth"},
                            "wait window \"Velnor HDMI Calibration Utility\"\n" + load + bad + "\"\nalert \"OK\"\n"
                                + load + unknownMode + "\"\nalert \"OK\"\n"
                                + "press \"Load Calibration File...\"\npanel cancel\n" + load + good
                                + "\"\nalert \"Quit\"\n");
    ASSERT_EQ(result.status, 0) << result.out;
    std::ifstream stored(anyUserFile());
    const std::string storedText((std::istreambuf_iterator<char>(stored)), {});
    EXPECT_NE(storedText.find("<integer>35000</integer>"), std::string::npos) << storedText.substr(0, 400);
    EXPECT_NE(storedText.find("<key>outputResolution</key>\n\t<integer>9</integer>"), std::string::npos);
}

// Run from the build tree with no components' folder named (as the pane there starts it), the utility takes the
// components built with it through its bundle: its output modes are there, so a file naming a mode the box lacks is
// refused (without any mode it would load), and one naming a usable mode loads.
TEST_F(ProgramTest, FromTheBuildTreeItFindsTheComponentsBuiltWithIt)
{
    const std::string good = (folder / "good.plist").string(), unknownMode = (folder / "mode.plist").string();
    std::ofstream(good) << calibrationFile(1024, 9);
    std::ofstream(unknownMode) << calibrationFile(1024, 1);
    const std::string load = "press \"Load Calibration File...\"\npanel \"";
    ProgramRun result = run(0, "standard", {"restartAuth"},
                            "wait window \"Velnor HDMI Calibration Utility\"\n" + load + unknownMode
                                + "\"\nalert \"OK\"\n" + load + good + "\"\nalert \"Quit\"\n",
                            true);
    ASSERT_EQ(result.status, 0) << result.out;
    std::ifstream stored(anyUserFile());
    const std::string storedText((std::istreambuf_iterator<char>(stored)), {});
    EXPECT_NE(storedText.find("<key>outputResolution</key>\n\t<integer>9</integer>"), std::string::npos);
}

TEST_F(ProgramTest, RestartAuthWithoutTheRightCannotSaveForEveryUser)
{
    ProgramRun result = run(65534, "standard", {"restartAuth"},
                            kToConclusion + "press \"Save and Quit\"\nalert \"Back\"\n"
                                + "choose \"Velnor HDMI Calibration Utility\" \"Quit\"\nalert \"Quit\"\n");
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(std::filesystem::exists(anyUserFile()));
}

}  // namespace
