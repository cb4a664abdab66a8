// Whether a program belongs to the package's own install, by the receipt the install step wrote.
#pragma once

#include <string>

namespace Security {

// True when `path` is `root` followed by a file that the root's receipt
// ("var/db/receipts/com.velnor.pkg.Hl40Installer.plist", itself root's and changeable by root alone) lists.
bool isListedInReceipt(const std::string& root, const std::string& path, std::string& error);

}  // namespace Security
