#!/usr/bin/env bash
# The capture demo's judgement on runs laid out by hand from its input movie, one of each kind: whole; a loss the
# program reported (of pictures, of sound); a loss it did not report (frames missing, a movie shorter than it
# said); a program that did not end cleanly; a frozen input, told apart by the daemon's log.
# capture-demo-judge.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
input="$build/LopakiCapture/demo/capture-demo-input.mov"
folder=$(mktemp -d "${TMPDIR:-/tmp}/hl40-demo-judge.XXXXXX")
trap 'rm -rf "$folder"' EXIT
failures=0

# A run's folder: its movie made by FFmpeg from the input with `filter` (empty: the first second copied), the
# program's exit status, its lines and the daemon's.
lay_out() {
  local run="$folder/$1" filter=$2 status=$3 lines=$4 daemon=${5:-}
  mkdir -p "$run/movies"
  local video=(-c:v copy)
  [ -z "$filter" ] || video=(-vf "$filter" -c:v prores)
  ffmpeg -v error -i "$input" -t 1.001 -map 0:v -map 0:a "${video[@]}" -c:a copy -timecode '10:00:00;00' \
    "$run/movies/capture.mov"
  echo "$status" > "$run/status"
  printf '%b' "$lines" > "$run/capture.log"
  printf '%b' "$daemon" > "$run/kernelhostd.log"
}

# Judges the run; its status must be `expected` and its verdict contain `words`.
expect() {
  local run=$1 expected=$2 words=$3 status=0
  "$source_dir/scripts/capture-demo" --judge "$folder/$run" "$build" > "$folder/$run.out" 2>&1 || status=$?
  if [ "$status" != "$expected" ] || ! grep -q "^Verdict: .*$words" "$folder/$run.out"; then
    echo "$run: status $status (expected $expected), verdict not about \"$words\":"
    cat "$folder/$run.out"
    failures=$((failures + 1))
  fi
}

recorded='lopaki-capture: recorded 1.000 s\n'
dropped='lopaki-capture: alert: One or more frames were dropped during capture.\n'
soundLost='lopaki-capture: alert: Some of the sound was lost during capture.\n'
late='movie input: capture-demo-input.mov: the decode is late at input frame 40, up to 6 frames (0.20 s) behind '
late+='the box: 6 input frames repeated the picture before them, 5 movie frames were skipped\n'
gap="select='not(between(n,10,14))',setpts=N/FRAME_RATE/TB"
frozen="select='eq(n,0)',loop=29:1:0,setpts=N/FRAME_RATE/TB"

lay_out whole "" 0 "$recorded"
expect whole 0 "whole"
lay_out reported "$gap" 0 "$dropped$recorded"
expect reported 0 "reported what it lost"
lay_out soundReported "" 0 "$soundLost$recorded"
expect soundReported 0 "reported what it lost"
lay_out unclean "" 1 "$dropped$recorded"
expect unclean 1 "did not end cleanly"
lay_out stoppedItself "$gap" 1 "$dropped${recorded}script: line 14: press: gave up waiting \"Stop\"\n"
expect stoppedItself 0 "reported what it lost"
lay_out unreported "$gap" 0 "$recorded"
expect unreported 1 "lost and the program did not report it"
lay_out short "" 0 'lopaki-capture: recorded 1.300 s\n'
expect short 1 "shorter than the program says"
lay_out silentAlert "" 0 'lopaki-capture: alert: Your movie destination file is invalid.\n'"$recorded"
expect silentAlert 1 "names no loss"
lay_out frozenUnclean "$frozen" 1 "$dropped$recorded"
expect frozenUnclean 1 "did not end cleanly"
lay_out frozenInput "$frozen" 0 "$recorded" "$late"
expect frozenInput 0 "the input's own lateness"
exit $((failures > 0))
