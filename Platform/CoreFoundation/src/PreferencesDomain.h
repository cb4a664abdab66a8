// One preference file in memory: the values last read from or written to disk, and this process's changes since.
#pragma once

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFPropertyList.h>

#include <map>
#include <string>
#include <sys/types.h>

namespace CF {

class PreferencesDomain {
public:
    // A user's own domain (`usersOwn`) is read and written with the real user's file rights, also in a privileged
    // process: its folder is the user's to change.
    PreferencesDomain(std::string folder, std::string fileName, mode_t fileMode, mode_t folderMode, bool usersOwn);
    ~PreferencesDomain();
    PreferencesDomain(const PreferencesDomain&) = delete;
    PreferencesDomain& operator=(const PreferencesDomain&) = delete;

    // The caller owns the result; NULL when absent.
    CFPropertyListRef copyValue(const std::string& key);
    // Takes a copy of the value; NULL removes the key.
    void setValue(const std::string& key, CFPropertyListRef value);
    // Reloads from disk after merging in and writing this process's changes; false when they could not be written.
    bool synchronize();

private:
    void loadOnce();
    // The file's dictionary as it is on disk, empty when missing or damaged. The caller owns it.
    CFDictionaryRef readFromDisk() const;
    bool writeChanges();
    void replaceValues(CFDictionaryRef values);

    std::string m_folder;
    std::string m_fileName;
    mode_t m_fileMode;
    mode_t m_folderMode;
    bool m_usersOwn;
    bool m_loaded = false;
    CFDictionaryRef m_values = nullptr;
    std::map<std::string, CFPropertyListRef> m_changes;  // owned values; NULL stands for a removal
};

}  // namespace CF
