#!/usr/bin/env bash
# Builds the property-list readers' libFuzzer target (a target of the project's own build, configured with clang,
# the sanitizers and libFuzzer's coverage) and fuzzes it for a bounded time from a copy of the seed corpus.
# Usage: run-plist-fuzzer.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
# shellcheck source=../../../scripts/fuzzing.sh
source "$root/scripts/fuzzing.sh"

fuzz_tree_fuzzer "$root" property-list plist_fuzzer "$here/corpus" 30 "$@"
