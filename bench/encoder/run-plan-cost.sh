#!/usr/bin/env bash
# A conversion through two Brantixenc builds side by side: one from before
# the encoder built its commands as a plan, and today's. Both run the same
# ffmpeg command (tests/encoder/golden/ffmpeg_arguments.txt shows it), so
# what differs is Brantixenc's own work around it: reading the job, probing,
# planning, rendering, the progress and the reports.
# The two builds alternate in $ROUNDS short hyperfine runs and the medians
# are taken over all their times. Writes a markdown table to stdout and to
# $OUT (default <after>/bench-plan-cost.md).
#
#   bench/encoder/run-plan-cost.sh <build folder before> <build folder after>
#
# A build from before: git worktree add /tmp/before eb4cfdd &&
#   cmake -S /tmp/before -B /tmp/before/build -DQUELVO_TESTS=OFF -DQUELVO_BENCH=OFF &&
#   cmake --build /tmp/before/build -j2 --target Brantixenc
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BEFORE="$1/bin/Brantixenc"
AFTER="$2/bin/Brantixenc"
OUT="${OUT:-$2/bench-plan-cost.md}"
ROUNDS="${ROUNDS:-5}"
RUNS="${RUNS:-3}"
for b in "$BEFORE" "$AFTER"; do
    [ -x "$b" ] || { echo "no Brantixenc at $b" >&2; exit 1; }
done

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
c++ -O2 -std=c++20 -I"$ROOT" "$ROOT/bench/encoder/report_peer.cpp" "$ROOT/protocol/ReportProtocol.cpp" \
    -o "$WORK/report_peer"

# 10 s of a phone's H.264 with AAC, and the program's MP4 default (H.264,
# AAC, the source's size) and AVI default (Divx, MP3, 320 x 240).
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -c:v libx264 -preset veryfast -c:a aac -shortest "$WORK/source.mp4"
MP4='-ovc x264 -x264encopts crf=22:preset=veryfast -oac lavc -lavcopts acodec=aac:abitrate=160 -of lavf -lavfopts format=mp4 -af volume=+0db:0 -srate 48000'
AVI='-oac mp3lame -ovc lavc -lameopts vbr=3:br=128:mode=3 -lavcopts vcodec=mpeg4:vbitrate=1000:vhq:vqmin=1:vqmax=31:autoaspect=1 -ffourcc DX50 -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=avi -sws 2 -af volume=+0db:0:channels=2 -ofps 25.000000 -vf scale=320:240,harddup'

# The same command from both builds, or the comparison means nothing.
for options in "$MP4" "$AVI"; do
    a="$("$BEFORE" --dry-run "\"$WORK/source.mp4\" -o \"$WORK/out\" $options -endpos 9:0:0 0 0")"
    b="$("$AFTER" --dry-run "\"$WORK/source.mp4\" -o \"$WORK/out\" $options -endpos 9:0:0 0 0")"
    [ "$a" = "$b" ] || { echo "the two builds run different commands:"; echo "$a"; echo "$b"; exit 1; } >&2
done

sleep 2.5  # a file changed in the last seconds is probed afresh
for round in $(seq "$ROUNDS"); do
    for kind in mp4 avi; do
        options="$MP4"; [ "$kind" = avi ] && options="$AVI"
        args="\"$WORK/source.mp4\" -o \"$WORK/out.$kind\" $options -endpos 9:0:0 0"
        hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/$kind-$round.json" \
            -n "$kind, before" "$(printf '%q ' "$WORK/report_peer" "$BEFORE" "$args")" \
            -n "$kind, now" "$(printf '%q ' "$WORK/report_peer" "$AFTER" "$args")" >&2
    done
done

python3 - "$WORK" > "$OUT" <<'PY'
import glob, json, statistics, sys
wall = {}
for path in sorted(glob.glob(f"{sys.argv[1]}/*-*.json")):
    for r in json.load(open(path))["results"]:
        wall.setdefault(r["command"], []).extend(r["times"])
print("| conversion | median before | median now | now / before | runs each |")
print("|---|---|---|---|---|")
for kind, label in (("mp4", "MP4 default (H.264, AAC), 10 s of 720p"), ("avi", "AVI default (Divx, MP3), same source")):
    b, n = statistics.median(wall[f"{kind}, before"]), statistics.median(wall[f"{kind}, now"])
    print(f"| {label} | {b:.3f} s | {n:.3f} s | {n / b:.3f} | {len(wall[f'{kind}, now'])} |")
PY
cat "$OUT"
