#!/usr/bin/env bash
# Builds the movie parsers' libFuzzer target (a target of the project's own build, configured with clang, the
# sanitizers and libFuzzer's coverage) and fuzzes it for a bounded time, starting from a copy of the seed corpus.
# Usage: run-movie-fuzzer.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${2:-$root/build-fuzz}
# shellcheck source=../../../scripts/fuzzing.sh
source "$root/scripts/fuzzing.sh"

fuzz_require_libfuzzer movie

fuzz_build_tree "$root" "$build" movie_fuzzer
fuzz_run "$fuzz_bin/movie_fuzzer" "$seconds" "$here/corpus"
