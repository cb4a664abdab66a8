// A preference file's values in memory, merged with this process's changes and written back atomically.
#include "PreferencesDomain.h"

#include "FileAccess.h"
#include "PropertyList.h"

#include <CoreFoundation/CFString.h>
#include <Machine/RealUserFiles.h>

#include <cstdio>
#include <optional>

namespace CF {

namespace {

// Keeps one file's dictionary in m_values and unsaved edits apart in m_changes. Lookups ask the
// edits first and then the file's values, which are read on first need and kept until a
// synchronize. Writing reads the file again under a folder lock, lays the edits over it, replaces
// the file and only then forgets the edits, so a failed attempt can be repeated. Nothing here
// guards against other threads; the caller must.
CFDictionaryRef emptyDictionary()
{
    return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

void warn(const std::string& line)
{
    std::fprintf(stderr, "CFPreferences: %s\n", line.c_str());
}

}  // namespace

PreferencesDomain::PreferencesDomain(std::string folder, std::string fileName, mode_t fileMode, mode_t folderMode,
                                     bool usersOwn)
    : m_folder(std::move(folder)), m_fileName(std::move(fileName)), m_fileMode(fileMode), m_folderMode(folderMode),
      m_usersOwn(usersOwn)
{
}

// Unsaved changes are released, not written; synchronize has to come first to keep them.
PreferencesDomain::~PreferencesDomain()
{
    if (m_values)
        CFRelease(m_values);
    for (auto& [key, value] : m_changes) {
        if (value)
            CFRelease(value);
    }
}

CFPropertyListRef PreferencesDomain::copyValue(const std::string& key)
{
    auto changed = m_changes.find(key);
    // An entry holding null is a pending removal and has to end the search here, or the old value
    // from the file would come back.
    if (changed != m_changes.end())
        return changed->second ? CFRetain(changed->second) : nullptr;
    loadOnce();
    CFStringRef name = makeString(key);
    const void* value = CFDictionaryGetValue(m_values, name);
    CFRelease(name);
    return value ? CFRetain(value) : nullptr;
}

void PreferencesDomain::setValue(const std::string& key, CFPropertyListRef value)
{
    // The copy is immutable and the domain's own, so what the caller later does to a mutable value
    // does not show up here.
    CFPropertyListRef copy = value ? deepCopy(value, kCFPropertyListImmutable) : nullptr;
    auto [entry, added] = m_changes.emplace(key, copy);
    // emplace leaves an existing entry alone, so its old value is released and replaced by hand.
    if (!added) {
        if (entry->second)
            CFRelease(entry->second);
        entry->second = copy;
    }
}

bool PreferencesDomain::synchronize()
{
    if (!m_changes.empty())
        return writeChanges();
    // With nothing to save, this picks up what other processes have written since the last read.
    replaceValues(readFromDisk());
    return true;
}

void PreferencesDomain::loadOnce()
{
    if (!m_loaded)
        replaceValues(readFromDisk());
}

// Takes over the caller's reference to values, which the caller must not release.
void PreferencesDomain::replaceValues(CFDictionaryRef values)
{
    if (m_values)
        CFRelease(m_values);
    m_values = values;
    m_loaded = true;
}

CFDictionaryRef PreferencesDomain::readFromDisk() const
{
    // Lives until the function returns, so it covers the reading of the file below.
    std::optional<Machine::RealUserFiles> asUser;
    if (m_usersOwn)
        asUser.emplace();
    std::string path = m_folder + "/" + m_fileName;
    std::string contents;
    switch (readWholeFile(path, contents)) {
    case ReadResult::Missing:
        // No warning, since a file that was never written is normal. The empty dictionary is owned
        // like a parsed one, so callers release either in the same way.
        return emptyDictionary();
    case ReadResult::Failed:
        warn("cannot read " + path + "; reading it as empty");
        return emptyDictionary();
    case ReadResult::Read:
        break;
    }
    std::string error;
    CFPropertyListRef values = readXml(contents, kCFPropertyListImmutable, error);
    // The null test comes first because CFGetTypeID needs an object.
    if (!values || CFGetTypeID(values) != CFDictionaryGetTypeID()) {
        warn(path + " is damaged (" + (values ? "not a dictionary" : error) + "); reading it as empty");
        if (values)
            CFRelease(values);
        return emptyDictionary();
    }
    return static_cast<CFDictionaryRef>(values);
}

// Under the folder lock, so that two processes that change different keys of one file both keep their changes.
bool PreferencesDomain::writeChanges()
{
    std::optional<Machine::RealUserFiles> asUser;
    if (m_usersOwn)
        asUser.emplace();
    // The folder has to exist before it can be locked.
    if (!makeFolders(m_folder, m_folderMode)) {
        warn("cannot create " + m_folder + "; changes kept for the next synchronize");
        return false;
    }
    // Held until return. If the file holds a, and two processes add b and c, the second to get the
    // lock reads a and b and writes all three.
    FolderLock lock(m_folder);
    if (!lock.held()) {
        warn("cannot lock " + m_folder + "; changes kept for the next synchronize");
        return false;
    }
    CFDictionaryRef onDisk = readFromDisk();
    // Capacity 0 sets no limit, so new keys can be added.
    CFMutableDictionaryRef merged = CFDictionaryCreateMutableCopy(nullptr, 0, onDisk);
    CFRelease(onDisk);
    for (const auto& [key, value] : m_changes) {
        CFStringRef name = makeString(key);
        if (value)
            CFDictionarySetValue(merged, name, value);
        else
            CFDictionaryRemoveValue(merged, name);
        CFRelease(name);
    }
    std::string error;
    if (!replaceFileAtomically(m_folder, m_fileName, writeXml(merged), m_fileMode, error)) {
        warn(error + "; changes kept for the next synchronize");
        CFRelease(merged);
        return false;
    }
    // Reached only once the file is replaced. merged holds references of its own, so these can go
    // before m_values is rebuilt from it.
    for (auto& [key, value] : m_changes) {
        if (value)
            CFRelease(value);
    }
    m_changes.clear();
    replaceValues(CFDictionaryCreateCopy(nullptr, merged));
    CFRelease(merged);
    return true;
}

}  // namespace CF
