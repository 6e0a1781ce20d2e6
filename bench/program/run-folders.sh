#!/bin/sh
# Adding a folder of 1,000 one-second clips (ten subfolders of 100) through
# the real Brantixenc: fresh (an empty probe cache), then cached; and a
# folder of 10,000 (a hundred subfolders of 100) with a link to "/" in it,
# fresh, for the longest time the window did not
# answer during the add. ROUNDS times (3 by default), each round with its
# own empty cache. With a second build folder the two builds take turns in
# each round, side by side. FOLDERS sets the number of subfolders of 100 of
# the smaller folder (10 by default); BIG=0 leaves out the 10,000.
#
#   [FOLDERS=n] [ROUNDS=n] [BIG=0] bench/program/run-folders.sh BUILD_DIR [OTHER_BUILD_DIR]
set -e
work=$(mktemp -d /tmp/quelvo-bench-folders-XXXXXX)
trap 'rm -rf "$work"' EXIT
ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v mpeg4 "$work/one.avi"
for d in $(seq 1 "${FOLDERS:-10}"); do
    mkdir -p "$work/clips/day$d"
    for i in $(seq 1 100); do cp "$work/one.avi" "$work/clips/day$d/clip$i.avi"; done
done
kinds="fresh cached"
if [ "${BIG:-1}" != 0 ]; then
    kinds="$kinds big"
    # Files of their own: a link to one file would be that file, added once.
    mkdir -p "$work/big"
    cp -r "$work/clips/day1" "$work/big/day1"
    for d in $(seq 2 100); do cp -r "$work/big/day1" "$work/big/day$d"; done
    ln -s / "$work/big/everything"
fi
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
        for kind in $kinds; do
            folder="$work/clips"
            if [ "$kind" = big ]; then
                folder="$work/big"
                rm -rf "$run/quelvo-probes"
            fi
            printf '%s\t%s\t' "$build" "$kind"
            "$build/bench/quelvo_bench_list" --add "$folder" |
                sed -n 's/.*: \([0-9]*\) rows in \([0-9.]*\) s; longest stall \([0-9.]*\) ms; the walk alone \([0-9.]*\) ms.*/\2\t\3\t\4\t\1/p'
        done
    done
done | tee "$work/times"
echo
echo "medians over ${ROUNDS:-3} rounds ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)):"
median() {
    sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
for build in "$@"; do
    for kind in $kinds; do
        pick() { awk -F'\t' -v b="$build" -v k="$kind" -v c="$1" '$1 == b && $2 == k {print $c}' "$work/times" | median; }
        printf '%s %s: %s s, longest stall %s ms, the walk alone %s ms, %s rows\n' "$build" "$kind" \
            "$(pick 3)" "$(pick 4)" "$(pick 5)" "$(pick 6)"
    done
done
