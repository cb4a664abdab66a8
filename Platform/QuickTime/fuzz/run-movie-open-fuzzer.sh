#!/usr/bin/env bash
# Builds the movie-open fuzzer (a target of the project's own build, configured with clang, the sanitizers and
# libFuzzer's coverage) and fuzzes it for a bounded time from a copy of its seed corpus of small movies.
# Usage: run-movie-open-fuzzer.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
# shellcheck source=../../../scripts/fuzzing.sh
source "$root/scripts/fuzzing.sh"

fuzz_tree_fuzzer "$root" movie-open movie_open_fuzzer "$here/open-corpus" 60 "$@"
