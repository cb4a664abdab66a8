#!/usr/bin/env bash
# Speed and quality of the MPEG-2 intra codec against FFmpeg's mpeg2video on the same 1920x1080 interlaced
# frames at 100 Mbit/s, on one processor and on all of them, in one run.
#
#   Mpeg2IFrameCodec/benchmark/mpeg2i_benchmark.sh [MPEG2I] [FRAMES] [PHASES]
#
# MPEG2I: the mpeg2i tool (default build/bin/mpeg2i); FRAMES: frames encoded (default 60); PHASES: the phases to
# run, of "encode" (more come with the decoder). Each timing is the best of three runs of the whole program
# (reading the raw frames included) under taskset. Needs ffmpeg, taskset and awk.
set -euo pipefail

MPEG2I=${1:-build/bin/mpeg2i}
FRAMES=${2:-60}
PHASES=${3:-encode}
RATE=30000/1001
BITRATE=100000000
WORK=${HL40_BENCH_DIR:-${TMPDIR:-/tmp}/mpeg2i-benchmark}
ALL_CPUS=$(taskset -pc $$ | sed 's/.*: //')
ONE_CPU=${ALL_CPUS%%[,-]*}

for tool in ffmpeg taskset awk "$MPEG2I"; do
    command -v "$tool" > /dev/null || { echo "mpeg2i_benchmark: $tool not found" >&2; exit 1; }
done
mkdir -p "$WORK"
SOURCE="$WORK/source-$FRAMES.uyvy"
FRAME_BYTES=$((1920 * 1080 * 2))

# 59.94 progressive frames with moving test patterns and grain, woven into 29.97 interlaced frames.
if [ ! -s "$SOURCE" ]; then
    ffmpeg -nostdin -v error -y -f lavfi \
        -i "testsrc2=s=1920x1080:r=60000/1001,format=yuv422p,noise=alls=6:allf=t+u,tinterlace=interleave_top,format=uyvy422" \
        -frames:v "$FRAMES" -f rawvideo "$SOURCE"
fi

# Best wall-clock seconds of three runs of a command.
best_seconds() {
    local best=""
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "$@" > /dev/null 2>&1
        end=$(date +%s.%N)
        best=$(awk -v a="$start" -v b="$end" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; print best }')
    done
    echo "$best"
}

encode_ours() { # CPUS BITRATE OUT
    taskset -c "$1" "$MPEG2I" encode -s 1920x1080 -r "$RATE" -b "$2" "$SOURCE" "$3"
}

encode_ffmpeg() { # CPUS OUT
    taskset -c "$1" ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r "$RATE" -i "$SOURCE" \
        -c:v mpeg2video -pix_fmt yuv422p -g 1 -intra_vlc 1 -b:v 100M -f mpeg2video "$2"
}

# PSNR (average of the three planes, as FFmpeg weighs them) of a stream against the source.
psnr() {
    local decoded="$WORK/decoded.uyvy"
    ffmpeg -nostdin -v error -y -f mpegvideo -i "$1" -fps_mode passthrough -f rawvideo -pix_fmt uyvy422 "$decoded"
    ffmpeg -nostdin -hide_banner -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -i "$decoded" \
        -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -i "$SOURCE" \
        -lavfi "[0:v]format=yuv422p[a];[1:v]format=yuv422p[b];[a][b]psnr" -f null - 2>&1 |
        sed -n 's/.*average:\([0-9.inf]*\).*/\1/p'
}

bytes_per_frame() { echo $(( $(stat -c %s "$1") / FRAMES )); }
fps() { awk -v f="$FRAMES" -v s="$1" 'BEGIN { printf "%.1f", f / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; } # seconds a against seconds b: speed-up of a

bench_encode() {
    local ours="$WORK/ours.m2v" theirs="$WORK/ffmpeg.m2v" matched="$WORK/ours-matched.m2v"
    local ours1 oursAll theirs1 theirsAll
    ours1=$(best_seconds encode_ours "$ONE_CPU" "$BITRATE" "$ours")
    oursAll=$(best_seconds encode_ours "$ALL_CPUS" "$BITRATE" "$ours")
    theirs1=$(best_seconds encode_ffmpeg "$ONE_CPU" "$theirs")
    theirsAll=$(best_seconds encode_ffmpeg "$ALL_CPUS" "$theirs")

    # FFmpeg does not always spend its budget: for a fair PSNR, code ours again at FFmpeg's actual size.
    local theirsBytes matchedRate
    theirsBytes=$(bytes_per_frame "$theirs")
    matchedRate=$(awk -v b="$theirsBytes" 'BEGIN { r = int(b * 8 * 30000 / 1001); if (r < 50000000) r = 50000000; if (r > 300000000) r = 300000000; print r }')
    encode_ours "$ALL_CPUS" "$matchedRate" "$matched" > /dev/null

    local psnrOurs psnrTheirs psnrMatched
    psnrOurs=$(psnr "$ours")
    psnrTheirs=$(psnr "$theirs")
    psnrMatched=$(psnr "$matched")

    echo "encode, $FRAMES frames of 1920x1080 interlaced at $BITRATE bit/s:"
    printf "  %-34s %10s %10s %12s %8s\n" "" "1 cpu fps" "all fps" "bytes/frame" "PSNR dB"
    printf "  %-34s %10s %10s %12s %8s\n" "mpeg2i (VelnorMpeg2IFrameCodec)" "$(fps "$ours1")" "$(fps "$oursAll")" "$(bytes_per_frame "$ours")" "$psnrOurs"
    printf "  %-34s %10s %10s %12s %8s\n" "ffmpeg mpeg2video" "$(fps "$theirs1")" "$(fps "$theirsAll")" "$theirsBytes" "$psnrTheirs"
    printf "  %-34s %10s %10s %12s %8s\n" "mpeg2i at FFmpeg's size ($matchedRate)" "" "" "$(bytes_per_frame "$matched")" "$psnrMatched"
    echo "  speed-up over FFmpeg: $(ratio "$oursAll" "$theirsAll")x on all processors, $(ratio "$ours1" "$theirs1")x on one"
    echo "  mpeg2i on all processors against one: $(ratio "$oursAll" "$ours1")x"
    echo "  PSNR at the same size: $(awk -v a="$psnrMatched" -v b="$psnrTheirs" 'BEGIN { printf "%+.2f", a - b }') dB against FFmpeg"
}

echo "processors: $ALL_CPUS (one: $ONE_CPU); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for phase in $PHASES; do
    "bench_$phase"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
