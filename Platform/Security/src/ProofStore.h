// What root remembers of the proofs people gave of who they are, and of the rights it granted on them.
#pragma once

#include "TokenStore.h"

#include <string>

namespace Security {

// Kept in "/run/hl40-authorization/<uid>/" (root's, mode 0700; only a process with effective user root reads or
// writes it), per real user:
// - "proof-<session>": when the user last proved who they are in this login session (the process session: its
//   leader's id and start time). It counts for five minutes, never for another user or session.
// - "token-<token in hexadecimal>": the rights granted to that authorization, one a line; they last as long as the
//   authorization does.
class ProofStore {
public:
    static constexpr long kProofLifetimeSeconds = 5 * 60;

    // The real user proved who they are just now, in this process's login session.
    static bool rememberProof(std::string& error);
    static bool hasRecentProof();

    static bool grant(const Token& token, const std::string& right, std::string& error);
    static bool isGranted(const Token& token, const std::string& right);
};

}  // namespace Security
