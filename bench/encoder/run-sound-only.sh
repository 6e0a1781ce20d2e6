#!/usr/bin/env bash
# The sound alone: 10 minutes of 1920 x 1080 (H.264 at 25 fps with stereo
# AAC) to M4A with the program's default setting for it (AAC at 192 kbit/s),
# through Brantixenc (with a program side answering its reports) against
# `ffmpeg -vn` with the same settings. The picture is never decoded on
# either side; what Brantixenc adds is its start, the probe and the
# reports. As in run-codecs.sh the two alternate in $ROUNDS hyperfine runs
# and medians are taken. Writes a markdown table to stdout and $OUT.
#
#   bench/encoder/run-sound-only.sh [build folder]     (default: build-encoder)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build-encoder}"
BRANTIXENC="$BUILD/bin/Brantixenc"
OUT="${OUT:-$BUILD/bench-sound-only.md}"
ROUNDS="${ROUNDS:-5}"
[ -x "$BRANTIXENC" ] || { echo "build Brantixenc first: $BRANTIXENC" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
c++ -O2 -std=c++20 -I"$ROOT" "$ROOT/bench/encoder/report_peer.cpp" "$ROOT/protocol/ReportProtocol.cpp" \
    -o "$WORK/report_peer"

# One minute made, ten joined without re-encoding: a camera-like 10 minutes.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
    -c:v libx264 -preset ultrafast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 -shortest "$WORK/minute.mp4"
for _ in $(seq 10); do echo "file '$WORK/minute.mp4'"; done > "$WORK/list.txt"
ffmpeg -nostdin -v error -f concat -safe 0 -i "$WORK/list.txt" -c copy "$WORK/source.mp4"

OPTIONS='-novideo -oac lavc -lavcopts acodec=aac:abitrate=192 -of lavf -lavfopts format=m4a -af volume=+0db:0'
args="\"$WORK/source.mp4\" -o \"$WORK/through.m4a\" $OPTIONS -endpos 9:0:0 0"
direct="ffmpeg -nostdin -v error -y -i $WORK/source.mp4 -vn -c:a aac -b:a 192k $WORK/direct.m4a"
through="$(printf '%q ' "$WORK/report_peer" "$BRANTIXENC" "$args")"
# What Brantixenc runs, for the record.
"$BRANTIXENC" --dry-run "$args 0" | tr '\n' ' ' > "$WORK/command"

uptime > "$WORK/load-during"
for round in $(seq "$ROUNDS"); do
    pair=(-n "ffmpeg -vn" "$direct" -n "through Brantixenc" "$through")
    [ $((round % 2)) -eq 0 ] && pair=("${pair[@]:3:3}" "${pair[@]:0:3}")
    hyperfine --runs 1 --export-json "$WORK/sound-$round.json" "${pair[@]}" >&2
    uptime >> "$WORK/load-during"
done

python3 - "$WORK" > "$OUT" <<'PY'
import glob, json, re, statistics, sys
work = sys.argv[1]
wall, cpu = {}, {}
for path in sorted(glob.glob(f"{work}/sound-*.json")):
    for r in json.load(open(path))["results"]:
        wall.setdefault(r["command"], []).extend(r["times"])
        cpu.setdefault(r["command"], []).append(r["user"] + r["system"])
loads = [float(m.group(1)) for line in open(f"{work}/load-during")
         for m in [re.search(r"load average: ([0-9.]+)", line)] if m]
med = statistics.median
d, t = wall["ffmpeg -vn"], wall["through Brantixenc"]
print("| 10 min of 1080p to M4A (AAC 192 kbit/s) | ffmpeg -vn (median) | through Brantixenc (median) | ratio | target | runs |")
print("|---|---|---|---|---|---|")
ratio = med(t) / med(d)
print(f"| wall time | {med(d):.2f} s | {med(t):.2f} s | {ratio:.2f} x | at most 1.10 x | {'met' if ratio <= 1.10 else '**missed**'} ({len(d)} each) |")
dc, tc = cpu["ffmpeg -vn"], cpu["through Brantixenc"]
print(f"| CPU time (user + system) | {med(dc):.2f} s | {med(tc):.2f} s | {med(tc) / med(dc):.2f} x | — | {len(dc)} each |")
print()
print(f"Load average (1 min) during the run {min(loads):.1f} to {max(loads):.1f}. Brantixenc ran: "
      f"`{open(f'{work}/command').read().strip()}`")
PY
cat "$OUT"
