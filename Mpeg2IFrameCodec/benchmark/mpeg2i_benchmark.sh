#!/usr/bin/env bash
# Speed, memory and quality of the MPEG-2 intra codec against FFmpeg's mpeg2video on the same 1920x1080
# interlaced frames at 100 Mbit/s, encode and decode, on one processor and on all of them, in one run.
#
#   Mpeg2IFrameCodec/benchmark/mpeg2i_benchmark.sh [MPEG2I] [FRAMES] [PHASES]
#
# MPEG2I: the mpeg2i tool (default build/bin/mpeg2i); FRAMES: frames of the long run (default 300); PHASES: the
# phases to run, of "encode" and "decode" (default both). Every job runs twice, on FRAMES frames and on a fifth
# of them, each timing the best of three runs of the whole program under taskset. Whole-program frames per
# second include start-up; steady-state frames per second are the extra frames of the long run over its extra
# time, which leaves start-up out. Peak memory is the largest resident size of the long run (/usr/bin/time).
# Every job is also timed in PAIRS whole-program runs of mpeg2i and FFmpeg in turn, on one processor and on all: the
# median of the pair-by-pair ratios holds on a loaded machine, where the best of three does not.
# HL40_MPEG2I_SIMD=avx2 or sse2 in the environment runs mpeg2i's kernels of that level (Mpeg2IFrameCodec/README.md).
# Needs ffmpeg, taskset, awk and /usr/bin/time; run it on a quiet machine.
set -euo pipefail

MPEG2I=${1:-build/bin/mpeg2i}
FRAMES=${2:-300}
PHASES=${3-encode decode}
SHORT=$(( FRAMES / 5 > 10 ? FRAMES / 5 : 10 ))
PAIRS=9
RATE=30000/1001
BITRATE=100000000
WORK=${HL40_BENCH_DIR:-${TMPDIR:-/tmp}/mpeg2i-benchmark}
ALL_CPUS=$(taskset -pc $$ | sed 's/.*: //')
ONE_CPU=${ALL_CPUS%%[,-]*}
THREADS=$(taskset -c "$ALL_CPUS" nproc)

for tool in ffmpeg taskset awk /usr/bin/time "$MPEG2I"; do
    command -v "$tool" > /dev/null || { echo "mpeg2i_benchmark: $tool not found" >&2; exit 1; }
done
[ "$SHORT" -lt "$FRAMES" ] || { echo "mpeg2i_benchmark: FRAMES must be above 12" >&2; exit 1; }
mkdir -p "$WORK"
SOURCE="$WORK/source-$FRAMES.uyvy"
SHORT_SOURCE="$WORK/source-$FRAMES-first-$SHORT.uyvy"
FRAME_BYTES=$((1920 * 1080 * 2))

# 59.94 progressive frames with moving test patterns and grain, woven into 29.97 interlaced frames.
WEAVE=tinterlace=interleave_top
if [ ! -s "$SOURCE" ]; then
    ffmpeg -nostdin -v error -y -f lavfi \
        -i "testsrc2=s=1920x1080:r=60000/1001,format=yuv422p,noise=alls=6:allf=t+u,$WEAVE,format=uyvy422" \
        -frames:v "$FRAMES" -f rawvideo "$SOURCE"
fi
[ -s "$SHORT_SOURCE" ] || head -c $((SHORT * FRAME_BYTES)) "$SOURCE" > "$SHORT_SOURCE"

# "SECONDS KIB": the best wall-clock seconds of three runs of a job (a function below, run in a child shell so
# that /usr/bin/time can see its processes) and the peak resident memory of that run. A failing job ends the script.
best_run() {
    local best="" memory="" start end kib
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        if ! /usr/bin/time -f %M -o "$WORK/peak" bash -c '"$@"' job "$@" > /dev/null 2> "$WORK/errors"; then
            echo "mpeg2i_benchmark: $* failed: $(head -c 300 "$WORK/errors")" >&2
            kill -TERM $$
        fi
        end=$(date +%s.%N)
        kib=$(tail -n 1 "$WORK/peak")
        read -r best memory < <(awk -v a="$start" -v b="$end" -v best="$best" -v m="$memory" -v k="$kib" \
            'BEGIN { t = b - a; if (best == "" || t < best) { best = t; m = k } print best, m }')
    done
    echo "$best $memory"
}

