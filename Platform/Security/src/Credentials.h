// The real credentials of the calling process, on which every right is judged.
#pragma once

#include <sys/types.h>

#include <vector>

namespace Security {

struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;

    // The real user and group and the supplementary groups; never the effective ones, which a set-user-ID
    // program has from its owner.
    static Credentials ofThisProcess();
    bool isMemberOf(gid_t group) const;
};

}  // namespace Security
