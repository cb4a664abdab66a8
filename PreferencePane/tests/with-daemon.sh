#!/bin/sh
# Runs a command beside a kernel host daemon of its own (no box yet), with a preferences root of its own.
#   with-daemon.sh <kernelhostd> <command> [<argument>...]
set -eu
kernelhostd=$1; shift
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
"$@"
