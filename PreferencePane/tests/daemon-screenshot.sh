#!/bin/sh
# The pane through the kernel host daemon, as a new user meets it: a box attached on the daemon's machine shows
# its tabs in the pane's real window (its Information tab is grabbed), and is removed afterwards.
#   daemon-screenshot.sh <kernelhostd> <hl40-machine> <prefpane-screenshots> <pane bundle> <output folder>
set -eu
kernelhostd=$1 machine=$2 screenshots=$3 pane=$4 out=$5
work=$(mktemp -d)
export HL40_KERNEL_HOST_SOCKET="$work/kernel-host.socket" HL40_PREFERENCES_ROOT="$work/root"
HL40_BOXES=none "$kernelhostd" &
daemon=$!
trap 'kill $daemon 2>/dev/null; wait $daemon 2>/dev/null; rm -rf "$work"' EXIT
tries=0
until [ -S "$HL40_KERNEL_HOST_SOCKET" ]; do
    tries=$((tries + 1)); [ $tries -lt 100 ] || { echo "no daemon socket"; exit 1; }
    sleep 0.1
done
"$machine" attach standard
"$screenshots" "$pane" "$out" daemon Information
"$machine" remove 0
test -f "$out/daemon-Information.png"
test -f "$HL40_PREFERENCES_ROOT/home/$(id -un)/Library/Preferences/com.velnor.kdt.Velnor HL40.plist"
