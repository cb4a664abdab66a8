#!/usr/bin/env bash
# The commands the READMEs give, run as written and in their order, as a person types them, on a machine like CI's
# (no display unless the command starts one: a program with windows runs offscreen, quit by a script a second after
# it launched), each briefly: a tiny duration where the command takes one. The daemon is started in the background
# and the next command follows at once, as typed. Each row's command must appear word for word in its README, so that
# the two do not drift apart; a row may name what the command promises to print. The first command that fails ends
# the test with its last lines of standard error. Building, the set-up and the whole test suite are left out (they
# are what runs this).
# readme-commands.sh <build dir> <source dir> [--real-clock]: the benchmarks on the real clock (rows marked
# real-clock, about a minute) run only with --real-clock, and only they.
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
wanted=${3:-}
work=$(mktemp -d)
daemon=
cleanup() {
  [ -z "$daemon" ] || kill "$daemon" 2> /dev/null
  [ -z "$daemon" ] || wait "$daemon" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A runtime folder of the test's own: the daemon's default socket is there, apart from the user's own daemon.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM HL40_KERNEL_HOST_SOCKET HL40_BUNDLE_PATH_PREFERENCEPANES
# A program with windows: offscreen, its settings in the work folder, quit by a script after a second.
printf 'wait 1\nquit\n' > "$work/quit.script"
windows="QT_QPA_PLATFORM=offscreen HL40_PREFERENCES_ROOT=$work/preferences HL40_SCRIPT=$work/quit.script"

# README | the command as it is written there | what runs here: the same, with the build folder's path and the
# brief duration ("=": the command as written) [| real-clock] [| what its standard output holds, as promised]
table='
README.md|build/bin/ioreg -l|=
Mpeg2IFrameCodec/README.md|build/bin/mpeg2i encode -s 1920x1080 -r 30000/1001 -b 100000000 in.uyvy out.m2v|=
Mpeg2IFrameCodec/README.md|build/bin/mpeg2i --help|=
KernelHost/README.md|build/bin/kernelhostd &|start-daemon
KernelHost/README.md|build/bin/ioreg -l|HL40_KERNEL_HOST_SOCKET= build/bin/ioreg -l
KernelHost/README.md|build/bin/hl40-machine attach newer|HL40_KERNEL_HOST_SOCKET= build/bin/hl40-machine attach newer||box 1
KernelHost/README.md|build/bin/hl40-machine power-cycle 1|HL40_KERNEL_HOST_SOCKET= build/bin/hl40-machine power-cycle 1
KernelHost/README.md|build/bin/hl40-machine input 0 sdi 6|HL40_KERNEL_HOST_SOCKET= build/bin/hl40-machine input 0 sdi 6
KernelHost/README.md|build/bin/hl40-machine genlock 0 off|HL40_KERNEL_HOST_SOCKET= build/bin/hl40-machine genlock 0 off
KernelHost/README.md|build/bin/hl40-machine remove 0|HL40_KERNEL_HOST_SOCKET= build/bin/hl40-machine remove 0
PreferencePane/README.md|build/bin/syspref-host build/plugins/PreferencePanes/HL40.prefPane|'"$windows"' build/bin/syspref-host build/plugins/PreferencePanes/HL40.prefPane
PreferencePane/README.md|export HL40_BUNDLE_PATH_PREFERENCEPANES=build/plugins/PreferencePanes|=
PreferencePane/README.md|HL40_KERNEL_HOST_SOCKET= build/bin/syspref-host HL40.prefPane|'"$windows"' HL40_KERNEL_HOST_SOCKET= build/bin/syspref-host HL40.prefPane
KernelHost/README.md|build/bin/kernelhostd &|stop-daemon
KernelHost/fuzz/README.md|build-asan/bin/userclient_fuzz --seed 24 --calls 200000 --threads 4|build/bin/userclient_fuzz --seed 24 --calls 2000 --threads 4
README.md|HL40_SOCKET_FUZZ_ITERATIONS=100000 build/bin/kernel_host_daemon_tests --gtest_filter=*Damaged*|HL40_SOCKET_FUZZ_ITERATIONS=20 build/bin/kernel_host_daemon_tests --gtest_filter=*Damaged*
README.md|HL40_SOAK_SECONDS=86400 build/bin/videooutput_soak_tests|HL40_SOAK_SECONDS=2 build/bin/videooutput_soak_tests
README.md|HL40_CAPTURE_SOAK_SECONDS=3600 build/bin/videoinput_soak_tests|HL40_CAPTURE_SOAK_SECONDS=2 build/bin/videoinput_soak_tests
README.md|HL40_AUDIO_SOAK_SECONDS=3600 build/bin/audio_device_tests --gtest_filter='"'"'*Soak*'"'"'|HL40_AUDIO_SOAK_SECONDS=2 build/bin/audio_device_tests --gtest_filter='"'"'*Soak*'"'"'
README.md|HL40_PLAYER_SOAK_SECONDS=3600 dbus-run-session -- build/bin/premiere_player_session_tests|HL40_PLAYER_SOAK_SECONDS=2 dbus-run-session -- build/bin/premiere_player_session_tests --gtest_filter='"'"'*Soak*'"'"'
premiere-player/README.md|HL40_PLAYER_SOAK_SECONDS=3600 dbus-run-session -- build/bin/premiere_player_session_tests --gtest_filter='"'"'*Soak*'"'"'|HL40_PLAYER_SOAK_SECONDS=2 dbus-run-session -- build/bin/premiere_player_session_tests --gtest_filter='"'"'*Soak*'"'"'
premiere-player/README.md|HL40_BUNDLE_PATH_PREMIERE=build/plugins/premiere build/bin/premiere-host premiere-player/sessions/play.txt|=
README.md|build/bin/playback_sdk_bench --seconds 60|build/bin/playback_sdk_bench --seconds 1 --record 0 --copies 10|real-clock
README.md|build/bin/lopaki_capture_writer_bench --folder <absolute|build/bin/lopaki_capture_writer_bench --folder '"$work"'/writer --seconds 1 --runs 1|real-clock
premiere-player/README.md|build/bin/premiere_player_bench [--seconds 60] [--record-dir /dev/shm]|build/bin/premiere_player_bench --no-play|real-clock
LopakiPlaybackEngine/README.md|build/bin/lopaki_playback_bench [--seconds N]|build/bin/lopaki_playback_bench --seconds 1|real-clock
'

# A command with the build folder's paths, as the READMEs give them from the checkout's top folder (whose build/ is
# this build folder).
located() {
  local command=$1
  command=${command//build\/bin\//$build/bin/}
  command=${command//build\/plugins\//$build/plugins/}
  echo "${command//premiere-player\/sessions\//$source/premiere-player/sessions/}"
}

# Runs one command in the work folder; its standard output in $work/stdout, its standard error in $work/stderr.
run() {
  (cd "$work" && timeout 300 bash -c "$(located "$1")") > "$work/stdout" 2> "$work/stderr"
}

head -c 4147200 /dev/zero > "$work/in.uyvy"  # one 1920 x 1080 picture for the encoder
mkdir -p "$work/writer"
number=0
while IFS='|' read -r readme written command kind promise; do
  [ -n "$readme" ] || continue
  [ "$wanted" = "--${kind:-}" ] || [ -z "$wanted" -a -z "${kind:-}" ] || continue
  number=$((number + 1))
  if ! grep -qF -- "$written" "$source/$readme"; then
    echo "FAIL: $readme no longer gives: $written (change this test's table with it)"
    exit 1
  fi
  [ "$command" != = ] || command=$written
  case "$command" in
    start-daemon)
      HL40_KERNEL_HOST_SOCKET= "$build/bin/kernelhostd" 2> "$work/daemon-stderr" &
      daemon=$!
      continue ;;
    export\ *)
      eval "$(located "$command")"
      continue ;;
    stop-daemon)
      kill "$daemon"; wait "$daemon"; status=$?; daemon=
      [ "$status" = 0 ] || { echo "FAIL: $readme: kernelhostd ended with $status:"; tail -n 10 "$work/daemon-stderr"; exit 1; }
      continue ;;
  esac
  echo "$number. $readme: $command"
  started=$SECONDS
  if ! run "$command"; then
    echo "FAIL: $readme: $command"
    echo "its last lines of standard error:"
    tail -n 15 "$work/stderr"
    exit 1
  fi
  if [ -n "${promise:-}" ] && ! grep -qF -- "$promise" "$work/stdout"; then
    echo "FAIL: $readme: $command printed no \"$promise\":"
    tail -n 15 "$work/stdout"
    exit 1
  fi
  echo "   ran in $((SECONDS - started)) s"
done <<< "$table"
echo "every README command ran"
