#!/usr/bin/env bash
# Builds the decoder's libFuzzer target with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and fuzzes it
# for a bounded time, starting from a copy of the seed corpus. Usage: run-decode-fuzzer.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
codec=$(dirname "$here")
root=$(dirname "$codec")
build=${2:-$root/build-fuzz}
# shellcheck source=../../scripts/fuzzing.sh
source "$root/scripts/fuzzing.sh"
# shellcheck source=codec-objects.sh
source "$here/codec-objects.sh"

fuzz_require_libfuzzer decoder

fuzz_build_codec "$root" "$build"
clang++ "${flags[@]}" -fsanitize=fuzzer "$here/DecodeFuzzer.cpp" "${objects[@]}" -lpthread -o "$build/mpeg2i-decode-fuzzer"

fuzz_run "$build/mpeg2i-decode-fuzzer" "$seconds" "$here/corpus" -dict="$here/decode.dict"