# One job on FRAMES and on SHORT frames: "WHOLE_FPS STEADY_FPS PEAK_MB".
# JOB is a function called as JOB CPUS INPUT_KIND (long or short).
measure() { # JOB CPUS
    local long short
    long=$(best_run "$1" "$2" long)
    short=$(best_run "$1" "$2" short)
    awk -v n="$FRAMES" -v m="$SHORT" -v l="$long" -v s="$short" 'BEGIN {
        split(l, a, " "); split(s, b, " ");
        steady = (a[1] > b[1]) ? (n - m) / (a[1] - b[1]) : 0;
        printf "%.1f %.1f %.0f\n", n / a[1], steady, a[2] / 1024 }'
}

# Whole-program wall-clock seconds of one run of a job on the long input, in a child shell as in best_run.
run_seconds() { # JOB CPUS
    local start end
    start=$(date +%s.%N)
    if ! bash -c '"$@"' job "$1" "$2" long > /dev/null 2> "$WORK/errors"; then
        echo "mpeg2i_benchmark: $1 failed: $(head -c 300 "$WORK/errors")" >&2
        kill -TERM $$
    fi
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# The median of RUNS paired speed ratios OURS/THEIRS on CPUS: the two jobs run in turn and each pair gives a ratio,
# so that a machine whose load drifts weighs on both alike.
paired_ratio() { # OURS_JOB THEIRS_JOB CPUS RUNS
    local ours theirs ratios=""
    for _ in $(seq "$4"); do
        ours=$(run_seconds "$1" "$3")
        theirs=$(run_seconds "$2" "$3")
        ratios+="$(awk -v o="$ours" -v t="$theirs" 'BEGIN { print t / o }')"$'\n'
    done
    printf '%s' "$ratios" | sort -g |
        awk '{ r[NR] = $1 } END { printf "%.2f\n", NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}

source_of() { [ "$1" = long ] && echo "$SOURCE" || echo "$SHORT_SOURCE"; }

encode_ours() { # CPUS KIND [BITRATE OUT]
    taskset -c "$1" "$MPEG2I" encode -s 1920x1080 -r "$RATE" -b "${3:-$BITRATE}" "$(source_of "$2")" \
        "${4:-$WORK/ours-$2.m2v}"
}

encode_ffmpeg() { # CPUS KIND
    taskset -c "$1" ffmpeg -nostdin -v error -y -threads "$(taskset -c "$1" nproc)" -f rawvideo -pix_fmt uyvy422 \
        -s 1920x1080 -r "$RATE" -i "$(source_of "$2")" -c:v mpeg2video -pix_fmt yuv422p -g 1 -intra_vlc 1 -b:v 100M \
        -f mpeg2video "$WORK/ffmpeg-$2.m2v"
}

decode_ours() { # CPUS KIND
    taskset -c "$1" "$MPEG2I" decode -s 1920x1080 "$WORK/decode-$2.m2v" /dev/null
}

decode_ffmpeg() { # CPUS KIND
    taskset -c "$1" ffmpeg -nostdin -v error -threads "$(taskset -c "$1" nproc)" -f mpegvideo \
        -i "$WORK/decode-$2.m2v" -f null -
}

# PSNR (average of the three planes, as FFmpeg weighs them) of a stream against the source.
psnr() {
    local decoded="$WORK/decoded.uyvy"
    ffmpeg -nostdin -v error -y -f mpegvideo -i "$1" -fps_mode passthrough -f rawvideo -pix_fmt uyvy422 "$decoded"
    ffmpeg -nostdin -hide_banner -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -i "$decoded" \
        -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -i "$SOURCE" \
        -lavfi "[0:v]format=yuv422p[a];[1:v]format=yuv422p[b];[a][b]psnr" -f null - 2>&1 |
        sed -n 's/.*average:\([0-9.inf]*\).*/\1/p'
    rm -f "$decoded"
}

export MPEG2I RATE BITRATE WORK SOURCE SHORT_SOURCE
export -f source_of encode_ours encode_ffmpeg decode_ours decode_ffmpeg

bytes_per_frame() { echo $(( $(stat -c %s "$1") / FRAMES )); }

# Both tools of one direction at one processor and at all, then the ratios of their steady-state rates.
compare() { # OURS_JOB FFMPEG_JOB
    local o1 oA f1 fA
    read -r -a o1 < <(measure "$1" "$ONE_CPU")
    read -r -a oA < <(measure "$1" "$ALL_CPUS")
    read -r -a f1 < <(measure "$2" "$ONE_CPU")
    read -r -a fA < <(measure "$2" "$ALL_CPUS")
    local row="  %-20s %12s %12s %12s %12s %9s\n"
    # shellcheck disable=SC2059
    {
        printf "$row" "" "1 cpu whole" "1 cpu steady" "all whole" "all steady" "peak MB"
        printf "$row" "mpeg2i" "${o1[0]}" "${o1[1]}" "${oA[0]}" "${oA[1]}" "${oA[2]}"
        printf "$row" "ffmpeg mpeg2video" "${f1[0]}" "${f1[1]}" "${fA[0]}" "${fA[1]}" "${fA[2]}"
    }
    awk -v o1="${o1[1]}" -v oa="${oA[1]}" -v f1="${f1[1]}" -v fa="${fA[1]}" -v w1="${o1[0]}" -v wa="${oA[0]}" \
        -v g1="${f1[0]}" -v ga="${fA[0]}" 'BEGIN {
        printf "  mpeg2i against FFmpeg, steady state: %.2fx on all processors, %.2fx on one", oa / fa, o1 / f1;
        printf " (whole program: %.2fx, %.2fx)\n", wa / ga, w1 / g1;
        printf "  mpeg2i on all processors against one, steady state: %.2fx\n", oa / o1 }'
}

# Both tools of one direction in paired runs on one processor and on all.
paired() { # OURS_JOB FFMPEG_JOB
    echo "  mpeg2i against FFmpeg, whole program, median of $PAIRS paired runs:" \
        "$(paired_ratio "$1" "$2" "$ONE_CPU" "$PAIRS")x on one processor," \
        "$(paired_ratio "$1" "$2" "$ALL_CPUS" "$PAIRS")x on all"
}

bench_encode() {
    echo "encode, $FRAMES (and $SHORT) frames of 1920x1080 interlaced at $BITRATE bit/s, frames per second:"
    compare encode_ours encode_ffmpeg
    paired encode_ours encode_ffmpeg

    # FFmpeg does not always spend its budget: for a fair PSNR, code ours again at FFmpeg's actual size.
    local ours="$WORK/ours-long.m2v" theirs="$WORK/ffmpeg-long.m2v" matched="$WORK/ours-matched.m2v"
    local theirsBytes matchedRate psnrOurs psnrTheirs psnrMatched
    theirsBytes=$(bytes_per_frame "$theirs")
    matchedRate=$(awk -v b="$theirsBytes" 'BEGIN { r = int(b * 8 * 30000 / 1001);
        if (r < 50000000) r = 50000000; if (r > 300000000) r = 300000000; print r }')
    encode_ours "$ALL_CPUS" long "$matchedRate" "$matched" > /dev/null
    psnrOurs=$(psnr "$ours")
    psnrTheirs=$(psnr "$theirs")
    psnrMatched=$(psnr "$matched")
    printf "  %-38s %12s %8s\n" "" "bytes/frame" "PSNR dB"
    printf "  %-38s %12s %8s\n" "mpeg2i" "$(bytes_per_frame "$ours")" "$psnrOurs"
    printf "  %-38s %12s %8s\n" "ffmpeg mpeg2video" "$theirsBytes" "$psnrTheirs"
    printf "  %-38s %12s %8s\n" "mpeg2i at FFmpeg's size ($matchedRate)" "$(bytes_per_frame "$matched")" "$psnrMatched"
    echo "  PSNR at the same size:" \
        "$(awk -v a="$psnrMatched" -v b="$psnrTheirs" 'BEGIN { printf "%+.2f", a - b }') dB against FFmpeg"
}

bench_decode() {
    # The stream both decoders read: mpeg2i's own coding of the source, long and short.
    encode_ours "$ALL_CPUS" long "$BITRATE" "$WORK/decode-long.m2v" > /dev/null
    encode_ours "$ALL_CPUS" short "$BITRATE" "$WORK/decode-short.m2v" > /dev/null
    echo "decode, $FRAMES (and $SHORT) frames of 1920x1080 interlaced at $BITRATE bit/s coded by mpeg2i," \
        "frames per second:"
    compare decode_ours decode_ffmpeg
    paired decode_ours decode_ffmpeg
}

echo "processors: $ALL_CPUS (one: $ONE_CPU, FFmpeg threads on all: $THREADS);" \
    "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for phase in $PHASES; do
    "bench_$phase"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
