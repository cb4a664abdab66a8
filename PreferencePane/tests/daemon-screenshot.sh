#!/bin/sh
# The pane through the kernel host daemon, as a new user meets it: a box attached on the daemon's machine shows
# its tabs in the pane's real window (its Information tab is grabbed), and is removed afterwards. The settings it
# stored are read back by Python's plistlib, a plist reader not ours.
#   with-daemon.sh <kernelhostd> daemon-screenshot.sh <hl40-machine> <prefpane-screenshots> <pane bundle> <output folder>
set -eu
machine=$1 screenshots=$2 pane=$3 out=$4
"$machine" attach standard
"$screenshots" "$pane" "$out" daemon Information
"$machine" remove 0
test -f "$out/daemon-Information.png"
python3 - "$HL40_PREFERENCES_ROOT/home/$(id -un)/Library/Preferences/com.velnor.kdt.Velnor HL40.plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    domain = plistlib.load(f)
assert domain['general']['allow_super_white'] == 1, domain['general']
assert domain['audio_output']['enable_routing'] == 0, domain['audio_output']
PY
