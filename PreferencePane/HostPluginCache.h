// The host's plug-in cache entry of the player plug-in, set so that the host rescans the plug-in at its next
// start instead of trusting a cached record that may mark it as ignored.
#pragma once

#include <string>

namespace HostPluginCache {

// The host's preferences file under the user's home.
std::string preferencesPath();
// Sets "DoNotCache" = "1" and "Ignore" = "0" in the entry "PluginCache.64" / "en_US" / "Velnor Player.bundle"
// and writes the file back atomically, in its own format; a file without that entry (a level missing or not a
// dictionary), or that is no property-list dictionary, is left untouched. True when the file was rewritten.
bool markPlayerForRescan(const std::string& path);

}  // namespace HostPluginCache
