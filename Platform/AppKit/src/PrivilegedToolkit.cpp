// Qt's plug-ins and configuration for a process with raised rights.
#include "PrivilegedToolkit.h"

#include <Machine/Environment.h>
#include <Machine/RootInReserve.h>
#include <Machine/TrustedPath.h>

#include <QCoreApplication>
#include <QLibraryInfo>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace AppKit {
namespace {

// Qt's variables name plug-in folders, platforms, themes, styles and logging rules; the desktop's pick theme
// plug-ins that read the user's settings; the XDG ones name configuration folders.
constexpr const char* kSteeringPrefixes[] = {"QT_", "QML", "QSG_", "XDG_", "KDE_", "GNOME_", "GTK_", "GDK_",
                                             "DESKTOP_SESSION"};

bool steersQt(const std::string& name)
{
    for (const char* prefix : kSteeringPrefixes) {
        if (name.starts_with(prefix))
            return true;
    }
    return false;
}

void removeSteeringVariables()
{
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        std::string name = variable.substr(0, variable.find('='));
        if (steersQt(name))
            names.push_back(name);
    }
    for (const std::string& name : names)
        unsetenv(name.c_str());
}

[[noreturn]] void refuse(const std::string& folder)
{
    std::fprintf(stderr, "%s: Qt would load plug-ins from there, which someone other than root may change\n",
                 folder.c_str());
    std::exit(1);
}

}  // namespace

void confineQtToRootsFiles()
{
    if (!Machine::isSecureExecution())
        return;
    removeSteeringVariables();
    const std::string plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
    // Qt adds the program's folder to the plug-in folders as it makes its application.
    std::error_code error;
    const std::string own = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
    {
        // Who may change a folder is read as root: the person may not be let into a folder on the way, which
        // no one but its owner can change either.
        Machine::RootForThisThread root;
        if (!Machine::isRootControlledFolder(plugins))
            refuse(plugins);
        if (error || !Machine::isRootControlledFolder(own))
            refuse(own);
    }
    QCoreApplication::setLibraryPaths({QString::fromStdString(plugins)});
}

}  // namespace AppKit
