#!/usr/bin/env bash
# Builds the decompressor component's libFuzzer target with clang (AddressSanitizer + UndefinedBehaviorSanitizer):
# the component's decompressor, the codec library (objects shared with the decoder's fuzzer) and the QuickTime
# layer's handles and description reader; then fuzzes it for a bounded time from a copy of the seed corpus.
# Usage: run-decompressor-fuzzer.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
component=$(dirname "$here")
root=$(dirname "$component")
codec=$root/Mpeg2IFrameCodec
quicktime=$root/Platform/QuickTime
build=${2:-$root/build-fuzz}
# shellcheck source=../../scripts/fuzzing.sh
source "$root/scripts/fuzzing.sh"
# shellcheck source=../../Mpeg2IFrameCodec/fuzz/codec-objects.sh
source "$codec/fuzz/codec-objects.sh"

fuzz_require_libfuzzer decompressor

# The codec's objects as the decoder's fuzzer builds them (the same folder, flags and rules).
fuzz_build_codec "$root" "$build"
codec_objects=("${objects[@]}")

# The component's decompressor over the QuickTime layer's handles and description reader.
flags+=(-Wno-multichar -I"$component" -I"$quicktime/include" -I"$quicktime/src" -I"$root/Platform/CoreFoundation/include"
        -I"$root/Platform/CoreVideo/include" -I"$root/Platform/CoreAudio/include")
sources=("$component/MPEG2IFrameDecompressor.cpp" "$component/CodecInfoResource.cpp" "$quicktime/src/Handles.cpp"
         "$quicktime/src/ImageDescriptions.cpp")
watched=("$component" "$quicktime/include" "$quicktime/src")
fuzz_build_objects "$build/decompressor-objects"
clang++ "${flags[@]}" -fsanitize=fuzzer "$here/DecompressorFuzzer.cpp" "${objects[@]}" "${codec_objects[@]}" -lpthread \
  -o "$build/mpeg2-decompressor-fuzzer"

fuzz_run "$build/mpeg2-decompressor-fuzzer" "$seconds" "$here/corpus"
