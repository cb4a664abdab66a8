# The codec's objects for a libFuzzer target, sourced (after scripts/fuzzing.sh) by every fuzzer script that links
# the codec, so that they share one folder of objects built with the same flags and rules.

# fuzz_build_codec ROOT BUILD: builds the codec and the thread layer it links (hl40_codec_helpers in
# Helpers/CMakeLists.txt) into BUILD/objects; leaves their flags in "${flags[@]}" and the objects in "${objects[@]}".
fuzz_build_codec() {
  local root=$1 build=$2
  local codec=$root/Mpeg2IFrameCodec
  flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
         -fsanitize-coverage=inline-8bit-counters,pc-table -I"$codec/include" -I"$codec" -I"$root/Helpers")
  # Comparisons are traced where the stream is parsed; in the pixel kernels they only slow the fuzzer down.
  local traced=(HuffmanDecode Mpeg2IFrameCodecDecompression DecompressionThread)
  local helpers=(VlnThread.cpp VlnSynchro.cpp VlnCpuDetection.cpp VlnTaskPass.cpp)
  local sources=("$codec"/*.cpp "${helpers[@]/#/$root/Helpers/}")
  local watched=("$codec" "$root/Helpers")
  fuzz_source_flags() {
    if [[ " ${traced[*]} " == *" $(basename "$1" .cpp) "* ]]; then extra=(-fsanitize-coverage=trace-cmp); fi
    # The wide kernels are built for their sets, as in CMakeLists.txt.
    if [[ "$1" == *Avx2.cpp ]]; then extra+=(-mavx2); fi
    if [[ "$1" == *Avx512.cpp ]]; then extra+=(-mavx2 -mavx512bw); fi
  }
  fuzz_build_objects "$build/objects"
  unset -f fuzz_source_flags
}
