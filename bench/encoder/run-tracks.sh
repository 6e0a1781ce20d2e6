#!/usr/bin/env bash
# Keeping every sound track: a 60 s 1280 x 720 film with three stereo AAC
# tracks converted to MKV (H.264, AAC) through Brantixenc, against the same
# film with one track, in alternating hyperfine runs. Beside them, the cost
# of encoding the two extra tracks alone with ffmpeg: keeping them should
# cost that and nothing else. Writes a markdown table to stdout and $OUT.
#
#   bench/encoder/run-tracks.sh [build folder]     (default: build)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
BRANTIXENC="$BUILD/bin/Brantixenc"
OUT="${OUT:-$BUILD/bench-tracks.md}"
ROUNDS="${ROUNDS:-3}"
[ -x "$BRANTIXENC" ] || { echo "build Brantixenc first: $BRANTIXENC" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
c++ -O2 -std=c++20 -I"$ROOT" "$ROOT/bench/encoder/report_peer.cpp" "$ROOT/protocol/ReportProtocol.cpp" \
    -o "$WORK/report_peer"

ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 \
    -f lavfi -i sine=frequency=660:sample_rate=48000:duration=60 \
    -f lavfi -i sine=frequency=880:sample_rate=48000:duration=60 \
    -map 0 -map 1 -map 2 -map 3 -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p \
    -c:a ac3 -b:a 192k -ac 2 "$WORK/three.mkv"
ffmpeg -nostdin -v error -i "$WORK/three.mkv" -map 0:v -map 0:a:0 -c copy "$WORK/one.mkv"

# The program's string for MKV with H.264 at the default preset.
OPTIONS='-ovc x264 -x264encopts crf=22:preset=veryfast -oac lavc -lavcopts acodec=aac:abitrate=160 -of lavf -lavfopts format=mkv -af volume=+0db:0 -srate 48000'
through() { printf '%q ' "$WORK/report_peer" "$BRANTIXENC" "\"$WORK/$1.mkv\" -o \"$WORK/out-$1.mkv\" $OPTIONS -endpos 9:0:0 0"; }
extra="$(printf '%q ' ffmpeg -nostdin -v error -y -i "$WORK/three.mkv" -map 0:a:1 -map 0:a:2 -c:a aac -b:a 160k \
    -f matroska "$WORK/extra.mka")"

uptime > "$WORK/load-before"
for round in $(seq "$ROUNDS"); do
    pair=(-n "one track" "$(through one)" -n "three tracks" "$(through three)")
    [ $((round % 2)) -eq 0 ] && pair=("${pair[@]:3:3}" "${pair[@]:0:3}")
    hyperfine --runs 1 --export-json "$WORK/tracks-$round.json" "${pair[@]}" -n "two extra tracks alone" "$extra" >&2
done
uptime > "$WORK/load-after"

python3 - "$WORK" "$ROUNDS" > "$OUT" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {}
for r in range(1, rounds + 1):
    for res in json.load(open(f"{work}/tracks-{r}.json"))["results"]:
        times.setdefault(res["command"], []).extend(res["times"])
med = {k: statistics.median(v) for k, v in times.items()}
one, three, extra = med["one track"], med["three tracks"], med["two extra tracks alone"]
print("| 60 s 720p film to MKV (H.264, AAC) | median s |")
print("| --- | --- |")
print(f"| one sound track | {one:.2f} |")
print(f"| three sound tracks | {three:.2f} |")
print(f"| difference | {three - one:.2f} |")
print(f"| the two extra tracks encoded alone | {extra:.2f} |")
print()
print(f"Ratio three / one: {three / one:.3f}. The difference is {((three - one) / extra if extra else 0):.2f} x "
      f"the cost of the extra tracks' audio encode alone.")
print()
print("Load before: " + open(f"{work}/load-before").read().strip())
print("Load after: " + open(f"{work}/load-after").read().strip())
PY
cat "$OUT"
