# The decode phase of mpeg2i_benchmark.sh, which sources this file: mpeg2i decode against FFmpeg's mpeg2video
# decoder on the same stream (the 100 Mbit/s 1920x1080 interlaced frames mpeg2i encodes), on one processor and
# on all. Uses the script's settings (MPEG2I, FRAMES, BITRATE, WORK, ONE_CPU, ALL_CPUS) and its helpers.

decode_ours() { # CPUS STREAM
    taskset -c "$1" "$MPEG2I" decode -s 1920x1080 "$2" /dev/null
}

decode_ffmpeg() { # CPUS THREADS STREAM
    taskset -c "$1" ffmpeg -nostdin -v error -threads "$2" -f mpegvideo -i "$3" -f null -
}

bench_decode() {
    local stream="$WORK/decode-source.m2v" threads ours1 oursAll theirs1 theirsAll
    encode_ours "$ALL_CPUS" "$BITRATE" "$stream" > /dev/null
    threads=$(taskset -c "$ALL_CPUS" nproc)
    ours1=$(best_seconds decode_ours "$ONE_CPU" "$stream")
    oursAll=$(best_seconds decode_ours "$ALL_CPUS" "$stream")
    theirs1=$(best_seconds decode_ffmpeg "$ONE_CPU" 1 "$stream")
    theirsAll=$(best_seconds decode_ffmpeg "$ALL_CPUS" "$threads" "$stream")

    echo "decode, $FRAMES frames of 1920x1080 interlaced at $BITRATE bit/s coded by mpeg2i:"
    printf "  %-34s %10s %10s\n" "" "1 cpu fps" "all fps"
    printf "  %-34s %10s %10s\n" "mpeg2i (VelnorMpeg2IFrameCodec)" "$(fps "$ours1")" "$(fps "$oursAll")"
    printf "  %-34s %10s %10s\n" "ffmpeg mpeg2video (-threads N)" "$(fps "$theirs1")" "$(fps "$theirsAll")"
    echo "  speed-up over FFmpeg: $(ratio "$oursAll" "$theirsAll")x on all processors, $(ratio "$ours1" "$theirs1")x on one"
    echo "  mpeg2i on all processors against one: $(ratio "$oursAll" "$ours1")x"
}
