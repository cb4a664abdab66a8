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

fuzz_require_libfuzzer decoder

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fsanitize-coverage=inline-8bit-counters,pc-table -I"$codec/include" -I"$codec" -I"$root/Helpers")
# Comparisons are traced where the stream is parsed; in the pixel kernels they only slow the fuzzer down.
traced=(HuffmanDecode Mpeg2IFrameCodecDecompression DecompressionThread)
# The codec and the thread layer it links (hl40_codec_helpers in Helpers/CMakeLists.txt).
helpers=(VlnThread.cpp VlnSynchro.cpp VlnCpuDetection.cpp VlnTaskPass.cpp)
sources=("$codec"/*.cpp "${helpers[@]/#/$root/Helpers/}")
fuzz_source_flags() {
  if [[ " ${traced[*]} " == *" $(basename "$1" .cpp) "* ]]; then extra=(-fsanitize-coverage=trace-cmp); fi
  # The wide kernels are built for AVX2 and AVX-512BW, as in CMakeLists.txt.
  if [[ "$1" == *Wide.cpp ]]; then extra+=(-mavx2 -mavx512bw); fi
}
watched=("$codec" "$root/Helpers")
fuzz_build_objects "$build/objects"
clang++ "${flags[@]}" -fsanitize=fuzzer "$here/DecodeFuzzer.cpp" "${objects[@]}" -lpthread -o "$build/mpeg2i-decode-fuzzer"

fuzz_run "$build/mpeg2i-decode-fuzzer" "$seconds" "$here/corpus" -dict="$here/decode.dict"
