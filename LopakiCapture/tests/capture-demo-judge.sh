#!/usr/bin/env bash
# The capture demo's judgement on runs laid out by hand from its input movie, one of each kind: whole; a loss the
# program reported (of pictures, of sound); a loss it did not report (frames missing, a movie shorter than it
# said); a program that did not end cleanly, or whose script gave up; a reported loss whose movie is frozen or
# shorter than the program said; a frozen or late input, told apart by the daemon's lines during the recording and
# their counts; a recording that stopped before its time, judged as the real-clock tests judge it; a daemon killed
# during the recording (the movie whole to its end, its sound silent at the end, another alert, pictures ending
# well before the kill).
# capture-demo-judge.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
input="$build/LopakiCapture/demo/capture-demo-input.mov"
folder=$(mktemp -d "${TMPDIR:-/tmp}/hl40-demo-judge.XXXXXX")
trap 'rm -rf "$folder"' EXIT
failures=0

# A run's folder: its movie made by FFmpeg from the first second of the input with `filter` (empty: copied), the
# program's exit status, its lines and the daemon's (each "<time> <line>", as the demo stamps them), the seconds
# asked when given.
lay_out() {
  local run="$folder/$1" filter=$2 status=$3 lines=$4 daemon=${5:-} asked=${6:-}
  mkdir -p "$run/movies"
  local video=(-c:v copy)
  [ -z "$filter" ] || video=(-vf "$filter" -c:v prores)
  ffmpeg -v error -i "$input" -t 1.001 -map 0:v -map 0:a "${video[@]}" -c:a copy -timecode '10:00:00;00' \
    "$run/movies/capture.mov"
  echo "$status" > "$run/status"
  printf '%b' "$lines" > "$run/capture.log"
  printf '%b' "$daemon" > "$run/kernelhostd.log"
  [ -z "$asked" ] || echo "$asked" > "$run/asked"
}

# A run whose daemon was killed `seconds` into the recording, its movie's sound silent from `silentFrom` seconds
# (empty: none).
lay_out_killed() {
  local run=$1 seconds=$2 silentFrom=$3 lines=$4
  lay_out "$run" "" 0 "$lines"
  echo "$seconds" > "$folder/$run/killed"
  [ -n "$silentFrom" ] || return 0
  ffmpeg -v error -i "$input" -t 1.001 -map 0:v -map 0:a -c:v copy -af "volume=enable='gte(t,$silentFrom)':volume=0" \
    -c:a pcm_s24le -timecode '10:00:00;00' -y "$folder/$run/movies/capture.mov"
}

# Judges the run (with `options`); its status must be `expected` and its verdict contain `words`.
expect() {
  local run=$1 expected=$2 words=$3 options=${4:-} status=0
  # shellcheck disable=SC2086
  "$source_dir/scripts/capture-demo" --judge "$folder/$run" $options "$build" > "$folder/$run.out" 2>&1 || status=$?
  if [ "$status" != "$expected" ] || ! grep -q "^Verdict: .*$words" "$folder/$run.out"; then
    echo "$run: status $status (expected $expected), verdict not about \"$words\":"
    cat "$folder/$run.out"
    failures=$((failures + 1))
  fi
}

