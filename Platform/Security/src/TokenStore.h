// The tokens behind external forms: a file per token in the user's own folder, listing the processes that hold it.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>

namespace Security {

using Token = std::array<unsigned char, 32>;

// A token file lives in "authorization/" of the real user's runtime folder (HL40UserRuntimeFolder; both folders the
// user's own, mode 0700, never links), named by the token in hexadecimal; its lines name the holding processes
// ("<pid> <start time>"); each change replaces the file whole, under a lock on the folder, with the user's file
// rights in a privileged process too. The token grants nothing: rights are polkit's to judge. A token is live while its file exists and one of its holders runs, so it lasts as long as
// some process holds the authorization.
// The folder is chosen by the real user of the process: another user's token is not found.
class TokenStore {
public:
    // A new random token held by this process.
    static bool create(Token& token, std::string& error);
    // Adds this process to a live token's holders; false for an unknown, dead or destroyed token.
    static bool join(const Token& token);
    static bool isLive(const Token& token);
    // Removes this process from the holders; the last one out removes the token.
    static void leave(const Token& token);
    static void destroy(const Token& token);
};

}  // namespace Security
