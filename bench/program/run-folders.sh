#!/bin/sh
# Adding a folder of 1,000 one-second clips (ten subfolders of 100) through
# the real Brantixenc: fresh (an empty probe cache), then cached, ROUNDS
# times (3 by default), each round with its own empty cache. With a second
# build folder the two builds take turns in each round, side by side.
# FOLDERS sets the number of subfolders of 100 (10 by default).
#
#   [FOLDERS=n] [ROUNDS=n] bench/program/run-folders.sh BUILD_DIR [OTHER_BUILD_DIR]
set -e
work=$(mktemp -d /tmp/quelvo-bench-folders-XXXXXX)
trap 'rm -rf "$work"' EXIT
ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v mpeg4 "$work/one.avi"
for d in $(seq 1 "${FOLDERS:-10}"); do
    mkdir -p "$work/clips/day$d"
    for i in $(seq 1 100); do cp "$work/one.avi" "$work/clips/day$d/clip$i.avi"; done
done
# The cache keeps only files that changed well before their probe.
sleep 3
export QT_QPA_PLATFORM=offscreen
for round in $(seq 1 "${ROUNDS:-3}"); do
    n=0
    for build in "$@"; do
        n=$((n + 1))
        run="$work/run-$round-$n"
        mkdir -m 700 "$run"
        export XDG_RUNTIME_DIR="$run" QUELVO_ENCODER="$build/bin/Brantixenc"
        for kind in fresh cached; do
            printf '%s\t%s\t' "$build" "$kind"
            "$build/bench/quelvo_bench_list" --add "$work/clips" | sed -n 's/.* rows in \([0-9.]*\) s$/\1/p'
        done
    done
done | tee "$work/times"
echo
echo "medians over ${ROUNDS:-3} rounds ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)):"
for build in "$@"; do
    for kind in fresh cached; do
        printf '%s %s: %s s\n' "$build" "$kind" "$(awk -F'\t' -v b="$build" -v k="$kind" '$1 == b && $2 == k {print $3}' "$work/times" |
            sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')"
    done
done
