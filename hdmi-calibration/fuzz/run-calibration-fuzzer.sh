#!/usr/bin/env bash
# Builds the calibration utility's file-reader fuzzer (a target of the project's own build, configured with clang,
# the sanitizers and libFuzzer's coverage) and fuzzes it for a bounded time from a copy of its seed corpus, with
# whole patterns as the utility shows them added from the build's pattern maker.
# Usage: run-calibration-fuzzer.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${2:-$root/build-fuzz}
# shellcheck source=../../scripts/fuzzing.sh
source "$root/scripts/fuzzing.sh"

fuzz_require_libfuzzer calibration

fuzz_build_tree "$root" "$build" hdmi_calibration_fuzzer hdmi_make_patterns
# The committed seeds hold the heads of patterns for small modes; whole ones (a 1080-line file for the 1080 mode, a
# 720-line file centred in it and shown in the 720 mode) are made here rather than kept.
seeds=$build/calibration-seeds
patterns=$build/calibration-patterns
mkdir -p "$seeds" "$patterns"
cp "$here"/corpus/* "$seeds"/
"$fuzz_bin/hdmi_make_patterns" "$patterns"
whole() { # NAME WIDTH HEIGHT PATTERN
  { printf '\x00'; printf "\\x$(printf %02x $(($2 >> 8)))\\x$(printf %02x $(($2 & 255)))"
    printf "\\x$(printf %02x $(($3 >> 8)))\\x$(printf %02x $(($3 & 255)))"; cat "$patterns/$4.QGF"; } > "$seeds/$1"
}
whole whole-1080 1920 1080 "SCALING DETECTOR1080"
whole whole-720-in-1080 1920 1080 GAMMA50
whole whole-720 1280 720 GAMMA50
# Inputs as long as a whole 1080-line pattern and its mode (libFuzzer's own limit is 1 MB).
fuzz_run "$fuzz_bin/hdmi_calibration_fuzzer" "$seconds" "$seeds" -max_len=6224901
