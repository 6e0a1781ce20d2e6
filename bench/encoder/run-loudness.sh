#!/usr/bin/env bash
# Even loudness's cost: a 60 s 1920 x 1080 H.264 clip with stereo AAC sound
# converted to MP4 with the program's default string, through Brantixenc
# (with a program side answering its reports), with even loudness off and
# on. On adds a run of ffmpeg that reads only the sound and measures it.
# The two alternate which goes first in $ROUNDS hyperfine runs and the
# medians are compared. Target: on at most 1.10 x off. Writes a markdown
# table to stdout and $OUT.
#
#   bench/encoder/run-loudness.sh [build folder]     (default: build-encoder)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build-encoder}"
BRANTIXENC="$BUILD/bin/Brantixenc"
OUT="${OUT:-$BUILD/bench-loudness.md}"
ROUNDS="${ROUNDS:-2}"
RUNS="${RUNS:-1}"
[ -x "$BRANTIXENC" ] || { echo "build Brantixenc first: $BRANTIXENC" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
c++ -O2 -std=c++20 -I"$ROOT" "$ROOT/bench/encoder/report_peer.cpp" "$ROOT/protocol/ReportProtocol.cpp" \
    -o "$WORK/report_peer"

# A camera-like source: speech-like pink noise in bursts, quiet enough that
# even loudness has work to do.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:amplitude=0.05:duration=60,volume='if(lt(mod(t,0.7),0.45),1,0.05)':eval=frame" \
    -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 -shortest \
    "$WORK/source.mp4"

# The program's MP4 string at the default preset; on, the volume text
# carries the level instead of the gain.
VIDEO='-ovc x264 -x264encopts crf=22:preset=veryfast -oac lavc -lavcopts acodec=aac:abitrate=160 -of lavf -lavfopts format=mp4'
declare -A VOLUME=([off]='+0db:0' [on]='-16lufs:0')

uptime > "$WORK/load-before"
for round in $(seq "$ROUNDS"); do
    pair=()
    for side in off on; do
        args="\"$WORK/source.mp4\" -o \"$WORK/$side.mp4\" $VIDEO -af volume=${VOLUME[$side]} -srate 48000 -endpos 9:0:0 0"
        pair+=(-n "even loudness $side" "$(printf '%q ' "$WORK/report_peer" "$BRANTIXENC" "$args")")
    done
    [ $((round % 2)) -eq 0 ] && pair=("${pair[@]:3:3}" "${pair[@]:0:3}")
    hyperfine --runs "$RUNS" --export-json "$WORK/loudness-$round.json" "${pair[@]}" >&2
    uptime >> "$WORK/load-during"
done

python3 - "$WORK" "$(nproc)" > "$OUT" <<'PY'
import glob, json, re, statistics, sys
work, cores = sys.argv[1], int(sys.argv[2])
wall, cpu = {}, {}
for path in sorted(glob.glob(f"{work}/loudness-*.json")):
    for r in json.load(open(path))["results"]:
        wall.setdefault(r["command"], []).extend(r["times"])
        cpu.setdefault(r["command"], []).append(r["user"] + r["system"])
loads = [float(m.group(1)) for line in open(f"{work}/load-during")
         for m in [re.search(r"load average: ([0-9.]+)", line)] if m]
med = statistics.median
off, on = wall["even loudness off"], wall["even loudness on"]
ratio = med(on) / med(off)
cpu_ratio = med(cpu["even loudness on"]) / med(cpu["even loudness off"])
print("| measurement | median (wall) | target | |")
print("|---|---|---|---|")
print(f"| 60 s 1920 x 1080 H.264 + AAC to MP4 (H.264 veryfast CRF 22, AAC 160 kbit/s), even loudness on "
      f"against off, through Brantixenc ({len(on)} + {len(off)} runs) | {med(on):.2f} s against {med(off):.2f} s: "
      f"{ratio:.3f} x (CPU time {cpu_ratio:.3f} x) | at most 1.10 x | {'met' if ratio <= 1.10 else 'not met'} |")
print()
print(f"{cores} cores; load average (1 min) during the run {min(loads):.1f} to {max(loads):.1f}.")
PY
cat "$OUT"
