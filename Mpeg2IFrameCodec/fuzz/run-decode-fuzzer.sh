#!/usr/bin/env bash
# Builds the decoder's libFuzzer target with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and fuzzes it
# for a bounded time, starting from a copy of the seed corpus. Usage: run-decode-fuzzer.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
codec=$(dirname "$here")
root=$(dirname "$codec")
build=${2:-$root/build-fuzz}
jobs=${JOBS:-2}

probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! command -v clang++ > /dev/null || ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2> /dev/null; then
  echo "clang++ with libFuzzer is not available: the decoder fuzzer is skipped"
  exit 0
fi

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fsanitize-coverage=inline-8bit-counters,pc-table -I"$codec/include" -I"$codec" -I"$root/Helpers")
# Comparisons are traced where the stream is parsed; in the pixel kernels they only slow the fuzzer down.
traced=(HuffmanDecode Mpeg2IFrameCodecDecompression DecompressionThread)
# The codec and the thread layer it links (hl40_codec_helpers in Helpers/CMakeLists.txt).
helpers=(VlnThread.cpp VlnSynchro.cpp VlnCpuDetection.cpp VlnTaskPass.cpp)
sources=("$codec"/*.cpp "${helpers[@]/#/$root/Helpers/}")
mkdir -p "$build/objects"
objects=()
for source in "${sources[@]}"; do
  object="$build/objects/$(basename "$source" .cpp).o"
  objects+=("$object")
  if [ ! -e "$object" ] || [ "$source" -nt "$object" ] || [ -n "$(find "$codec" "$root/Helpers" -name '*.h' -newer "$object" -print -quit)" ]; then
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    extra=()
    [[ " ${traced[*]} " == *" $(basename "$source" .cpp) "* ]] && extra=(-fsanitize-coverage=trace-cmp)
    # The wide kernels are built for AVX2 and AVX-512BW, as in CMakeLists.txt.
    [[ "$source" == *Wide.cpp ]] && extra+=(-mavx2 -mavx512bw)
    clang++ "${flags[@]}" "${extra[@]}" -c "$source" -o "$object" &
  fi
done
wait
clang++ "${flags[@]}" -fsanitize=fuzzer "$here/DecodeFuzzer.cpp" "${objects[@]}" -lpthread -o "$build/mpeg2i-decode-fuzzer"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/corpus/* "$work"/
"$build/mpeg2i-decode-fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
  -dict="$here/decode.dict" -print_final_stats=1 "$work"
