#!/usr/bin/env bash
# Rebuilds the decompressor's seed corpus from the decoder's (frames of the library's own encoder): each seed is a
# sample description (file order) for the frame's size and codec type, then the frame's headers and first slices
# (whole frames are the decoder's fuzzer's work; here a small input keeps the component's paths fast to explore).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
frames=$(dirname "$(dirname "$here")")/Mpeg2IFrameCodec/fuzz/corpus
rm -f "$here"/corpus/*
python3 - "$frames" "$here/corpus" << 'PY'
import struct, sys
frames, corpus = sys.argv[1:]
# seed name: (decoder seed, codec type, width, height)
seeds = {"sd480-in-486": ("sd480-into-486", b"QNES", 720, 486), "hd1080": ("hd1080", b"Q701", 1920, 1080),
         "hd720": ("hd720", b"Q701", 1280, 720)}
for name, (source, ctype, width, height) in seeds.items():
    frame = open(f"{frames}/{source}", "rb").read()[1:2049]
    description = struct.pack(">I4sIhhhh4sIIhhIIIh32shh", 86, ctype, 0, 0, 1, 0, 0, b"VLNV", 0, 512, width, height,
                              72 << 16, 72 << 16, len(frame), 1, b"", 24, -1)
    open(f"{corpus}/{name}", "wb").write(struct.pack(">H", len(description)) + description + frame)
PY
