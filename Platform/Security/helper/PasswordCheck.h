// Checking a user's password through PAM.
#pragma once

#include <string>

namespace Security {

// Whether `password` proves `user` by the PAM service kAuthorizationPamService (authentication and account);
// false with `error` set otherwise.
bool checkPassword(const std::string& user, const std::string& password, std::string& error);

}  // namespace Security
