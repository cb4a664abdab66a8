// The settings agent's whole run: host cache reset, calibration, then replays on every box until a stop signal.
#pragma once

// Returns the exit status: 0 once SIGTERM, SIGINT or SIGHUP ended the wait.
int RunAgent();
