#!/usr/bin/env bash
# Builds the movie-open fuzzer (a target of the project's own build, configured with clang, the sanitizers and
# libFuzzer's coverage) and fuzzes it for a bounded time from a copy of its seed corpus of small movies.
# Usage: run-movie-open-fuzzer.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${2:-$root/build-fuzz}
# shellcheck source=../../../scripts/fuzzing.sh
source "$root/scripts/fuzzing.sh"

fuzz_require_libfuzzer movie-open

fuzz_build_tree "$root" "$build" movie_open_fuzzer
fuzz_run "$fuzz_bin/movie_open_fuzzer" "$seconds" "$here/open-corpus"
