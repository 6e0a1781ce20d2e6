#!/usr/bin/env bash
# How much of a size-limit fit goes on an encode that is thrown away: 20 s
# of 640 x 360 grain (hard to compress) to WebM (VP9, Opus) in 1 MB. The
# encode at the chosen quality runs first and stops at the limit; where the
# file does not fit, its time is lost. Brantixenc reports its position all
# along; the lost time is when the first report past that encode's share of
# the file (a quarter) arrives. Target: at most 10 % of the whole.
# With OLD=<another Brantixenc>, that one runs beside it, alternating.
#
#   bench/encoder/run-fit-waste.sh [build folder]     (default: build)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
BRANTIXENC="$BUILD/bin/Brantixenc"
ROUNDS="${ROUNDS:-2}"
[ -x "$BRANTIXENC" ] || { echo "build Brantixenc first: $BRANTIXENC" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
c++ -O2 -std=c++20 -I"$ROOT" "$ROOT/bench/encoder/report_peer.cpp" "$ROOT/protocol/ReportProtocol.cpp" \
    -o "$WORK/report_peer"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x360:rate=25:duration=20,noise=alls=40:allf=t+u" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
    -c:v libx264 -preset ultrafast -crf 12 -pix_fmt yuv420p -c:a aac -b:a 192k "$WORK/grain.mkv"

ARGS="\"$WORK/grain.mkv\" -o \"$WORK/fitted.webm\" -ovc vp9 -vp9encopts crf=35:preset=5:sizelimit=1 \
-oac lavc -lavcopts acodec=opus:abitrate=160 -of lavf -lavfopts format=webm -af volume=+0db:0 -srate 48000 \
-endpos 9:0:0 0"

run() {  # label, Brantixenc
    local log="$WORK/$1.log" start end first="" last="" now size
    rm -f "$WORK/fitted.webm"
    start=$(date +%s.%N)
    "$WORK/report_peer" "$2" "$ARGS" 2>"$log" &
    local peer=$!
    while kill -0 "$peer" 2>/dev/null; do
        if pgrep -f -- "-fs 1000000 -f webm" >/dev/null; then
            now=$(date +%s.%N)
            first=${first:-$now}
            last=$now
        fi
        sleep 0.05
    done
    wait "$peer" || { echo "$1 failed:" >&2; cat "$log" >&2; exit 1; }
    end=$(date +%s.%N)
    size=$(stat -c %s "$WORK/fitted.webm")
    awk -v l="$1" -v s0="$start" -v s1="$end" -v f="${first:-0}" -v e="${last:-0}" -v b="$size" \
        'BEGIN {t = s1 - s0; x = e - f; printf "| %s | %.1f s | %.1f s | %.0f %% | %s |\n", l, t, x, 100 * x / t, b}'
}

echo "## 20 s of 640 x 360 grain to WebM (VP9, Opus) in 1 MB"
echo
echo "| build | whole run | encode thrown away | share | bytes |"
echo "|---|---|---|---|---|"
for ((r = 1; r <= ROUNDS; r++)); do
    [ -n "${OLD:-}" ] && run "before" "$OLD"
    run "this" "$BRANTIXENC"
done