# The program's lines: the recording's length said at 1002.0 s, after alerts at 1001.9 s.
recorded() { printf '1002.000 lopaki-capture: recorded %s s\\n' "$1"; }
dropped='1001.900 lopaki-capture: alert: One or more frames were dropped during capture.\n'
soundLost='1001.900 lopaki-capture: alert: Some of the sound was lost during capture.\n'
gaveUp='1002.100 script: line 14: press: gave up waiting "Stop"\n'
gone='1001.900 lopaki-capture: alert: The kernel host (kernelhostd) that serves the Velnor box went away: the '
gone+='recording was stopped. The movie holds what came before.\n'
# The daemon's line on its late decode, at `time`, counting `repeated` and `skipped`.
late() {
  printf '%s movie input: capture-demo-input.mov: the decode is late at input frame 40, up to 6 frames (0.20 s) ' "$1"
  printf 'behind the box: %s input frames repeated the picture before them, %s movie frames were skipped\\n' "$2" "$3"
}
# The first 25 of the 30 frames (a recording its loss ended); frames 10-14 left out (30 pictures, up to frame 34); frame 0 held throughout; frames
# 10-12 left out and 19 repeated three times, as a late input gives them.
first25="trim=end_frame=25"
gap="select='not(between(n,10,14))',setpts=N/FRAME_RATE/TB"
frozen="select='eq(n,0)',loop=29:1:0,setpts=N/FRAME_RATE/TB"
lateFrames="select='not(between(n,10,12))',loop=loop=3:size=1:start=17,setpts=N/FRAME_RATE/TB"

lay_out whole "" 0 "$(recorded 1.000)"
expect whole 0 "whole"
lay_out reported "$first25" 0 "$dropped$(recorded 0.834)" "" 20
expect reported 0 "reported what it lost"
lay_out soundReported "" 0 "$soundLost$(recorded 1.000)"
expect soundReported 0 "reported what it lost"
lay_out unclean "" 1 "$dropped$(recorded 1.000)"
expect unclean 1 "did not end cleanly"
lay_out gaveUp "$first25" 1 "$dropped$(recorded 0.834)$gaveUp"
expect gaveUp 1 "the script gave up"
lay_out unreported "$gap" 0 "$(recorded 1.000)"
expect unreported 1 "lost and the program did not report it"
lay_out short "" 0 "$(recorded 1.300)"
expect short 1 "shorter than the program says"
lay_out reportedShort "$gap" 0 "$dropped$(recorded 1.168)"
expect reportedShort 1 "shorter than the program says"
lay_out silentAlert "" 0 "1001.900 lopaki-capture: alert: Your movie destination file is invalid.\n$(recorded 1.000)"
expect silentAlert 1 "names no loss"
lay_out frozenReported "$frozen" 0 "$dropped$(recorded 1.000)"
expect frozenReported 1 "repeats 29 pictures"
lay_out frozenGaveUp "$frozen" 1 "$dropped$(recorded 1.000)$gaveUp"
expect frozenGaveUp 1 "did not end cleanly"
lay_out frozenInput "$frozen" 0 "$(recorded 1.000)" "$(late 1001.500 29 0)"
expect frozenInput 0 "the input's own lateness"
lay_out lateInput "$lateFrames" 0 "$(recorded 1.000)" "$(late 1001.500 3 3)"
expect lateInput 0 "the input's own lateness"
lay_out lateCountsShort "$lateFrames" 0 "$(recorded 1.000)" "$(late 1001.500 2 1)"
expect lateCountsShort 1 "repeats 3 pictures, of which the input's lines during the recording count 2"
lay_out lateBefore "$lateFrames" 0 "$(recorded 1.000)" "$(late 990.000 3 3)"
expect lateBefore 1 "repeats 3 pictures, of which the input's lines during the recording count 0"
# The real-clock tests ask for the whole recording: one that stopped early fails, however it was reported.
expect reported 1 "stopped at 0.834 s of the 20 s asked, on the program's alert" --whole
# A daemon killed during the recording: the movie holds the pictures and the sound up to the end of the recording,
# which the program ended saying why.
lay_out_killed killed 1 "" "$gone$(recorded 1.000)"
expect killed 0 "reported what it lost"
lay_out_killed killedSoundLost 1 0.6 "$gone$(recorded 1.000)"
expect killedSoundLost 1 "sound is missing and the program did not report it"
lay_out_killed killedOtherAlert 1 "" "$dropped$(recorded 1.000)"
expect killedOtherAlert 1 "did not say the kernel host went away"
lay_out_killed killedPicturesEarly 5 "" "$gone$(recorded 1.000)"
expect killedPicturesEarly 1 "holds 1.000 s of the 5 s before kernelhostd was killed"
exit $((failures > 0))
