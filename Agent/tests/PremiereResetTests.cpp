// The host cache edit: the plug-in's entry marked, anything else left as it was.
#include "PremiereReset.h"

#include "TemporaryPreferencesRoot.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Runs the cache edit on property lists written under a temporary home directory and reads the
// file back. Each test writes its document, calls writeToPlistAdobe() and then compares either
// single values found by key path or the whole text. This entry starts with both flags opposite to
// what the edit sets, so an edit that does nothing is noticed, and its third key stands for
// content that must survive.
const char* const kEntry = "<key>Velnor Player.bundle</key><dict><key>DoNotCache</key><string>0</string>"
                           "<key>Ignore</key><string>1</string><key>Other</key><integer>4</integer></dict>";

// Wraps the body in the top-level dictionary, so a caller passes only keys and values.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

class PremiereResetTest : public testing::Test {
protected:
    std::filesystem::path file() const
    {
        return m_root.home() / "Library/Preferences/com.Adobe.Premiere Pro.5.0.plist";
    }
    void write(const std::string& text) const
    {
        // The stream does not create missing directories. It is a temporary, so the text is
        // flushed and the file closed before the edit opens it.
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file()) << text;
    }
    std::string read() const
    {
        std::stringstream text;
        // Takes the bytes unparsed, so that even a change of layout shows in a comparison. A
        // missing file reads as empty text.
        text << std::ifstream(file()).rdbuf();
        return text.str();
    }

    // The string at a path of keys in the file as it is now; empty when absent.
    std::string entryValue(std::vector<const char*> keys) const
    {
        std::string text = read();
        CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                      CFIndex(text.size()));
        // Gives null for text that is no property list, and the walk below then ends at once.
        CFPropertyListRef list = CFPropertyListCreateWithData(kCFAllocatorDefault, data, 0, nullptr, nullptr);
        CFRelease(data);
        CFTypeRef value = list;
        // Each step down borrows its value from the parsed list, so the list must live until the
        // string has been copied out.
        for (const char* key : keys) {
            if (!value || CFGetTypeID(value) != CFDictionaryGetTypeID())
                break;
            CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
            value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(value), name);
            CFRelease(name);
        }
        // Zeroed, so that a missing key or a value that is not a string returns empty text.
        char buffer[64] = {};
        if (value && CFGetTypeID(value) == CFStringGetTypeID())
            CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof(buffer), kCFStringEncodingUTF8);
        // Releasing null would crash, and an unparsable file leaves the list null.
        if (list)
            CFRelease(list);
        return buffer;
    }

    TemporaryPreferencesRoot m_root;
};

TEST_F(PremiereResetTest, ThePlugInsEntryIsMarkedAndTheRestKept)
{
    write(plist("<key>Kept</key><string>yes</string><key>PluginCache.64</key><dict><key>en_US</key><dict>" +
                std::string(kEntry) + "</dict></dict>"));
    PremiereReset::writeToPlistAdobe();
    // DoNotCache goes from 0 to 1 and Ignore from 1 to 0.
    EXPECT_EQ(entryValue({"PluginCache.64", "en_US", "Velnor Player.bundle", "DoNotCache"}), "1");
    EXPECT_EQ(entryValue({"PluginCache.64", "en_US", "Velnor Player.bundle", "Ignore"}), "0");
    EXPECT_EQ(entryValue({"Kept"}), "yes");
    EXPECT_NE(read().find("<key>Other</key>"), std::string::npos);
}

TEST_F(PremiereResetTest, AFileWithoutTheEntryOrNotDictionariesAllTheWayDownIsLeftAlone)
{
    // Each document breaks the path at another level: no entry, a string for the language, an
    // array for the cache, a string for the entry, an array at the top, and text that does not
    // parse.
    const std::string documents[] = {
        plist("<key>PluginCache.64</key><dict><key>en_US</key><dict></dict></dict>"),
        plist("<key>PluginCache.64</key><dict><key>en_US</key><string>" + std::string("x") + "</string></dict>"),
        plist("<key>PluginCache.64</key><array><string>en_US</string></array>"),
        plist("<key>PluginCache.64</key><dict><key>en_US</key><dict><key>Velnor Player.bundle</key>"
              "<string>1</string></dict></dict>"),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
        "not a property list",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        write(document);
        PremiereReset::writeToPlistAdobe();
        // Compares the full text, so a file rewritten with equal content but other formatting
        // fails too.
        EXPECT_EQ(read(), document);
    }
}

TEST_F(PremiereResetTest, NoFileMakesNone)
{
    // Nothing was written beforehand, so the edit meets a missing file.
    PremiereReset::writeToPlistAdobe();
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
