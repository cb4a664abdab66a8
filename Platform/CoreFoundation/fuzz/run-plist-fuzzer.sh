#!/usr/bin/env bash
# Builds the property-list readers' libFuzzer target with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# and fuzzes it for a bounded time from a copy of the seed corpus. Usage: run-plist-fuzzer.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
cf=$(dirname "$here")
platform=$(dirname "$cf")
root=$(dirname "$platform")
build=${2:-$root/build-fuzz}/plist
jobs=${JOBS:-2}

probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! command -v clang++ > /dev/null || ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2> /dev/null; then
  echo "clang++ with libFuzzer is not available: the property-list fuzzer is skipped"
  exit 0
fi

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fsanitize-coverage=inline-8bit-counters,pc-table,trace-cmp -I"$cf/include" -I"$cf/src"
       -I"$platform/Machine/include")
# CoreFoundation and the machine it links (hl40_machine in Platform/Machine/CMakeLists.txt).
sources=("$cf"/src/*.cpp "$platform"/Machine/{Clock,DeviceWindow,Log,Mutex}.cpp)
mkdir -p "$build"
objects=()
for source in "${sources[@]}"; do
  object="$build/$(basename "$source" .cpp).o"
  objects+=("$object")
  if [ ! -e "$object" ] || [ "$source" -nt "$object" ] || [ -n "$(find "$cf" "$platform/Machine" -name '*.h' -newer "$object" -print -quit)" ]; then
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    clang++ "${flags[@]}" -c "$source" -o "$object" &
  fi
done
wait
clang++ "${flags[@]}" -fsanitize=fuzzer "$here/PropertyListFuzzer.cpp" "${objects[@]}" -lpthread -ldl \
  -o "$build/plist-fuzzer"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/corpus/* "$work"/
"$build/plist-fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 "$work"
