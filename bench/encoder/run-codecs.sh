#!/usr/bin/env bash
# Today's codecs at 1080p: for each video codec of the MP4 family, a 10 s
# 1920 x 1080 clip at 25 fps converted with the program's default settings for
# it, once through Brantixenc (with a program side answering its reports) and
# once with the very ffmpeg command Brantixenc runs, called directly. Gives the
# overhead and the encoding speed as a multiple of real time.
# As in run-bench.sh the two commands alternate in $ROUNDS short hyperfine
# runs and medians are taken; the load average during the run is reported,
# since the machine is shared. Writes a markdown table to stdout and $OUT.
#
#   bench/encoder/run-codecs.sh [build folder]     (default: build-encoder)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build-encoder}"
BRANTIXENC="$BUILD/bin/Brantixenc"
OUT="${OUT:-$BUILD/bench-codecs.md}"
ROUNDS="${ROUNDS:-3}"
RUNS="${RUNS:-1}"
[ -x "$BRANTIXENC" ] || { echo "build Brantixenc first: $BRANTIXENC" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
c++ -O2 -std=c++20 -I"$ROOT" "$ROOT/bench/encoder/report_peer.cpp" "$ROOT/protocol/ReportProtocol.cpp" \
    -o "$WORK/report_peer"

# A camera-like source: H.264 1080p at 25 fps with stereo AAC.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 -shortest \
    "$WORK/source.mp4"

# The program's strings for each codec with the default preset ("4.Medium"),
# the source's size and rate.
AUDIO='-af volume=+0db:0 -srate 48000'
declare -A OPTIONS=(
    [H.264]="-ovc x264 -x264encopts crf=22:preset=veryfast -oac lavc -lavcopts acodec=aac:abitrate=160 -of lavf -lavfopts format=mp4 $AUDIO"
    [H.265]="-ovc x265 -x265encopts crf=24:preset=superfast -oac lavc -lavcopts acodec=aac:abitrate=160 -of lavf -lavfopts format=mp4 $AUDIO"
    [AV1]="-ovc svtav1 -svtav1encopts crf=35:preset=11 -oac lavc -lavcopts acodec=opus:abitrate=160 -of lavf -lavfopts format=webm $AUDIO"
    [VP9]="-ovc vp9 -vp9encopts crf=35:preset=5 -oac lavc -lavcopts acodec=opus:abitrate=160 -of lavf -lavfopts format=webm $AUDIO"
)
declare -A EXTS=([H.264]=mp4 [H.265]=mp4 [AV1]=webm [VP9]=webm)
CODECS=(H.264 H.265 AV1 VP9)

uptime > "$WORK/load-before"
for round in $(seq "$ROUNDS"); do
    for codec in "${CODECS[@]}"; do
        ext="${EXTS[$codec]}"
        args="\"$WORK/source.mp4\" -o \"$WORK/through.$ext\" ${OPTIONS[$codec]} -endpos 9:0:0 0"
        mapfile -t FFMPEG < <("$BRANTIXENC" --dry-run "$args 0")
        FFMPEG[-1]="file:$WORK/direct.$ext"
        direct="$(printf '%q ' "${FFMPEG[@]}")"
        through="$(printf '%q ' "$WORK/report_peer" "$BRANTIXENC" "$args")"
        # Each side goes first in every other round, so that drift in the
        # load does not favour one of them.
        pair=(-n "$codec ffmpeg directly" "$direct" -n "$codec through Brantixenc" "$through")
        [ $((round % 2)) -eq 0 ] && pair=("${pair[@]:3:3}" "${pair[@]:0:3}")
        hyperfine --runs "$RUNS" --export-json "$WORK/codec-$round-${codec}.json" "${pair[@]}" >&2
        uptime >> "$WORK/load-during"
    done
done

python3 - "$WORK" "$(nproc)" "${CODECS[@]}" > "$OUT" <<'PY'
import glob, json, re, statistics, sys
work, cores, codecs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
wall, cpu = {}, {}
for path in sorted(glob.glob(f"{work}/codec-*.json")):
    for r in json.load(open(path))["results"]:
        wall.setdefault(r["command"], []).extend(r["times"])
        cpu.setdefault(r["command"], []).append(r["user"] + r["system"])  # mean of the round's runs
loads = [float(m.group(1)) for line in open(f"{work}/load-during")
         for m in [re.search(r"load average: ([0-9.]+)", line)] if m]
med = statistics.median
pct = lambda a, b: f"{100 * (a / b - 1):+.1f} %"
print("| video codec (default preset) | ffmpeg directly (wall) | through Brantixenc (wall) | overhead, wall | "
      "overhead, CPU time | speed (wall) | speed with both cores free | runs |")
print("|---|---|---|---|---|---|---|---|")
for codec in codecs:
    d, t = wall[f"{codec} ffmpeg directly"], wall[f"{codec} through Brantixenc"]
    dc, tc = cpu[f"{codec} ffmpeg directly"], cpu[f"{codec} through Brantixenc"]
    spread = statistics.stdev(d) / med(d) if len(d) > 1 else 0
    print(f"| {codec} | {med(d):.2f} s (σ {100 * spread:.0f} %) | {med(t):.2f} s | {pct(med(t), med(d))} | "
          f"{pct(med(tc), med(dc))} | {10.0 / med(d):.2f} x real time | {10.0 / (med(dc) / cores):.2f} x | {len(d)} |")
print()
print(f"10 s of 1920 x 1080 at 25 fps (an H.264 source with AAC), {cores} cores; load average (1 min) "
      f"during the run {min(loads):.1f} to {max(loads):.1f}. Speed (wall) is 10 s over the direct median; "
      "\"with both cores free\" divides the direct run's CPU time (user + system) by the cores: what the "
      "machine reaches with nothing else running, if the encoder keeps both cores busy.")
PY
cat "$OUT"
