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
# shellcheck source=../../../scripts/fuzzing.sh
source "$root/scripts/fuzzing.sh"

fuzz_require_libfuzzer property-list

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fsanitize-coverage=inline-8bit-counters,pc-table,trace-cmp -I"$cf/include" -I"$cf/src"
       -I"$platform/Machine/include")
# The distributed notification center's D-Bus, as hl40_corefoundation links it.
read -ra dbus_flags <<< "$(pkg-config --cflags dbus-1)"
read -ra dbus_libs <<< "$(pkg-config --libs dbus-1)"
flags+=("${dbus_flags[@]}")
# CoreFoundation and the machine it links (hl40_machine in Platform/Machine/CMakeLists.txt).
sources=("$cf"/src/*.cpp "$platform"/Machine/{Clock,DeviceWindow,Log,Mutex}.cpp)
watched=("$cf" "$platform/Machine")
fuzz_build_objects "$build"
clang++ "${flags[@]}" -fsanitize=fuzzer "$here/PropertyListFuzzer.cpp" "${objects[@]}" "${dbus_libs[@]}" -lpthread -ldl \
  -o "$build/plist-fuzzer"

fuzz_run "$build/plist-fuzzer" "$seconds" "$here/corpus"
