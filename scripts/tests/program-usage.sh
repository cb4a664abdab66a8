#!/usr/bin/env bash
# Every program of build/bin and scripts/ answers for its arguments as a command-line tool does: "--help" prints its
# usage (naming the program) on standard output and ends with 0; a bad or missing argument prints the usage on
# standard error and ends with 2. A program in build/bin that the table below does not list fails the test, so a
# new program gets a row. GoogleTest programs (*_tests) answer as GoogleTest does and are not listed.
# program-usage.sh <build dir> <source dir>
set -uo pipefail
bin="$1/bin"
scripts="$2/scripts"

# program | kind | bad arguments (one row a case; "-" for none at all)
# Bad arguments are also bad values ("--seconds x") and option-looking paths. Each program runs without a display,
# as on a machine like CI's: the window programs answer before they make a window.
# kinds: tool (the rule above); own (a program whose usage is its own text: --help on standard output with 0, the bad
# argument named on standard error with 2); benchmark (the benchmark library's: --help on standard output with 0,
# an unknown flag named on standard error with a failure); helper rows say why they are not held to the rule.
table='
appkit-script-demo|helper|a test program of the windows stand-in, with the files of a person to open
audio_conversion_bench|benchmark|--bogus
audio_path_bench|benchmark|--bogus
dlopen_player|tool|-
dlopen_player|tool|a b c
dlopen_player|tool|--bogus
dlopen_player|tool|lib.so x
draw-pane-images|tool|-
draw-pane-images|tool|--bogus
emulator_bench|benchmark|--bogus
hdmi_make_patterns|tool|-
hdmi_make_patterns|tool|--bogus
hl40-agent|tool|bogus
hl40-agent|tool|--bogus
hl40-agent-launcher|tool|--bogus
hdmi-calibration|tool|--bogus
hl40-firmware-updater|own|--bogus
hl40-firmware-updater|own|--force -setup
hl40-firmware-updater|own|-bogus -setup
hl40-machine|tool|-
hl40-machine|tool|bogus
hl40-numbered-movie|tool|-
hl40-numbered-movie|tool|bogus
hl40-uninstall-tool|tool|--bogus
hl40_make_firmware_images|tool|-
iokit_bench|benchmark|--bogus
iokitlib_absent_host_probe|helper|a test program of the user-space IOKit, started with no kernel host beside it
iokitlib_set_user_id_page|helper|a test program of the kernel host daemon, made set-user-ID root by its test
ioreg|tool|--bogus
kernel_host_bench|benchmark|--bogus
kernel_host_remote_bench|benchmark|--bogus
kernelhostd|tool|bogus
launchservices_stand_in_agent|helper|a test program of the launch services stand-in
lopaki-capture|tool|--bogus
lopaki-capture|tool|movie.mov --bogus
lopaki-playback|tool|--bogus
lopaki-playback|tool|movie.mov --bogus
lopaki_capture_writer_bench|tool|--bogus
lopaki_playback_bench|tool|--bogus
mpeg2_component_bench|benchmark|--bogus
mpeg2i|tool|-
mpeg2i|tool|--bogus
mpeg2i_codec_benchmark|benchmark|--bogus
Mpeg2IFrameCodecTests|helper|the codec'"'"'s GoogleTest program
notification_poster|helper|a test program of the distributed notifications
playback_sdk_bench|tool|--bogus
prefpane-follows-boxes|tool|--bogus
prefpane-screenshots|tool|--bogus
premiere-host|tool|--bogus
premiere_player_bench|tool|--bogus
premiere_player_bench|tool|--seconds x
premiere_player_bench|tool|--seconds 0
quarnheim_data_mover_bench|benchmark|--bogus
quicktime_decode_bench|benchmark|--bogus
security_test_tool|helper|a test program of the authorization stand-in
syspref-host|tool|a b
userclient_fuzz|tool|--bogus
userclient_fuzz|tool|--seconds x
userclient_fuzz|tool|--threads 5s
videooutput_bench|benchmark|--bogus
scripts/build|tool|--bogus
scripts/capture-demo|tool|--bogus
scripts/capture-demo|tool|a b
scripts/play-demo|tool|--bogus
scripts/play-matrix|tool|--bogus
scripts/play-matrix|tool|--frames x
scripts/setup|tool|bogus
'

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

