// The real credentials of the calling process.
#include "Credentials.h"

#include <unistd.h>

#include <algorithm>

namespace Security {

// Collects the real ids and the supplementary groups for isMemberOf, asking getgroups first for
// the count and then for the list.
Credentials Credentials::ofThisProcess()
{
    Credentials credentials;
    credentials.uid = getuid();
    credentials.gid = getgid();
    int count = getgroups(0, nullptr);
    if (count > 0) {
        credentials.groups.resize(size_t(count));
        count = getgroups(count, credentials.groups.data());
        // A failed second call gives -1, which becomes an empty list.
        credentials.groups.resize(size_t(std::max(count, 0)));
    }
    return credentials;
}

bool Credentials::isMemberOf(gid_t group) const
{
    return gid == group || std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace Security
