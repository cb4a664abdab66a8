// The settings agent's whole run: host cache reset, calibration, then replays on every box until SIGTERM.
#pragma once

// Returns the exit status: 0 once SIGTERM ended the wait.
int RunAgent();
