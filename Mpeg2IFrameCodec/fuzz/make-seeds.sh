#!/usr/bin/env bash
# Rebuilds the decoder's seed corpus from frames of the library's own encoder (FFmpeg only draws the pictures).
# Each seed is one byte naming the fuzz target's surface pair (see DecodeFuzzTarget.h), then one coded frame.
# Usage: make-seeds.sh MPEG2I
set -euo pipefail
mpeg2i=$1
corpus=$(cd "$(dirname "$0")" && pwd)/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

picture() { # NAME SIZE SOURCE [FILTER]: one raw '2vuy' frame
  local separator="="; [[ $3 == *=* ]] && separator=":"
  ffmpeg -v error -y -f lavfi -i "$3${separator}size=$2:rate=25${4:+,$4}" -frames:v 1 -f rawvideo -pix_fmt uyvy422 "$work/$1.yuv"
}
seed() { # TARGET NAME mpeg2i-encode-arguments...
  local target=$1 name=$2
  shift 2
  "$mpeg2i" encode "$@" "$work/coded.m2v" > /dev/null
  { printf "\\x$(printf %02x "$target")"; cat "$work/coded.m2v"; } > "$corpus/$name"
}

picture sd480 720x480 testsrc2
picture sd486 720x486 testsrc2
picture sd576 720x576 testsrc2 noise=alls=8
picture hd1080 1920x1080 color=c=0x4080C0
picture hd720 1280x720 color=c=0xC08040
# The alpha layout: per 8 pixels 16 bytes of YUYV, then 8 alpha bytes (a ramp here).
python3 - "$work/sd576.yuv" "$work/sd576a.yuv" << 'PY'
import sys
data = open(sys.argv[1], 'rb').read()
out = bytearray()
for line in range(576):
    row = data[line * 1440:(line + 1) * 1440]
    for group in range(90):
        px = row[16 * group:16 * group + 16]
        out += bytes(px[i ^ 1] for i in range(16)) + bytes((line + 8 * group + k) & 255 for k in range(8))
open(sys.argv[2], 'wb').write(out)
PY

rm -f "$corpus"/*
seed 0 sd480 -s 720x480 -r 30000/1001 -b 10000000 "$work/sd480.yuv"
seed 1 sd480-into-486 -s 720x486 -r 30000/1001 -b 10000000 -z zigzag "$work/sd486.yuv"
seed 4 d10-608 -s 720x576 -r 25 -k d10 -b 10000000 "$work/sd576.yuv"
seed 5 d10-512-alpha-layout -s 720x486 -r 30000/1001 -k d10 -b 10000000 "$work/sd486.yuv"
seed 6 sd576-alpha -s 720x576 -r 25 -k alpha -b 10000000 -c 10 "$work/sd576a.yuv"
seed 7 sd576-to-1080 -s 720x576 -r 25 -p -b 10000000 "$work/sd576.yuv"
seed 8 hd1080 -s 1920x1080 -r 25 -b 50000000 "$work/hd1080.yuv"
seed 9 hd1440-to-1920 -s 1920x1080 -d 1440x1080 -r 25 -b 50000000 "$work/hd1080.yuv"
seed 11 hd720 -s 1280x720 -r 50 -p -b 50000000 "$work/hd720.yuv"
seed 12 proxy-720 -s 1280x720 -r 25 -k proxy "$work/hd720.yuv"
seed 13 proxy-1080-to-1440 -s 1920x1080 -r 25 -k proxy "$work/hd1080.yuv"
ls -l "$corpus"
