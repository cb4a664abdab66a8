// The bundle object: a folder with its manifest, its strings tables read so far and its loaded executable.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFBundle.h>

#include <map>
#include <mutex>
#include <string>

struct CFBundleObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kBundleTypeId;
    CFBundleObject(std::string folder, CFDictionaryRef infoDictionary);

    const std::string path;    // the bundle's folder, absolute and without a trailing slash
    const CFDictionaryRef info;  // never NULL

    std::mutex mutex;
    void* handle = nullptr;                          // of the loaded executable
    std::map<std::string, CFDictionaryRef> tables;  // by table name; NULL for a table that has no file
};

namespace CF {

// The bundle of a folder, made once and kept for the life of the process; nullptr when it is no folder.
CFBundleObject* bundleAt(const std::string& folder);
// True for a folder, or a link to one.
bool isFolder(const std::string& path);
// The main bundle's folder: the one a test chose, else the program's own.
std::string mainBundlePath();
// The bundle's "Contents/Resources" folder.
std::string resourcesFolder(const CFBundleObject* bundle);
// The executable at `path` loaded (dlopen); nullptr with `error` saying why not.
void* openExecutable(const char* path, std::string& error);

}  // namespace CF
