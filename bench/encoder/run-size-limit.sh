#!/usr/bin/env bash
# A size limit at 1080p, in two modes:
#  - the benchmark: 20 s of 1920 x 1080 grain (hard to compress) at 25 fps
#    converted to MP4 (H.264, default preset) once at the preset and once
#    fitted in 5 MB, both through Brantixenc, alternating in $ROUNDS
#    hyperfine runs; medians and the sizes reached. Target: the fitted run
#    takes at most 2.0 x the preset run.
#  - with MATRIX=1, the full check of which the test suite runs a share: the
#    hard clip, a still slide with a moving line (easy), a clip with three
#    sound tracks and 10 min of 720p, each to MP4 (H.264, H.265, AV1), MKV
#    (H.264) and WebM (VP9) at 1, 5 and 25 MB: the size against the limit and
#    its 90 % floor, the duration, every stream decoded without error, and
#    the easy clip against its preset encode. One table row per conversion.
# Writes markdown to stdout and $OUT.
#
#   bench/encoder/run-size-limit.sh [build folder]     (default: build)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
BRANTIXENC="$BUILD/bin/Brantixenc"
OUT="${OUT:-$BUILD/bench-size-limit.md}"
ROUNDS="${ROUNDS:-3}"
[ -x "$BRANTIXENC" ] || { echo "build Brantixenc first: $BRANTIXENC" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
c++ -O2 -std=c++20 -I"$ROOT" "$ROOT/bench/encoder/report_peer.cpp" "$ROOT/protocol/ReportProtocol.cpp" \
    -o "$WORK/report_peer"

clip() {  # name, video graph, seconds, extra inputs and maps...
    local name="$1" video="$2" seconds="$3"; shift 3
    ffmpeg -nostdin -v error -f lavfi -i "$video" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" "$@" \
        -c:v libx264 -preset ultrafast -crf 12 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 \
        "$WORK/$name.mkv"
}
clip hard "testsrc2=size=1920x1080:rate=25:duration=20,noise=alls=40:allf=t+u" 20

# The program's strings at the default preset, with and without the limit.
AUDIO='-af volume=+0db:0 -srate 48000'
declare -A VIDEO=(
    [mp4-h264]="-ovc x264 -x264encopts crf=22:preset=veryfast"
    [mp4-h265]="-ovc x265 -x265encopts crf=24:preset=superfast"
    [mp4-av1]="-ovc svtav1 -svtav1encopts crf=35:preset=11"
    [mkv-h264]="-ovc x264 -x264encopts crf=22:preset=veryfast"
    [webm-vp9]="-ovc vp9 -vp9encopts crf=35:preset=5"
)
declare -A SOUND=([mp4]="-oac lavc -lavcopts acodec=aac:abitrate=160" [mkv]="-oac lavc -lavcopts acodec=aac:abitrate=160"
                  [webm]="-oac lavc -lavcopts acodec=opus:abitrate=160")
args() {  # source, output, row, limit (0: none)
    local row="$3" ext="${3%%-*}" fit=""
    [ "$4" -gt 0 ] && fit=":sizelimit=$4"
    echo "\"$1\" -o \"$2\" ${VIDEO[$row]}$fit ${SOUND[$ext]} -of lavf -lavfopts format=$ext $AUDIO -endpos 9:0:0 0"
}

{
echo "## Fitting 20 s of 1080p grain in 5 MB (MP4, H.264)"
echo
preset="$(printf '%q ' "$WORK/report_peer" "$BRANTIXENC" "$(args "$WORK/hard.mkv" "$WORK/preset.mp4" mp4-h264 0)")"
fitted="$(printf '%q ' "$WORK/report_peer" "$BRANTIXENC" "$(args "$WORK/hard.mkv" "$WORK/fitted.mp4" mp4-h264 5)")"
uptime > "$WORK/load"
for round in $(seq "$ROUNDS"); do
    pair=(-n "at the preset" "$preset" -n "fitted in 5 MB" "$fitted")
    [ $((round % 2)) -eq 0 ] && pair=("${pair[@]:3:3}" "${pair[@]:0:3}")
    hyperfine --runs 1 --export-json "$WORK/fit-$round.json" "${pair[@]}" >&2
    uptime >> "$WORK/load"
done
python3 - "$WORK" "$(stat -c %s "$WORK/preset.mp4")" "$(stat -c %s "$WORK/fitted.mp4")" <<'PY'
import glob, json, re, statistics, sys
work, preset_size, fitted_size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
t = {}
for path in glob.glob(f"{work}/fit-*.json"):
    for r in json.load(open(path))["results"]:
        t.setdefault(r["command"], []).extend(r["times"])
loads = [float(m.group(1)) for line in open(f"{work}/load") for m in [re.search(r"load average: ([0-9.]+)", line)] if m]
p, f = statistics.median(t["at the preset"]), statistics.median(t["fitted in 5 MB"])
print("| run | median wall | size | runs |")
print("|---|---|---|---|")
print(f"| at the preset | {p:.1f} s | {preset_size:,} bytes | {len(t['at the preset'])} |")
print(f"| fitted in 5 MB | {f:.1f} s | {fitted_size:,} bytes ({100 * fitted_size / 5e6:.1f} % of the limit) | {len(t['fitted in 5 MB'])} |")
print()
print(f"Fitted / preset: {f / p:.2f} x (target at most 2.0 x). Load average during the runs: "
      f"{min(loads):.1f} to {max(loads):.1f} on {__import__('os').cpu_count()} cores.")
PY

if [ "${MATRIX:-0}" = 1 ]; then
    clip easy "color=white:s=1920x1080:r=25:d=20[bg];color=black:s=400x8:r=25:d=20[l];[bg][l]overlay=x=mod(t*90\,1500):y=540:shortest=1" 20
    clip three "testsrc2=size=1920x1080:rate=25:duration=20,noise=alls=40:allf=t+u" 20 \
        -f lavfi -i sine=frequency=550:sample_rate=48000:duration=20 \
        -f lavfi -i sine=frequency=660:sample_rate=48000:duration=20 -map 0 -map 1 -map 2 -map 3
    clip long "color=gray:s=1280x720:r=25:d=600" 600
    echo
    echo "## Every clip, codec and limit"
    echo
    echo "| clip | format | limit | exit | bytes | of the limit | duration | sound tracks | decodes | preset bytes |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    for src in hard easy three long; do
        for row in mp4-h264 mp4-h265 mp4-av1 mkv-h264 webm-vp9; do
            ext="${row%%-*}"
            presetBytes="-"
            if [ "$src" = easy ]; then
                "$WORK/report_peer" "$BRANTIXENC" "$(args "$WORK/$src.mkv" "$WORK/p.$ext" "$row" 0)" 2>/dev/null || true
                presetBytes="$(stat -c %s "$WORK/p.$ext" 2>/dev/null || echo -)"
            fi
            for mb in 1 5 25; do
                out="$WORK/out-$src-$row-$mb.$ext"
                code=0
                "$WORK/report_peer" "$BRANTIXENC" "$(args "$WORK/$src.mkv" "$out" "$row" "$mb")" 2>"$WORK/err" || code=$?
                if [ -f "$out" ]; then
                    bytes="$(stat -c %s "$out")"
                    share="$(python3 -c "print(f'{100 * $bytes / ($mb * 1e6):.1f} %')")"
                    dur="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")"
                    tracks="$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$out" | wc -l)"
                    ffmpeg -nostdin -v error -xerror -i "$out" -map 0 -f null - 2>/dev/null && dec=yes || dec=NO
                    rm -f "$out"
                else
                    bytes="none: $(tail -1 "$WORK/err" | sed 's/|/\\|/g')"; share="-"; dur="-"; tracks="-"; dec="-"
                fi
                echo "| $src | $row | $mb MB | $code | $bytes | $share | $dur | $tracks | $dec | $presetBytes |"
            done
        done
    done
fi
} | tee "$OUT"
