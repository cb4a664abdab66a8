#!/usr/bin/env bash
# Rebuilds the calibration fuzzer's seed corpus (the first byte of each seed chooses the reader, see
# CalibrationFuzzTarget.h): the heads of real patterns as small modes need them, dumps and gamma ramps as the
# utility writes and reads them, and calibration files in XML and binary. Usage: make-seeds.sh HDMI_MAKE_PATTERNS
set -euo pipefail
make_patterns=$1
corpus=$(cd "$(dirname "$0")" && pwd)/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_patterns" "$work"
rm -f "$corpus"/*
python3 - "$work" "$corpus" << 'PY'
import plistlib, struct, sys
patterns, corpus = sys.argv[1:]
def seed(name, kind, body):
    open(f"{corpus}/{name}", "wb").write(bytes([kind]) + body)
# A mode of width x height takes the 4096-byte header and 24 bytes for each 8 pixels.
for pattern, width, height in (("WHITEBLACK", 64, 8), ("COLORBAR-RP219", 256, 4), ("GAMMA50", 720, 2)):
    head = open(f"{patterns}/{pattern}.QGF", "rb").read(4096 + (width * height + 7) // 8 * 24)
    seed(f"pattern-{pattern.lower()}", 0, struct.pack(">HH", width, height) + head)
ramp = lambda i: min(1023, i * 1023 // 1000)
dump = "#VLN_RGB_TABLE\n" + "".join(f"{i}\t{ramp(i)}\t{i}\t{1023 - i}\n" for i in range(1024))
seed("dump", 1, dump.encode())
gamma = "#GammaRamp\n" + "".join(f"{i} {i * 257} {i * 256} {65535 - i * 257}\n" for i in range(256))
seed("gamma-ramp", 1, gamma.encode())
calibration = {"redLUT": [ramp(i) for i in range(1024)], "greenLUT": list(range(1024)),
               "blueLUT": [1023 - i for i in range(1024)], "procamps": {"hue": 1500, "chroma": 5200},
               "outputResolution": 3}
seed("calibration-xml", 2, plistlib.dumps(calibration, fmt=plistlib.FMT_XML))
seed("calibration-binary", 2, plistlib.dumps(calibration, fmt=plistlib.FMT_BINARY))
PY
ls -l "$corpus"
