# Steps the fuzzer scripts share, sourced by them: the libFuzzer probe, the objects built in parallel and again only
# when stale, and a bounded run from a copy of the seed corpus.

# Leaves the calling script with success when clang++ cannot build a libFuzzer target: the fuzzer named $1 is skipped.
fuzz_require_libfuzzer() {
  local probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
  if ! command -v clang++ > /dev/null || ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2> /dev/null; then
    echo "clang++ with libFuzzer is not available: the $1 fuzzer is skipped"
    exit 0
  fi
}

# fuzz_build_objects DIR: compiles each of "${sources[@]}" with "${flags[@]}" into DIR, $JOBS at a time (2 unless
# set), where its object is missing or older than it or than a header under "${watched[@]}". A caller that defines
# fuzz_source_flags SOURCE has it set the array `extra` for that source. The objects are left in "${objects[@]}".
fuzz_build_objects() {
  local dir=$1 source object
  mkdir -p "$dir"
  objects=()
  for source in "${sources[@]}"; do
    object="$dir/$(basename "$source" .cpp).o"
    objects+=("$object")
    if [ ! -e "$object" ] || [ "$source" -nt "$object" ] ||
       [ -n "$(find "${watched[@]}" -name '*.h' -newer "$object" -print -quit)" ]; then
      while [ "$(jobs -rp | wc -l)" -ge "${JOBS:-2}" ]; do wait -n; done
      extra=()
      if declare -F fuzz_source_flags > /dev/null; then fuzz_source_flags "$source"; fi
      clang++ "${flags[@]}" "${extra[@]}" -c "$source" -o "$object" &
    fi
  done
  wait
}

# fuzz_run FUZZER SECONDS CORPUS [OPTION...]: fuzzes for SECONDS from a copy of CORPUS, so that the seeds stay as
# they are, with the options every fuzzer here takes and those given.
fuzz_run() {
  local fuzzer=$1 seconds=$2 corpus=$3
  shift 3
  fuzz_work=$(mktemp -d)
  trap 'rm -rf "$fuzz_work"' EXIT
  cp "$corpus"/* "$fuzz_work"/
  "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 "$@" -print_final_stats=1 "$fuzz_work"
}

# fuzz_build_tree ROOT BUILD TARGET...: the fuzzers that drive whole libraries are targets of the project's own
# build, configured with clang, the sanitizers and libFuzzer's coverage in BUILD/tree; builds those targets $JOBS at
# a time and leaves the tree's folder of programs in $fuzz_bin.
fuzz_build_tree() {
  local root=$1 tree=$2/tree
  shift 2
  if [ ! -e "$tree/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=None -DHL40_SANITIZE=ON \
      -DHL40_FUZZERS=ON -DHL40_BENCHMARKS=OFF > /dev/null
  fi
  cmake --build "$tree" -j "${JOBS:-2}" --target "$@"
  fuzz_bin=$tree/bin
}

# fuzz_tree_fuzzer ROOT NAME TARGET CORPUS DEFAULT_SECONDS [SECONDS] [BUILD_DIR]: what a fuzzer script of the
# project's build does when it needs nothing more: skip without libFuzzer, build TARGET, fuzz it from CORPUS.
fuzz_tree_fuzzer() {
  local root=$1 name=$2 target=$3 corpus=$4 seconds=${6:-$5} build=${7:-$1/build-fuzz}
  fuzz_require_libfuzzer "$name"
  fuzz_build_tree "$root" "$build" "$target"
  fuzz_run "$fuzz_bin/$target" "$seconds" "$corpus"
}
