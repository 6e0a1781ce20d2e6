#!/usr/bin/env bash
# Copying what fits, through the program: a 60 s 1920 x 1080 H.264 + AAC
# MKV to MP4 with both copy settings on, Convert to done (the batch bench's
# convert_s), against `ffmpeg -i in.mkv -c copy -movflags +faststart
# out.mp4` run directly, alternating which goes first; and the same file
# through the program with the copy settings off (encoded at the default
# preset). Writes a table to $OUT (default bench/results-copy.md).
#
#   bench/program/run-copy.sh <build folder>
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
ROUNDS="${COPY_ROUNDS:-7}"
ENCODE_ROUNDS="${ENCODE_ROUNDS:-2}"
OUT="${OUT:-$ROOT/bench/results-copy.md}"

cmake --build "$BUILD" -j2 --target Brantixenc quelvo_bench_batch >/dev/null
BATCH="$BUILD/bench/quelvo_bench_batch"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME="$WORK/config"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

echo "== making a 60 s 1080p H.264 + AAC MKV" >&2
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 \
    -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$WORK/in.mkv"
sleep 2.5  # a file changed in the last seconds is probed afresh every time

# Two program folders as installed, each with its option file: MP4 with
# both copy boxes on, and off; one file at a time.
for mode in copy encode; do
    mkdir -p "$WORK/$mode" "$WORK/out-$mode"
    ln -s "$BUILD"/bin/* "$WORK/$mode/"
    on=$([ "$mode" = copy ] && echo 1 || echo 0)
    printf '[Destinate]\nOutput format=10\nSimultaneous conversions=1\nMP4 copy video=%s\nMP4 copy audio=%s\n' \
        "$on" "$on" > "$WORK/$mode/option.ini"
done

through() {  # mode -> convert_s of one run
    rm -f "$WORK/out-$1"/*
    QUELVO_BENCH_LOG="$WORK/$1.log" "$BATCH" "$WORK/$1" "$WORK/out-$1" "$WORK/in.mkv" >/dev/null
}
direct() {
    rm -f "$WORK/direct.mp4"
    local start=$EPOCHREALTIME
    ffmpeg -nostdin -v error -i "$WORK/in.mkv" -c copy -movflags +faststart "$WORK/direct.mp4"
    echo "$start $EPOCHREALTIME" >> "$WORK/direct.times"
}

echo "== copy through the program against ffmpeg directly ($ROUNDS rounds)" >&2
through copy  # warm-up: the page cache holds the source for both
direct
: > "$WORK/direct.times"
: > "$WORK/copy.log"
for round in $(seq "$ROUNDS"); do
    if [ $((round % 2)) -eq 1 ]; then through copy; direct; else direct; through copy; fi
done
# The copy's picture is the source's, packet for packet.
hash() { ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -c copy -f streamhash -; }
if [ "$(hash "$WORK/in.mkv" | cut -d, -f3)" != "$(hash "$WORK/out-copy/in.mp4" | cut -d, -f3)" ]; then
    echo "the program did not copy the picture" >&2
    exit 1
fi

echo "== the same file encoded through the program ($ENCODE_ROUNDS rounds)" >&2
for round in $(seq "$ENCODE_ROUNDS"); do through encode; done

LOAD="$(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$WORK" "$(nproc)" "$LOAD" > "$OUT" <<'PY'
import statistics, sys
work, cores, load = sys.argv[1:4]
med = statistics.median
convert = lambda name: [float(dict(p.split("=") for p in line.split())["convert_s"]) for line in open(f"{work}/{name}.log")]
copy, encode = convert("copy"), convert("encode")
direct = [float(b) - float(a) for a, b in (line.split() for line in open(f"{work}/direct.times"))]
c, d, e = med(copy), med(direct), med(encode)
print("| measurement | median | target | |")
print("|---|---|---|---|")
print(f"| 60 s 1920 x 1080 H.264 + AAC MKV to MP4 with copy, through the program, Convert to done ({len(copy)} runs) "
      f"| {c:.3f} s against {d:.3f} s for `ffmpeg -c copy -movflags +faststart` directly: {c / d:.2f} x "
      f"| at most 1.10 x | {'met' if c / d <= 1.10 else '**missed**'} |")
print(f"| the same file encoded through the program (copy off: H.264 `veryfast` CRF 22, AAC 160 kbit/s; "
      f"{len(encode)} runs) | {e:.2f} s: the copy takes {c / e:.3f} of it ({e / c:.0f} x faster) | — | |")
print()
print(f"{cores} cores; load average (1, 5, 15 min) at the end: {load}. The program and ffmpeg alternate which "
      f"goes first; ffmpeg directly spreads by {statistics.pstdev(direct) / d * 100:.0f} % (standard deviation "
      f"over median), the copy through the program by {statistics.pstdev(copy) / c * 100:.0f} %.")
PY
cat "$OUT" >&2
