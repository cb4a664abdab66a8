#!/usr/bin/env bash
# Rebuilds the movie-open fuzzer's seed corpus: small movies as ffmpeg writes them, with picture, sound and timecode
# in the containers and codecs the programs open (a few frames each, so that the fuzzer stays fast).
set -euo pipefail
corpus=$(cd "$(dirname "$0")" && pwd)/open-corpus
mkdir -p "$corpus"
rm -f "$corpus"/*
picture() { echo "-f lavfi -i testsrc2=size=$1:rate=$2"; }
sound="-f lavfi -i sine=frequency=1000:sample_rate=48000"
make() { # NAME ffmpeg-arguments...
  local name=$1
  shift
  # shellcheck disable=SC2068
  ffmpeg -v error -y $@ -map_metadata -1 -fflags +bitexact "$corpus/$name"
}
make uyvy-sound-timecode.mov $(picture 32x16 30000/1001) $sound -frames:v 2 -t 0.07 -c:v rawvideo -pix_fmt uyvy422 \
  -tag:v 2vuy -field_order bt -aspect 4:3 -c:a pcm_s24le -ac 2 -timecode 01:00:00:00
make v210.mov $(picture 48x8 25) -frames:v 2 -c:v v210 -pix_fmt yuv422p10le
make prores-interlaced.mov $(picture 32x16 30000/1001) -frames:v 2 -c:v prores_ks -profile:v 3 -flags +ildct \
  -field_order tt -pix_fmt yuv422p10le
make h264-bframes.mp4 $(picture 32x32 25) -frames:v 6 -c:v libx264 -bf 2 -g 3 -pix_fmt yuv420p
make mpeg2-422.mxf $(picture 64x64 25) -frames:v 2 -c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 1M -f mxf
make sound-only.mov $sound -t 0.05 -c:a pcm_s16be -ac 1
make aac-sound.m4a $sound -t 0.1 -c:a aac -b:a 32k
make mjpeg-sound.avi $(picture 32x16 24) $sound -frames:v 2 -t 0.08 -c:v mjpeg -c:a pcm_s16le
ls -l "$corpus"
