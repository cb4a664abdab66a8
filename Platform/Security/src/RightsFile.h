// The package's rights file: which rights exist and which group of administrators may have them.
#pragma once

#include "Credentials.h"

#include <set>
#include <string>

namespace Security {

enum class Verdict { Granted, Denied, Failed };

class RightsFile {
public:
    // Reads the rights file in force (see rightsFilePath). It must be a regular file that neither its group nor
    // others may write, owned by root or by the owner of this library; otherwise it is not trusted.
    static bool load(RightsFile& file, std::string& error);
    static bool parse(const std::string& text, RightsFile& file, std::string& error);

    // Root, or a member of the file's group, may have a right the file names; no one has any other.
    Verdict judge(const std::string& right, const Credentials& credentials) const;
    // Whether the user counts as an administrator: root or a member of the file's group.
    Verdict judgeAdministrator(const Credentials& credentials) const;

    const std::string& group() const { return m_group; }
    const std::set<std::string>& rights() const { return m_rights; }

private:
    std::string m_group;
    std::set<std::string> m_rights;
};

// "<folder of libSecurity.so>/../share/hl40/authorization.rights", or the file a test named.
std::string rightsFilePath();

// Judges a right on this process's real credentials; a failure is reported on standard error.
Verdict judgeRight(const std::string& right);
Verdict judgeAdministrator();

}  // namespace Security
