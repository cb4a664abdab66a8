// A preferences root of a test's own under /tmp, set for the test's life and removed after it.
#pragma once

#include <CoreFoundation/HL40Preferences.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class TemporaryPreferencesRoot {
public:
    TemporaryPreferencesRoot()
    {
        char pattern[] = "/tmp/hl40-preferences-XXXXXX";
        if (!mkdtemp(pattern))
            ADD_FAILURE() << "no temporary folder";
        m_root = pattern;
        HL40PreferencesSetRoot(m_root.c_str());
    }
    ~TemporaryPreferencesRoot()
    {
        HL40PreferencesSetRoot(nullptr);
        std::filesystem::remove_all(m_root);
    }
    TemporaryPreferencesRoot(const TemporaryPreferencesRoot&) = delete;
    TemporaryPreferencesRoot& operator=(const TemporaryPreferencesRoot&) = delete;

    const std::filesystem::path& path() const { return m_root; }
    // The current user's home under the root.
    std::filesystem::path home() const { return m_root / "home" / getpwuid(getuid())->pw_name; }
    // Forgets every domain this process read, as a program started afterwards would.
    void reopen() const { HL40PreferencesSetRoot(m_root.c_str()); }

private:
    std::filesystem::path m_root;
};
