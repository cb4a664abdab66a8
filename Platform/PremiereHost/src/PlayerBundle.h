// Finding and loading a player bundle: a bundle of the "Premiere" kind whose manifest (Info.plist) names its
// entry under "PlayerEntry" (the player's is "xPlayEntry").
#pragma once

#include <PremiereHost/PlayerInterface.h>

#include <string>
#include <vector>

namespace PremiereHost {

// The player bundles in the search path, in search order.
std::vector<std::string> installedPlayers();
// The bundle named by path (with a slash) or by folder name (with or without its extension) in the search path;
// the only one when `name` is empty. False with a reason.
bool findPlayer(const std::string& name, std::string& path, std::string& why);
// Loads the bundle and resolves the entry its manifest names; null with a reason.
PlayerEntryFunction loadPlayer(const std::string& path, std::string& why);

}  // namespace PremiereHost
