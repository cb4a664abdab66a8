// Starting programs for the user: an application by its path, and the user's agent again.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace LaunchServices {

// Starts the application at path with the arguments (never through a shell) and does not wait for it; it is
// reaped when it ends. The path names an executable or an application bundle "<Name>.app", whose program is
// "Contents/MacOS/<Name>". Returns its process id, or -1 with the reason in error.
pid_t launchApplication(const std::string& path, const std::vector<std::string>& arguments, std::string& error);

// Restarts the user's agent as a new log-in would: through the agent launcher of this user when one runs (see
// AgentLauncher), else through the systemd user manager ("systemctl --user restart hl40-agent.service"). False,
// with the reason, when neither can.
bool restartUserAgent(std::string& error);

// The name of the agent's systemd user unit.
inline constexpr const char* kAgentUnit = "hl40-agent.service";

}  // namespace LaunchServices
