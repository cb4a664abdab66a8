#!/usr/bin/env bash
# Builds the movie parsers' libFuzzer target with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and fuzzes
# it for a bounded time, starting from a copy of the seed corpus. Usage: run-movie-fuzzer.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
framework=$(dirname "$here")
platform=$(dirname "$framework")
root=$(dirname "$platform")
build=${2:-$root/build-fuzz}
# shellcheck source=../../../scripts/fuzzing.sh
source "$root/scripts/fuzzing.sh"

fuzz_require_libfuzzer movie

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fsanitize=fuzzer -Wno-multichar -I"$framework/include" -I"$framework/src" -I"$platform/CoreFoundation/include"
       -I"$platform/CoreVideo/include" -I"$platform/CoreAudio/include")
# Our own parsers and the handles they read into: nothing of FFmpeg.
sources=(AtomContainer.cpp AtomTree.cpp DialogItemList.cpp Handles.cpp ImageDescriptions.cpp MovieAtoms.cpp)
mkdir -p "$build"
clang++ "${flags[@]}" "$here/MovieFuzzer.cpp" "${sources[@]/#/$framework/src/}" -lpthread -o "$build/movie-fuzzer"

fuzz_run "$build/movie-fuzzer" "$seconds" "$here/corpus"