path_of() {
  case "$1" in scripts/*) echo "$scripts/${1#scripts/}" ;; *) echo "$bin/$1" ;; esac
}

# Runs the program without a display, as on a machine like CI's; its output in $out and $err, status in $status.
run() {
  local program=$1
  shift
  out=$(mktemp) err=$(mktemp)
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$program" "$@" > "$out" 2> "$err" < /dev/null
  status=$?
}

check_help() {
  local name=$1 kind=$2 program
  program=$(path_of "$name")
  run "$program" --help
  [ "$status" = 0 ] || fail "$name --help ended with $status: $(tail -n 3 "$err")"
  [ -s "$out" ] || fail "$name --help printed nothing on standard output"
  if [ "$kind" = tool ]; then
    grep -q "usage: .*$(basename "$name")" "$out" || fail "$name --help: its usage does not name it: $(head -n 1 "$out")"
  fi
  rm -f "$out" "$err"
}

check_bad() {
  local name=$1 kind=$2 arguments=$3 program
  program=$(path_of "$name")
  local -a words=()
  [ "$arguments" = - ] || read -r -a words <<< "$arguments"
  run "$program" "${words[@]}"
  case "$kind" in
    tool)
      [ "$status" = 2 ] || fail "$name $arguments ended with $status, not 2: $(tail -n 3 "$err")"
      grep -q "usage: .*$(basename "$name")" "$err" || fail "$name $arguments: no usage on standard error" ;;
    own)
      [ "$status" = 2 ] || fail "$name $arguments ended with $status, not 2: $(tail -n 3 "$err")"
      grep -q -- "${words[0]}" "$err" || fail "$name $arguments: the bad argument is not named on standard error" ;;
    *)
      [ "$status" != 0 ] || fail "$name $arguments ended with 0"
      grep -q -- "${words[0]}" "$err" || fail "$name $arguments: the flag is not named on standard error" ;;
  esac
  rm -f "$out" "$err"
}

declare -A listed
while IFS='|' read -r name kind arguments; do
  [ -n "$name" ] || continue
  case "$kind" in tool | own | benchmark) ;; *) listed[$name]=1; continue ;; esac
  if [ ! -x "$(path_of "$name")" ]; then
    listed[$name]=1
    continue  # not built here (benchmarks are optional)
  fi
  if [ -z "${listed[$name]:-}" ]; then
    listed[$name]=1
    check_help "$name" "$kind"
  fi
  check_bad "$name" "$kind" "$arguments"
done <<< "$table"

for program in "$bin"/*; do
  name=$(basename "$program")
  [ -x "$program" ] && [ ! -d "$program" ] || continue
  case "$name" in *_tests) continue ;; esac
  [ -n "${listed[$name]:-}" ] || fail "$name is in build/bin but not in the table of this test"
done
for program in "$scripts"/*; do
  name=scripts/$(basename "$program")
  [ -x "$program" ] && [ ! -d "$program" ] || continue
  [ -n "${listed[$name]:-}" ] || fail "$name is in scripts/ but not in the table of this test"
done

# No input at all is no authorization: the uninstall tool says so rather than end without a word.
if [ -x "$bin/hl40-uninstall-tool" ]; then
  run "$bin/hl40-uninstall-tool"
  [ "$status" != 0 ] || fail "hl40-uninstall-tool with empty input ended with 0"
  grep -q "no authorization" "$err" || fail "hl40-uninstall-tool with empty input: $(cat "$err")"
  rm -f "$out" "$err"
fi

[ "$failures" = 0 ] && echo "every program answers for its arguments"
[ "$failures" = 0 ]
